// The program itself, started as a user starts it: its first line, a
// request's log line, and Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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
}
