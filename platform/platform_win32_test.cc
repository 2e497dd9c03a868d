// What only Windows does: its file system finds names itself, devices hide
// behind plain names, and another process can hold a file against removal.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/test_support.h"

using testing_support::read_file;
using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

// The names the process sees are UTF-8: the manifest's code page.
TEST(Windows, TheCodePageIsUtf8) { EXPECT_EQ(GetACP(), 65001u); }

// The resolver leaves names as typed; the file system finds them in any case
// and with either separator.
TEST(Resolver, LeavesNamesToTheFileSystem) {
  ScopedTempDir dir;
  write_file(dir.file("Site/Pages/Index.HTM"), "x");
  for (const char* typed : {"site/pages/index.htm", "SITE\\PAGES\\INDEX.HTM",
                            "site\\\\pages//index.htm"}) {
    std::string path = dir.path() + "/" + typed;
    EXPECT_EQ(platform::resolve_path(path), path);
    platform::File in = platform::open_for_reading(path);
    char byte = 0;
    ASSERT_TRUE(in.is_open()) << typed;
    EXPECT_EQ(in.read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'x');
  }
}

// A name the system would take for a port, a printer or the console is no
// file to wpack, as it is none on POSIX.
TEST(Files, DeviceNamesOtherThanConNulPrnNeverOpen) {
  ScopedTempDir dir;
  for (const std::string& name : std::vector<std::string>{"AUX", "COM1", "lpt1", "prn.c",
                                                       dir.file("nul"), dir.file("aux.htm")}) {
    EXPECT_FALSE(platform::create_for_writing(name).is_open()) << name;
    EXPECT_FALSE(platform::open_for_reading(name).is_open()) << name;
  }
}

TEST(Files, NamesOutsideTheAnsiCodePage) {
  ScopedTempDir dir;
  const std::string name = dir.file("\xe6\x97\xa5\xe6\x9c\xac-caf\xc3\xa9.htm");  // 日本-café.htm
  platform::File out = platform::create_for_writing(name);
  ASSERT_TRUE(out.is_open());
  EXPECT_EQ(out.write("abc", 3), 3u);
  EXPECT_TRUE(out.close());
  uint64_t size = 0;
  EXPECT_TRUE(platform::file_size(name, &size));
  EXPECT_EQ(size, 3u);
  // The name on disk is the very name given, not a code-page guess.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(name)));
  EXPECT_TRUE(platform::remove_file(name));
}

// A virus scanner or a sync tool may hold the temporary file open without
// sharing its removal: the output is complete all the same, so replacing
// succeeds, and the file left behind is named on the error stream.
TEST(Files, ReplaceSucceedsWhenTheSourceIsHeldOpen) {
  ScopedTempDir dir;
  write_file(dir.file("out.c"), "old");
  write_file(dir.file("new.tmp"), "new");
  HANDLE held = CreateFileA(dir.file("new.tmp").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ::testing::internal::CaptureStderr();
  bool replaced = platform::replace_file(dir.file("new.tmp"), dir.file("out.c"));
  std::string err = ::testing::internal::GetCapturedStderr();
  CloseHandle(held);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(read_file(dir.file("out.c")), "new");
  EXPECT_EQ(err, "Cannot remove temp file: " + dir.file("new.tmp") + ".\n");
}

}  // namespace
