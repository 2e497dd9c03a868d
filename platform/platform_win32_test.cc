// What only Windows does: its file system finds names itself, devices hide
// behind plain names, and another process can hold a file against removal.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>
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

std::wstring wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

// Opens `path` as another program would: sharing reading and writing, not
// the removal or renaming of the file.
HANDLE open_as_another_program(const std::string& path) {
  return CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// wpack's own files: nobody else opens them, and they are moved and removed
// through wpack's handle, even where the name could not be opened.
TEST(OwnFiles, NobodyElseOpensThemAndTheyMoveThroughTheirHandle) {
  ScopedTempDir dir;
  write_file(dir.file("web.c"), "old");
  std::string path;
  platform::File file = platform::create_temporary_beside(dir.file("web.c"), &path);
  ASSERT_TRUE(file.is_open());
  ASSERT_EQ(file.write("new", 3), 3u);
  HANDLE other = CreateFileW(wide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(file.move_to(dir.file("WEB.C")));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(read_file(dir.file("web.c")), "new");
  EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
}

TEST(OwnFiles, RemovedWhileInUse) {
  ScopedTempDir dir;
  for (bool by_name : {false, true}) {
    std::string path;
    platform::File file = platform::create_temporary_beside(dir.file("web.c"), &path);
    ASSERT_TRUE(file.is_open());
    EXPECT_TRUE(by_name ? platform::remove_file(path) : file.remove_created()) << by_name;
    // The job's thread may still be writing: its handle stays good.
    EXPECT_EQ(file.write("abc", 3), 3u);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// A program that holds the target for a moment delays the move; one that
// holds it for good makes it fail with the target as it was, and wpack's
// file can still be removed.
TEST(OwnFiles, MoveWaitsForAProgramThatHoldsTheTarget) {
  ScopedTempDir dir;
  write_file(dir.file("web.c"), "old");
  std::string path;
  platform::File file = platform::create_temporary_beside(dir.file("web.c"), &path);
  ASSERT_EQ(file.write("new", 3), 3u);
  HANDLE held = open_as_another_program(dir.file("web.c"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(file.move_to(dir.file("web.c")));
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(read_file(dir.file("web.c")), "old");
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(held);
  });
  EXPECT_TRUE(file.move_to(dir.file("web.c")));
  release.join();
  EXPECT_EQ(read_file(dir.file("web.c")), "new");
  EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
}

// Deeper than MAX_PATH: every call takes the path whole.
TEST(Files, PathsLongerThanMaxPath) {
  ScopedTempDir dir;
  std::string folder = dir.path();
  for (char c = 'a'; folder.size() <= 320; ++c) folder += "/" + std::string(50, c);
  testing_support::make_long_folders(folder);
  const std::string name = folder + "/index.htm";
  ASSERT_GT(name.size(), 300u);
  platform::File out = platform::create_for_writing(name);
  ASSERT_TRUE(out.is_open());
  EXPECT_EQ(out.write("abc", 3), 3u);
  EXPECT_TRUE(out.close());
  uint64_t size = 0;
  EXPECT_TRUE(platform::file_size(name, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(platform::is_folder(folder));
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(folder, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "index.htm");
  std::string path;
  platform::File temp = platform::create_temporary_beside(folder + "/web.c", &path);
  ASSERT_TRUE(temp.is_open());
  ASSERT_EQ(temp.write("c", 1), 1u);
  EXPECT_TRUE(temp.move_to(folder + "/web.c"));
  EXPECT_EQ(read_file(folder + "/web.c"), "c");
  EXPECT_TRUE(platform::remove_file(name));
  EXPECT_FALSE(platform::path_exists(name));
}

// Hidden and system files (desktop.ini, Thumbs.db, a hidden folder) are no
// part of a site, as names beginning with "." are not.
TEST(Folders, HiddenAndSystemEntriesStayOut) {
  ScopedTempDir dir;
  write_file(dir.file("site/index.htm"), "x");
  write_file(dir.file("site/desktop.ini"), "[.ShellClassInfo]");
  write_file(dir.file("site/Thumbs.db"), "thumbs");
  write_file(dir.file("site/secret/page.htm"), "s");
  SetFileAttributesW(wide(dir.file("site/desktop.ini")).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW(wide(dir.file("site/Thumbs.db")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(wide(dir.file("site/secret")).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  if (!(GetFileAttributesW(wide(dir.file("site/secret")).c_str()) & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no hidden attribute";
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(dir.file("site"), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "index.htm");
}

TEST(Files, ASymbolicLinkLeadsToItsTarget) {
  ScopedTempDir dir;
  write_file(dir.file("real/site.c"), "old");
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(wide(dir.file("web.c")).c_str(), wide(dir.file("real\\site.c")).c_str(),
                           kUnprivileged) &&
      !CreateSymbolicLinkW(wide(dir.file("web.c")).c_str(), wide(dir.file("real\\site.c")).c_str(), 0))
    GTEST_SKIP() << "no symbolic links here";
  // Wine says it made the link and makes none.
  if (GetFileAttributesW(wide(dir.file("web.c")).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
  std::string target = platform::link_target(dir.file("web.c"));
  EXPECT_TRUE(platform::same_existing_file(target, dir.file("real/site.c"))) << target;
  EXPECT_EQ(target.substr(target.size() - 11), "real\\site.c");
}

}  // namespace
