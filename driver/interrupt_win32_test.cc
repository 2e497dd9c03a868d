// The console interrupt on Windows: Ctrl-Break sent through the console to a
// running wpack in a process group of its own (Ctrl-C cannot be sent to a
// group; the program takes both alike). Where the console cannot send it
// (Wine), a run of this test binary takes the interrupt as the system
// delivers it, on a thread of its own, at a moment the test chooses.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "convert/generator.h"
#include "driver/program.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "testing/command_helpers.h"
#include "testing/test_support.h"

using testing_support::ScopedTempDir;
using testing_support::read_file;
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

// The run of wpack's main, in a process of its own started by the test
// below: the arguments after "--" are the delay in microseconds before the
// interrupt, then wpack's arguments.
TEST(InterruptedRun, DISABLED_Child) {
  std::vector<std::string> argvs = ::testing::internal::GetArgvs();
  auto dash = std::find(argvs.begin(), argvs.end(), "--");
  ASSERT_TRUE(dash != argvs.end() && dash + 1 != argvs.end());
  long long delay = std::atoll((dash + 1)->c_str());
  cmdline_test::Arguments arguments(std::vector<std::string>(dash + 2, argvs.end()));
  platform::arm_interrupt(on_interrupt);
  on_fatal_error(remove_temporary_file);
  std::thread([delay] {
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    platform::interrupt_for_test();
  }).detach();
  // As main does.
  print_banner();
  run_job(arguments.argc(), arguments.argv());
  end_run();
}

// Interrupted at any moment, a run is either stopped (exit 3, the handler's
// message last, no temporary file, the output complete or none) or had ended
// complete first (exit 0, every file in the output).
TEST(Interrupt, AtAnyMomentLeavesNoTemporaryFile) {
  ScopedTempDir dir;
  constexpr int kFiles = 24;
  const std::string names = testing_support::write_numbered_files(dir.path(), kFiles, 24 << 10);
  auto run = [&](long long delay) {
    return testing_support::run_program(
        platform::own_executable_path(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=InterruptedRun.DISABLED_Child", "--",
         std::to_string(delay), names, "TO", "site"},
        dir.path());
  };
  // How long a whole run takes, from the start of the program on.
  auto started = std::chrono::steady_clock::now();
  testing_support::RunResult whole = run(60 * 1000 * 1000);
  ASSERT_EQ(whole.exit_code, 0) << whole.out;
  long long span = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - started).count();
  int stopped = 0, ended = 0;
  for (int i = 0; i < 24; ++i) {
    std::remove(dir.file("site.c").c_str());
    long long delay = span * (i % 12) / 10;
    SCOPED_TRACE("after " + std::to_string(delay) + " us");
    testing_support::RunResult r = run(delay);
    EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
    std::string output = testing_support::file_exists(dir.file("site.c")) ? read_file(dir.file("site.c")) : "";
    const std::string end = " * end of file\r\n *" + std::string(75, '-') + "*/\r\n";
    if (!output.empty()) {
      EXPECT_TRUE(output.size() >= end.size() && output.substr(output.size() - end.size()) == end)
          << "a cut output";
    }
    if (r.exit_code == 3) {
      ++stopped;
      EXPECT_EQ(r.out.substr(r.out.size() - 21), "\n*** JOB ABORTED ***\n") << r.out;
    } else {
      ++ended;
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(testing_support::web_names(output).size(), static_cast<size_t>(kFiles));
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(stopped, 0);
}

}  // namespace
