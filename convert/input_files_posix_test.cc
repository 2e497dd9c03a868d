// What only POSIX has for the input file table: named pipes, sockets and
// terminals at a path.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/input_files_fixture.h"

namespace {

using input_files_test::InputFilesTest;
using testing_support::Ended;
using testing_support::write_file;

// Only regular files are read. A named pipe, a socket or a terminal must not
// hold the run up: opening one would wait for a writer or for a key.
TEST_F(InputFilesTest, InputThatCannotBeOpenedIsNotFound) {
  std::filesystem::create_directory(dir_.file("folder.htm"));
  write_file(dir_.file("first.htm"), "ok");
  ASSERT_EQ(mkfifo(dir_.file("pipe.htm").c_str(), 0600), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = dir_.file("socket.htm");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::vector<std::string> paths = {dir_.file("missing.htm"), dir_.file("folder.htm"),
                                    dir_.file("pipe.htm"), socket_path};
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0) {
    paths.push_back(ptsname(terminal));
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    reset();
    add("FIRST.HTM", dir_.file("first.htm"));
    add("BAD.HTM", path);
    alarm(20);  // a run that waits here ends the test binary instead
    Ended end = load();
    alarm(0);
    EXPECT_EQ(end.code, 3);
    EXPECT_EQ(end.out,
              "\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"
              "    EXCEPTION 0021H: PATH OR FILE NOT FOUND\n"
              "    FILE: BAD.HTM\n");
    EXPECT_EQ(TotalInputBytes, 2u);  // the files before it were loaded
  }
  if (terminal >= 0) close(terminal);
  close(listener);
}

}  // namespace
