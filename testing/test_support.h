// Helpers shared by the tests: scratch directories, running the real wpack
// binary, and catching the end of the process inside a test.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

/// A fresh directory under the system's temporary folder, removed with all it
/// holds when the object goes away.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
/// The whole file read through wpack's own reading, which shares everything
/// and takes paths too long for the runtime's narrow calls; false when it
/// cannot be opened (on Windows, for a moment while another file takes its
/// name).
bool read_shared(const std::string& path, std::string* bytes);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

/// The result of one run of a program.
struct RunResult {
  int exit_code = -1;       // -1 when it did not exit normally
  int signal = 0;           // the signal that ended it, or 0
  std::string out;          // standard output
  std::string err;          // standard error
};
/// Runs the built wpack binary with `args` in `cwd`, feeding `input` on
/// standard input (then closing it). On Windows the console text's CR LF
/// line ends come back as LF, as on POSIX; nothing else is changed.
RunResult run_wpack(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& input = "");
/// Runs `binary` the same way.
RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input = "");
/// Path of the built wpack binary.
std::string wpack_binary();

/// What a call that ends the process left behind, caught in-process: the exit
/// code and what went to standard output meanwhile.
struct Ended {
  bool ended = false;  // the call ended the process (rather than returning)
  int code = -1;
  std::string out;     // standard output written during the call
};
/// Runs `body` with the end of the process turned into an exception, and
/// standard output captured.
Ended catch_end(const std::function<void()>& body);

/// Writes `count` files of `size` bytes of varied binary content into
/// `folder` (f0.htm, f1.gif, f2.htm, ...: every other one a text file) and
/// returns their names as a file list, "f0.htm,f1.gif,...".
std::string write_numbered_files(const std::string& folder, int count, size_t size);

/// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& path);
/// wpack's temporary files in a folder: names beginning "__Cweb__", other
/// than "__Cweb__.tmp" itself, which tests use as an ordinary file's name.
std::vector<std::string> temporary_files(const std::string& folder);
/// The web names in the table of a generated file, in order.
std::vector<std::string> web_names(const std::string& generated);

/// `text` with CR LF line ends (for goldens written in a test).
std::string crlf(const std::string& text);

/// True when `text` holds at `at` a date and time as the listing prints
/// them, "MM/DD/YYYY  HH:MM:SS", every field within its range.
bool is_date_time_at(const std::string& text, size_t at);
/// `text` with every such date and time replaced by `mask`.
std::string mask_date_times(const std::string& text, const std::string& mask);

/// True where the tests run on Windows: for the few expectations that differ
/// by design (a POSIX-only test goes into a *_posix_test.cc file instead).
extern const bool kWindows;

/// `path` as the system reports it back (GetModuleFileName on Windows writes
/// backslashes); unchanged on POSIX.
std::string native_path(const std::string& path);

/// The name the system gives an executable called `name` ("wpack.exe").
std::string executable_name(const std::string& name);

/// Caps the address space of this process just above what it uses now (by
/// `headroom` bytes). False where the system has no such cap (Windows).
bool cap_address_space(size_t headroom);

/// Makes every folder on the way to `path`, however long (on Windows
/// through the "\\?\" form, which the runtime's own calls do not use).
void make_long_folders(const std::string& path);

/// Removes a folder with all it holds, however deep.
void remove_tree(const std::string& path);

/// Makes a named pipe (FIFO) at `path`; false where the file system has
/// none (Windows).
bool make_named_pipe(const std::string& path);
/// Ends the test binary after `seconds` unless called again (0 disarms): for
/// a test whose fault would be waiting forever. Nothing on Windows.
void watchdog(unsigned seconds);

/// Sets the environment variable `name` to `value` for this process and the
/// programs it starts from now on; an empty `value` removes the variable.
void set_environment(const std::string& name, const std::string& value);

/// True when the tests run as root (POSIX); false on Windows.
bool running_as_root();
/// Goes on as an ordinary user where the tests run as root, so that
/// permissions apply; false when that failed.
bool give_up_root();

/// Standard input reads `text` (then its end) while the object lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text);
  ~StdinFrom();
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_ = -1;  // the descriptor that was standard input
};

}  // namespace testing_support
