// Shared by the tests that read a command in process (the command line's,
// the folder walk's, the whole job's, the command fuzzer): program-start
// state, arguments as main gets them, and reading the number of a fatal
// report back from captured output.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/scanner.h"
#include "driver/program.h"
#include "run/inputs.h"
#include "testing/run_state.h"
#include "testing/test_support.h"

namespace cmdline_test {

/// Every module a command touches back to program start; the scanner reads
/// `text` (which must outlive the scan) with an echo holding no path.
inline void reset_all(const char* text = "\n") {
  testing_support::reset_run_state();
  reset_scanner_for_test(text);
}

/// `args` as main gets them: the program's name "wpack" first, a null
/// pointer last. The strings live as long as the object.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) : words_{"wpack"} {
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

/// The phases that read the command (read_command, as main runs them) on
/// `args`, from program-start state, with the end of the process caught.
inline testing_support::Ended read_command_of(const std::vector<std::string>& args) {
  reset_all();
  Arguments arguments(args);
  return testing_support::catch_end([&] { read_command(arguments.argc(), arguments.argv()); });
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
