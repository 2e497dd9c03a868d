// The program itself, started as a user starts it: its first line, a
// request's log line, and Ctrl-C.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "serve/serve_test_support.h"
#include "testing/test_support.h"

namespace {

TEST(ServeProgram, PrintsWhereItServesLogsEachRequestAndEndsOnCtrlC) {
  testing_support::ScopedTempDir dir;
  ASSERT_EQ(serve_test::convert_site(dir.path()), "");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(WPACK_SERVE_BINARY, "wpack-serve", "--port", "0", "web.c", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* from = fdopen(out[0], "r");
  testing_support::watchdog(30);  // a server that never writes its line ends the test binary
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, from), nullptr);
  // Written and flushed before anything else: a script waits for it.
  std::string first = line;
  const std::string prefix = "Serving 7 files (135 bytes) of web.c at http://127.0.0.1:";
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  int port = std::stoi(first.substr(prefix.size()));
  EXPECT_EQ(first.substr(first.size() - 2), "/\n");

  serve_test::Response r = serve_test::exchange(static_cast<uint16_t>(port),
                                                "GET /data.bin HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  ASSERT_NE(std::fgets(line, sizeof line, from), nullptr);
  EXPECT_STREQ(line, "200 GET /data.bin 2\n");

  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  testing_support::watchdog(0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(from);
}

}  // namespace
