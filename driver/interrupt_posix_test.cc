// The console interrupt, sent as a real SIGINT to a running wpack.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

using testing_support::read_file;
using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

// A wpack started with standard input left open, so that it can be caught
// waiting; its output is collected until it ends.
class RunningWpack {
 public:
  RunningWpack(const std::vector<std::string>& args, const std::string& cwd) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::string binary = testing_support::wpack_binary();
      std::vector<std::string> copies(args);
      std::vector<char*> argv{binary.data()};
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~RunningWpack() {
    if (stdin_ >= 0) close(stdin_);
    close(stdout_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads standard output until it holds `text` (or the program ends).
  bool wait_for_output(const std::string& text) {
    while (out_.find(text) == std::string::npos) {
      if (!read_some(10000)) return false;
    }
    return true;
  }
  void interrupt() { kill(pid_, SIGINT); }
  // Waits for the end; returns the exit code (-1 when killed by a signal).
  int finish() {
    while (read_some(10000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& out() const { return out_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{stdout_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool waited_ = false;
  std::string out_;
};

TEST(Interrupt, BeforeTheListingIsOpenOnlyAbortsTheJob) {
  ScopedTempDir dir;
  write_file(dir.file("index.htm"), "<p>");
  RunningWpack wpack({"index.htm", "&"}, dir.path());
  ASSERT_TRUE(wpack.wait_for_output("index.htm & >>"));
  wpack.interrupt();
  wpack.interrupt();  // the second one is ignored
  EXPECT_EQ(wpack.finish(), 3);
  EXPECT_EQ(wpack.out().substr(wpack.out().find(">>")), ">>\n*** JOB ABORTED ***\n");
  EXPECT_FALSE(testing_support::file_exists(dir.file("INDEX.WPL")));
}

// The listing is a named pipe that the test reads only after the interrupt:
// the job blocks in a listing write after the listing was opened, holding
// the listing's lock, and the handler's close has to wait for it.
TEST(Interrupt, AfterTheListingIsOpenTheListingKeepsWhatWasWritten) {
  ScopedTempDir dir;
  std::string names;
  std::string last;
  for (int i = 0; i < 40; ++i) {
    last = std::string(90, 'p') + std::to_string(10 + i) + ".htm";
    write_file(dir.file(last), "<p>");
    names += (i ? "," : "") + last;
  }
  ASSERT_EQ(mkfifo(dir.file("pipe.wpl").c_str(), 0600), 0);
  int listing = open(dir.file("pipe.wpl").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(listing, 0);
  ASSERT_GE(fcntl(listing, F_SETPIPE_SZ, 4096), 4096);
  RunningWpack wpack({names, "PR(pipe.wpl)"}, dir.path());
  // A full pipe: the job waits in its third block of listing text.
  int waiting = 0;
  for (int i = 0; i < 1000 && waiting < 4096; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ioctl(listing, FIONREAD, &waiting), 0);
  }
  ASSERT_EQ(waiting, 4096);
  wpack.interrupt();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string text;
  for (;;) {
    pollfd p{listing, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0) << "the listing was never closed";
    char buffer[4096];
    ssize_t n = read(listing, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  close(listing);
  EXPECT_EQ(wpack.finish(), 3);
  EXPECT_EQ(wpack.out().substr(wpack.out().size() - 21), "\n*** JOB ABORTED ***\n");
  EXPECT_NE(text.find(", INVOKED BY:\r\n"), std::string::npos);
  // Everything the job wrote up to the interrupt, buffered text included:
  // the handler's close comes between two sections (the invocation and the
  // input files, or the input files and the rest), and no summary follows.
  for (char& c : last) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string tail = text.find("\r\nINPUT FILES:\r\n") == std::string::npos
                         ? "PR (pipe.wpl) \r\n\r\n"
                         : last + " (3 BYTES)\r\n\r\n\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("COMPLETE."), std::string::npos);
}

const std::string kEarlier = "earlier output";

// What a run interrupted at some moment must leave: either it was stopped
// (exit 3, the handler's message, a listing without a summary, if any), or it
// had ended first (exit 0, no such message, the summary in the listing and
// every file in the output). Never a mix of the two, and the output is
// either the one before the run or this run's complete output.
int expect_stopped_or_complete(RunningWpack& wpack, const ScopedTempDir& dir, int files,
                               const std::string& moment) {
  SCOPED_TRACE(moment);
  int code = wpack.finish();
  const std::string& out = wpack.out();
  std::string listing =
      testing_support::file_exists(dir.file("site.WPL")) ? read_file(dir.file("site.WPL")) : "";
  bool aborted = out.find("*** JOB ABORTED ***") != std::string::npos;
  bool summary = listing.find("COMPLETE.") != std::string::npos;
  // Whatever the moment, no temporary file of the run is left behind.
  EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
  if (code == 3) {
    EXPECT_TRUE(aborted && out.substr(out.size() - 21) == "\n*** JOB ABORTED ***\n") << out;
    EXPECT_FALSE(summary) << "exit 3 with a summary in the listing";
    // A stopped run leaves the output as it was before it.
    EXPECT_EQ(read_file(dir.file("site.c")), kEarlier);
  } else if (code == 0) {
    EXPECT_FALSE(aborted) << "exit 0 after the handler's message";
    EXPECT_TRUE(summary) << "exit 0 with a listing that lacks its summary";
    std::string output = read_file(dir.file("site.c"));
    size_t rows = 0;
    for (size_t at = output.find("   { \""); at != std::string::npos;
         at = output.find("   { \"", at + 1))
      ++rows;
    EXPECT_EQ(rows, static_cast<size_t>(files));
    EXPECT_NE(output.find(" * end of file\r\n"), std::string::npos);
  } else {
    ADD_FAILURE() << "exit code " << code;
  }
  return code;
}

TEST(Interrupt, AtAnyMomentTheRunIsEitherStoppedOrComplete) {
  ScopedTempDir dir;
  constexpr int kFiles = 24;
  const std::string names = testing_support::write_numbered_files(dir.path(), kFiles, 24 << 10);
  const std::vector<std::string> args = {names, "TO", "site"};
  auto fresh = [&] {
    write_file(dir.file("site.c"), kEarlier);
    std::remove(dir.file("site.WPL").c_str());
  };
  // How long a whole run takes once the handler is armed.
  auto started = std::chrono::steady_clock::now();
  {
    RunningWpack wpack(args, dir.path());
    ASSERT_TRUE(wpack.wait_for_output("COPYRIGHT"));
    started = std::chrono::steady_clock::now();
    ASSERT_EQ(wpack.finish(), 0);
  }
  auto run = std::chrono::steady_clock::now() - started;
  int stopped = 0;
  int ended = 0;
  auto count = [&](int code) { (code == 3 ? stopped : ended) += 1; };
  constexpr int kMoments = 120;
  for (int i = 0; i < kMoments; ++i) {
    fresh();
    RunningWpack wpack(args, dir.path());
    ASSERT_TRUE(wpack.wait_for_output("COPYRIGHT"));
    // Spread over the run and a little beyond it.
    auto delay = run * (i % 60) / 50;
    std::this_thread::sleep_for(delay);
    wpack.interrupt();
    count(expect_stopped_or_complete(wpack, dir, kFiles,
                                     "after " + std::to_string(delay.count()) + " ns"));
    if (HasFailure()) return;
  }
  // Right behind the summary's echo on the console: the job is closing the
  // listing and ending, the moment where both ends meet.
  for (int i = 0; i < 40; ++i) {
    fresh();
    RunningWpack wpack(args, dir.path());
    ASSERT_TRUE(wpack.wait_for_output("COMPLETE."));
    wpack.interrupt();
    count(expect_stopped_or_complete(wpack, dir, kFiles, "behind the summary"));
    if (HasFailure()) return;
  }
  // Both ends were reached, or the moments missed the run.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(ended, 0);
}

}  // namespace
