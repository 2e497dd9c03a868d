// The program itself, started as a user starts it: its first line, a
// request's log line, and Ctrl-C; and under the limits of a system that runs
// short (descriptors, threads, a standard output nobody reads), set in the
// child before it starts.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/serve_support.h"
#include "testing/test_support.h"

namespace {

using serve_test::Response;

// wpack-serve --port 0 web.c, run in `dir`; `in_child` runs in the child
// before the program starts (async-signal-safe calls only).
class ServeProcess {
 public:
  ServeProcess(const std::string& dir, void (*in_child)() = nullptr, int pipe_size = 0) {
    int out[2];
    if (pipe(out) != 0) return;
    if (pipe_size > 0) fcntl(out[1], F_SETPIPE_SZ, pipe_size);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (in_child) in_child();
      execl(WPACK_SERVE_BINARY, "wpack-serve", "--port", "0", "web.c", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    from_ = fdopen(out[0], "r");
    testing_support::watchdog(60);  // a server that never writes its line ends the test binary
    char line[512] = "";
    if (pid_ > 0 && std::fgets(line, sizeof line, from_)) first_line_ = line;
    testing_support::watchdog(0);
    size_t colon = first_line_.rfind(':');
    if (colon != std::string::npos) port_ = static_cast<uint16_t>(std::stoi(first_line_.substr(colon + 1)));
  }
  ~ServeProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_) fclose(from_);
  }
  const std::string& first_line() const { return first_line_; }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  FILE* output() { return from_; }
  /// Ctrl-C; the exit status, or -1 when it has not ended within 10 s.
  int interrupt() {
    kill(pid_, SIGINT);
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  bool running() {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  /// Processor seconds the process has used so far.
  double cpu_seconds() {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t at = text.rfind(')');
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = at + 2; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += text[i];
      }
    }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    if (fields.size() < 13) return -1;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  FILE* from_ = nullptr;
  std::string first_line_;
  uint16_t port_ = 0;
  bool ended_ = false;
};

std::string get(const std::string& path, bool close = true) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

TEST(ServeProgram, PrintsWhereItServesLogsEachRequestAndEndsOnCtrlC) {
  testing_support::ScopedTempDir dir;
  ASSERT_EQ(serve_test::convert_site(dir.path()), "");
  ServeProcess serve(dir.path());
  // Written and flushed before anything else: a script waits for it.
  const std::string prefix = "Serving 7 files (135 bytes) of web.c at http://127.0.0.1:";
  ASSERT_EQ(serve.first_line().compare(0, prefix.size(), prefix), 0) << serve.first_line();
  EXPECT_EQ(serve.first_line().substr(serve.first_line().size() - 2), "/\n");

  Response r = serve_test::exchange(serve.port(), get("/data.bin"));
  EXPECT_EQ(r.status, 200);
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, serve.output()), nullptr);
  EXPECT_STREQ(line, "200 GET /data.bin 2\n");
  EXPECT_EQ(serve.interrupt(), 0);
}

// A pipe on standard output that nobody reads (wpack-serve web.c | sleep 40):
// requests are answered all the same, and Ctrl-C ends the program.
TEST(ServeProgram, AStandardOutputNobodyReadsHoldsUpNothing) {
  testing_support::ScopedTempDir dir;
  ASSERT_EQ(serve_test::convert_site(dir.path()), "");
  ServeProcess serve(dir.path(), nullptr, 4096);
  ASSERT_NE(serve.port(), 0);
  net::Socket socket = net::connect_tcp("127.0.0.1", serve.port());
  std::string pending;
  // 20 bytes a log line: the 4 KiB pipe is full after some 200.
  int answered = 0;
  for (int i = 0; i < 600; ++i) {
    if (!serve_test::send_text(socket, get("/data.bin", false))) break;
    if (serve_test::read_response(socket, &pending, 5000).status != 200) break;
    ++answered;
  }
  net::close(socket);
  EXPECT_EQ(answered, 600);
  EXPECT_EQ(serve.interrupt(), 0);
}

// Out of descriptors: accepting pauses instead of spinning, a request on an
// open connection is answered from the site read before (the file cannot be
// opened meanwhile), and new connections are taken once descriptors return.
TEST(ServeProgram, RunningOutOfDescriptorsNeitherSpinsNorDropsTheSite) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks need descriptors (UndefinedBehaviorSanitizer
  // tests memory through a pipe) and take their failure for a fault.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  testing_support::ScopedTempDir dir;
  ASSERT_EQ(serve_test::convert_site(dir.path()), "");
  ServeProcess serve(dir.path(), [] {
    rlimit limit{24, 24};
    setrlimit(RLIMIT_NOFILE, &limit);
  });
  ASSERT_NE(serve.port(), 0) << serve.first_line();
  net::Socket kept = net::connect_tcp("127.0.0.1", serve.port());
  std::string pending;
  ASSERT_TRUE(serve_test::send_text(kept, get("/data.bin", false)));
  ASSERT_EQ(serve_test::read_response(kept, &pending).status, 200);

  std::vector<net::Socket> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(net::connect_tcp("127.0.0.1", serve.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double before = serve.cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(serve.cpu_seconds() - before, 0.3) << "the accept loop spins";

  ASSERT_TRUE(serve_test::send_text(kept, get("/data.bin", false)));
  Response r = serve_test::read_response(kept, &pending);
  EXPECT_EQ(r.status, 200) << r.body;
  net::close(kept);

  for (net::Socket s : idle) net::close(s);
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = serve_test::exchange(serve.port(), get("/data.bin")).status;
  }
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(serve.running());
  EXPECT_EQ(serve.interrupt(), 0);
}

// Threads that cannot be made (a limit of the user, as in a container): the
// connections that get none are answered 503 and closed, and the program
// goes on. The limit counts the user's threads, so the child runs as
// nobody; root alone can start it so.
TEST(ServeProgram, RunningOutOfThreadsRefusesConnectionsAndGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the server as nobody under a thread limit";
  testing_support::ScopedTempDir dir;
  ASSERT_EQ(serve_test::convert_site(dir.path()), "");
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("web.c").c_str(), 0644);
  ServeProcess serve(dir.path(), [] {
    setgroups(0, nullptr);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    rlimit limit{12, 12};
    setrlimit(RLIMIT_NPROC, &limit);
  });
  if (serve.port() == 0) GTEST_SKIP() << "wpack-serve does not start as nobody here";

  std::vector<net::Socket> sockets;
  for (int i = 0; i < 30; ++i) {
    sockets.push_back(net::connect_tcp("127.0.0.1", serve.port()));
    serve_test::send_text(sockets.back(), get("/data.bin", false));
  }
  int ok = 0, refused = 0;
  for (net::Socket s : sockets) {
    std::string pending;
    int status = serve_test::read_response(s, &pending).status;
    ok += status == 200;
    refused += status == 503;
  }
  EXPECT_EQ(ok + refused, 30);
  EXPECT_GT(refused, 0);
  for (net::Socket s : sockets) net::close(s);
  EXPECT_TRUE(serve.running());
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = serve_test::exchange(serve.port(), get("/data.bin")).status;
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(serve.interrupt(), 0);
}

}  // namespace

// --watch as a user runs it: the packs go to a folder of its own that only
// this user may enter, a file that cannot be read makes the pack fail and
// the last good one stays served, and Ctrl-C removes the folder.
TEST(WatchProgram, KeepsTheLastGoodPackAndCleansUpAtCtrlC) {
  testing_support::ScopedTempDir dir;
  for (const auto& f : serve_test::kSiteFiles) testing_support::write_file(dir.file("site/" + f.first), f.second);
  std::string tmp = dir.file("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
  ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);
  std::string err_file = dir.file("err.txt");
  int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::string wpack = testing_support::wpack_binary();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err, 2);
    close(out[0]);
    close(out[1]);
    // Permissions hold for an ordinary user only.
    if (chdir(dir.path().c_str()) != 0 || !testing_support::give_up_root()) _exit(127);
    setenv("TMPDIR", tmp.c_str(), 1);
    execl(WPACK_SERVE_BINARY, "wpack-serve", "--watch", "site", "--wpack", wpack.c_str(), "--port", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err);
  FILE* from = fdopen(out[0], "r");
  testing_support::watchdog(30);
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, from), nullptr);
  std::string first = line;
  const std::string prefix = "Serving 7 files (135 bytes) of site at http://127.0.0.1:";
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  int port = std::stoi(first.substr(prefix.size()));
  EXPECT_EQ(first.substr(first.find('/', prefix.size())),
            "/ (live: http://127.0.0.1:" + std::to_string(port) + "/__wpack/live)\n");

  std::vector<std::string> folders = testing_support::folder_names(tmp);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].rfind("wpack-serve-", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat((tmp + "/" + folders[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(chmod(dir.file("site/css/app.css").c_str(), 0), 0);
  std::string said;
  for (int i = 0; i < 1000 && said.find("still served") == std::string::npos; ++i) {
    usleep(10000);
    said = testing_support::read_file(err_file);
  }
  EXPECT_NE(said.find("\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"), std::string::npos) << said;
  EXPECT_NE(said.find("\nwpack-serve: the pack failed: wpack exited 3; the last good pack is still served\n"),
            std::string::npos)
      << said;
  serve_test::Response r = serve_test::exchange(static_cast<uint16_t>(port),
                                                "GET /css/app.css HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.body, "body { color: \"red\"; }\r\n");

  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  testing_support::watchdog(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testing_support::folder_names(tmp), std::vector<std::string>{});
  fclose(from);

  // Ended otherwise (a closed terminal, kill): the folder goes too, and the
  // signal ends the process as the sender expects.
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    ASSERT_EQ(pipe(out), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      setenv("TMPDIR", tmp.c_str(), 1);
      execl(WPACK_SERVE_BINARY, "wpack-serve", "--watch", "site", "--wpack", wpack.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    from = fdopen(out[0], "r");
    testing_support::watchdog(30);
    ASSERT_NE(std::fgets(line, sizeof line, from), nullptr);
    EXPECT_EQ(testing_support::folder_names(tmp).size(), 1u);
    kill(pid, signal_number);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    testing_support::watchdog(0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(testing_support::folder_names(tmp), std::vector<std::string>{});
    fclose(from);
  }
}
