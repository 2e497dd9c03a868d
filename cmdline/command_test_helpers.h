// Shared by the command line's tests: program-start state, and reading the
// number of a fatal report back from captured output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/controls.h"
#include "cmdline/invocation.h"
#include "cmdline/scanner.h"
#include "convert/conflicts.h"
#include "convert/folder_input.h"
#include "convert/input_files.h"
#include "driver/program.h"
#include "report/listing.h"
#include "run/settings.h"
#include "testing/test_support.h"

namespace cmdline_test {

/// Every module a command touches back to program start; the scanner reads
/// `text` (which must outlive the scan) with an echo holding no path.
inline void reset_all(const char* text = "\n") {
  reset_run_state_for_test();
  reset_scanner_for_test(text);
}

/// The phases of a run up to the listing, as main calls them: the command
/// text built and parsed, every folder's files in its place, the files that
/// must not meet checked.
inline void read_command(int argc, char** argv) {
  build_command_text(argc, argv);
  parse_command();
  release_command_text();
  expand_folder_inputs();
  reject_conflicting_files();
}

/// The number of the "*** ERROR F<n>: " report in `out`, or 0 without one.
inline int error_number(const std::string& out) {
  size_t at = out.find("*** ERROR F");
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 11);
}

/// The value of the "    POS: <n>" line in `out`, or -1 without one.
inline int error_pos(const std::string& out) {
  size_t at = out.find("\n    POS: ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 10);
}

/// The names of the input file records, in list order.
inline std::vector<std::string> input_names() {
  std::vector<std::string> names;
  for (InputFile* f = InputFileList.head; f; f = f->link) names.emplace_back(f->name, f->name_length);
  return names;
}

using testing_support::StdinFrom;

}  // namespace cmdline_test
