// Shared by the command line's tests: program-start state, and reading the
// number of a fatal report back from captured output.
#pragma once

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/invocation.h"
#include "cmdline/run_settings.h"
#include "cmdline/scanner.h"
#include "convert/input_files.h"
#include "driver/program.h"
#include "report/listing.h"

namespace cmdline_test {

/// Every module a command touches back to program start; the scanner reads
/// `text` (which must outlive the scan) with an echo holding no path.
inline void reset_all(const char* text = "\n") {
  reset_run_state_for_test();
  reset_scanner_for_test(text);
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

/// Standard input reads `text` (then its end) while the object lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // Small texts only: the whole text must fit the pipe's buffer.
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fds[1]);
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    fresh_stdin();
  }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
    fresh_stdin();
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  static void fresh_stdin() {
    __fpurge(stdin);
    clearerr(stdin);
  }
  int saved_ = -1;
};

}  // namespace cmdline_test
