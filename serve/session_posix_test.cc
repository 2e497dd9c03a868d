// A serving session as a user has it: the check's summary on standard
// error before the first request, and at Ctrl-C the rows no request asked
// for.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "testing/serve_support.h"
#include "testing/test_support.h"

namespace {

// Runs the real binary in a forked child with a pipe on each of its two output streams, then plays
// the user. It reads the start lines, sends three requests, interrupts the child and compares what
// is left on standard output.
TEST(ServeSession, SaysWhatTheCheckFoundAtStartAndWhatNoRequestAskedForAtTheEnd) {
  testing_support::ScopedTempDir dir;
  ASSERT_EQ(serve_test::convert_site(dir.path()), "");
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Only descriptors 1 and 2 may keep the pipes open in the child, so that its exit closes them.
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    // _exit leaves without flushing stdio buffers copied from the parent or running the test
    // program's exit handlers.
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(WPACK_SERVE_BINARY, "wpack-serve", "--port", "0", "web.c", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent held a write end, the fgets loop below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  FILE* from = fdopen(out[0], "r");
  FILE* errors = fdopen(err[0], "r");
  testing_support::watchdog(30);
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, from), nullptr);
  std::string first = line;
  const std::string prefix = "Serving 7 files (135 bytes) of web.c at http://127.0.0.1:";
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  int port = std::stoi(first.substr(prefix.size()));
  // Written before the first line on standard output, so before any request.
  ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
  EXPECT_STREQ(line,
               "Checked 2 files: 1 references, 0 not answered, 0 integrity mismatches, "
               "0 loaded from outside the device; 5 files (37 bytes) nothing refers to\n");

  // Two of these reach rows, 7 - 5 = 2 files and 135 - 59 = 76 bytes; /missing.js changes neither
  // count.
  for (const char* path : {"/data.bin", "/", "/missing.js"}) {
    serve_test::exchange(static_cast<uint16_t>(port),
                         std::string("GET ") + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
    // Taking one log line for each request leaves only the closing report for `rest`.
    ASSERT_NE(std::fgets(line, sizeof line, from), nullptr);
  }
  kill(pid, SIGINT);
  // Read to the end before waitpid, so the child cannot block on a full pipe while the parent
  // waits for it.
  std::string rest;
  while (std::fgets(line, sizeof line, from)) rest += line;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  testing_support::watchdog(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(rest,
            "5 of 7 files (59 bytes) were never requested\n"
            "never requested: 24 css/app.css\n"
            "never requested: 17 sp ace.txt\n"
            "never requested: 11 img/logo.png\n"
            "never requested: 4 font.WOFF2\n"
            "never requested: 3 " + serve_test::kCutName.substr(0, 29) + "\n");
  fclose(from);
  fclose(errors);
}

}  // namespace
