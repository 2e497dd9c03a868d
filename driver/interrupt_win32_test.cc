// The console interrupt on Windows: Ctrl-Break sent through the console to a
// running wpack in a process group of its own (Ctrl-C cannot be sent to a
// group; the program takes both alike).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

// A wpack started with standard input left open, so that it can be caught
// waiting at its prompt; its output is collected until it ends.
class RunningWpack {
 public:
  RunningWpack(const std::vector<std::string>& args, const std::string& cwd) {
    // The event travels through a console: the test shares its own (made
    // here when it runs without one) with the program.
    if (!GetConsoleWindow()) AllocConsole();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read, out_write;
    CreatePipe(&in_read, &stdin_, &inherit, 0);
    CreatePipe(&stdout_, &out_write, &inherit, 0);
    SetHandleInformation(stdin_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(stdout_, HANDLE_FLAG_INHERIT, 0);
    std::string binary = testing_support::native_path(testing_support::wpack_binary());
    std::string command = "\"" + binary + "\"";
    for (const std::string& a : args) command += " " + a;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    started_ = CreateProcessA(binary.c_str(), command.data(), nullptr, nullptr, TRUE,
                              CREATE_NEW_PROCESS_GROUP, nullptr, cwd.c_str(), &startup, &process_);
    CloseHandle(in_read);
    CloseHandle(out_write);
    EXPECT_TRUE(started_);
  }
  ~RunningWpack() {
    if (stdin_) CloseHandle(stdin_);
    CloseHandle(stdout_);
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }
  // Reads standard output until it holds `text` (or the program ends).
  bool wait_for_output(const std::string& text) {
    while (out_.find(text) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }
  bool interrupt() { return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_.dwProcessId); }
  // Waits for the end (ten seconds at most); returns the exit code.
  int finish() {
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) return -1;
    while (read_some()) {
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }
  // Standard output with the console's CR LF as LF.
  std::string out() const {
    std::string text;
    for (size_t i = 0; i < out_.size(); ++i)
      if (!(out_[i] == '\r' && i + 1 < out_.size() && out_[i + 1] == '\n')) text += out_[i];
    return text;
  }

 private:
  bool read_some() {
    if (!started_) return false;
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(stdout_, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
    out_.append(buffer, n);
    return true;
  }
  bool started_ = false;
  PROCESS_INFORMATION process_{};
  HANDLE stdin_ = nullptr;
  HANDLE stdout_ = nullptr;
  std::string out_;
};

TEST(Interrupt, BeforeTheListingIsOpenOnlyAbortsTheJob) {
  ScopedTempDir dir;
  write_file(dir.file("index.htm"), "<p>");
  RunningWpack wpack({"index.htm", "&"}, dir.path());
  ASSERT_TRUE(wpack.wait_for_output("index.htm & >>"));
  // Wine 8 cannot send the event to another process; Windows can.
  if (!wpack.interrupt()) GTEST_SKIP() << "the console cannot send Ctrl-Break here";
  wpack.interrupt();  // the second one is ignored
  EXPECT_EQ(wpack.finish(), 3);
  std::string out = wpack.out();
  EXPECT_EQ(out.substr(out.find(">>")), ">>\n*** JOB ABORTED ***\n");
  EXPECT_FALSE(testing_support::file_exists(dir.file("INDEX.WPL")));
}

}  // namespace
