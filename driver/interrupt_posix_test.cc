// The console interrupt, sent as a real SIGINT to a running wpack.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(Interrupt, AfterTheListingIsOpenTheListingKeepsWhatWasWritten) {
  ScopedTempDir dir;
  // Opening a FIFO blocks until a writer comes: the job waits in loading,
  // after the listing has been opened and its first block buffered.
  ASSERT_EQ(mkfifo(dir.file("pipe.htm").c_str(), 0600), 0);
  RunningWpack wpack({"pipe.htm"}, dir.path());
  ASSERT_TRUE(wpack.wait_for_output("pipe.htm "));
  for (int i = 0; i < 500 && !testing_support::file_exists(dir.file("pipe.WPL")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(testing_support::file_exists(dir.file("pipe.WPL")));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  wpack.interrupt();
  EXPECT_EQ(wpack.finish(), 3);
  EXPECT_EQ(wpack.out().substr(wpack.out().size() - 21), "\n*** JOB ABORTED ***\n");
  std::string listing = read_file(dir.file("pipe.WPL"));
  EXPECT_NE(listing.find(", INVOKED BY:\r\n"), std::string::npos);
  EXPECT_EQ(listing.substr(listing.size() - 13), " PIPE.HTM\r\n\r\n") << listing;
}

}  // namespace
