/*
 * Exercises the platform layer through its public functions, mostly on real files in a scratch
 * folder that each test makes for itself. The first tests pin down how names, file identity,
 * reading, writing, moving and removing behave, including spellings that differ only in letter
 * case. The SystemCalls tests replace entries of the shared call table and check that the public
 * functions notice. That table is the state the tests have in common, so a replacement lives in a
 * ScopedCalls object that puts the earlier table back when its scope ends.
 */
#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "testing/test_support.h"

using testing_support::ScopedTempDir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

TEST(Resolver, KnowsTheDeviceNames) {
  EXPECT_EQ(platform::device_of("CON"), platform::Device::Console);
  EXPECT_EQ(platform::device_of("con"), platform::Device::Console);
  EXPECT_EQ(platform::device_of("Nul"), platform::Device::Null);
  EXPECT_EQ(platform::device_of("PRN"), platform::Device::Printer);
  // A device is named by the whole path alone: with an extension or a folder in front, the same
  // letters are an ordinary file name.
  EXPECT_EQ(platform::device_of("CON.C"), platform::Device::None);
  EXPECT_EQ(platform::device_of("dir/CON"), platform::Device::None);
  // PRN is recognised as a device yet opens in neither direction, so the caller gets a closed
  // File.
  EXPECT_FALSE(platform::create_for_writing("PRN").is_open());
  EXPECT_FALSE(platform::open_for_reading("prn").is_open());
  platform::File null_file = platform::open_for_reading("NUL");
  char byte;
  ASSERT_TRUE(null_file.is_open());
  // NUL opens like a file and is at its end at once: the read gives 0 bytes.
  EXPECT_EQ(null_file.read(&byte, 1), 0u);
}

// A lookup that did not say which file a path is (a folder's listing or a
// file's attributes on Windows) tells it by size and time first, and the
// path is looked up only where they match: two files alike in both are still
// two files, and a lookup that told nothing looks the path up.
TEST(Files, KnownFileIsToldByWhichFileItIs) {
  ScopedTempDir dir;
  write_file(dir.file("a.c"), "same bytes");
  write_file(dir.file("b.c"), "same bytes");
  // Set on both, as some runtimes keep whole seconds only.
  std::filesystem::last_write_time(dir.file("a.c"), std::filesystem::last_write_time(dir.file("a.c")));
  std::filesystem::last_write_time(dir.file("b.c"), std::filesystem::last_write_time(dir.file("a.c")));
  platform::FileStamp a, b;
  ASSERT_TRUE(platform::stamp_file(dir.file("a.c"), &a));
  ASSERT_TRUE(platform::stamp_file(dir.file("b.c"), &b));
  ASSERT_EQ(a.size, b.size);
  ASSERT_EQ(a.modified, b.modified);
  // The stamp comes in by value, so clearing volume and index leaves a and b whole for the next
  // round. Zero in both stands for a listing that did not tell which file it saw.
  auto listed = [](platform::FileStamp stamp, bool with_identity) {
    if (!with_identity) stamp.volume = stamp.index = 0;
    return stamp;
  };
  for (bool with_identity : {true, false}) {
    SCOPED_TRACE(with_identity ? "the listing tells which file" : "size and time alone");
    EXPECT_TRUE(platform::known_is_file(dir.file("a.c"), listed(a, with_identity), a));
    // Size and time match a's here, so without the identity only looking up b.c can tell the two
    // files apart.
    EXPECT_FALSE(platform::known_is_file(dir.file("b.c"), listed(b, with_identity), a));
  }
  platform::FileStamp other = a;
  // The path still names a's own file, so looking it up would answer true. The expected false
  // shows that a differing size settles the matter first.
  other.size += 1;
  EXPECT_FALSE(platform::known_is_file(dir.file("a.c"), listed(other, false), a));
  // An empty stamp has size 0, which must not count as a mismatch with a's size: it means nothing
  // is known, and the path decides.
  EXPECT_TRUE(platform::known_is_file(dir.file("a.c"), platform::FileStamp{}, a));
  EXPECT_FALSE(platform::known_is_file(dir.file("b.c"), platform::FileStamp{}, a));
}

TEST(Files, ReadWriteCopyAndSize) {
  ScopedTempDir dir;
  // 3,145,745 bytes: the odd 17 at the end leave a partial block after any power-of-two block size
  // above one byte.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  // The i / 4096 term makes neighbouring 4096-byte blocks differ (byte 0 is 0, byte 4096 is 1).
  // With i * 7 alone the data would repeat every 256 bytes and a misplaced block could pass
  // unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  {
    platform::File out = platform::create_for_writing(dir.file("Data.bin"));
    ASSERT_TRUE(out.is_open());
    EXPECT_EQ(out.write(data.data(), data.size()), data.size());
    EXPECT_TRUE(out.close());
  }
  uint64_t size = 0;
  ASSERT_TRUE(platform::file_size(dir.file("DATA.BIN"), &size));
  EXPECT_EQ(size, data.size());

  platform::File in = platform::open_for_reading(dir.file("data.bin"));
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(in.size(), static_cast<int64_t>(data.size()));
  char head[5];
  // Reading at an offset must leave the file position alone; the plain read at the end of this
  // test relies on it.
  EXPECT_EQ(in.read_at(10, head, 5), 5u);
  EXPECT_EQ(std::string(head, 5), data.substr(10, 5));

  platform::File copy = platform::create_for_writing(dir.file("copy.bin"));
  ASSERT_TRUE(copy.write("AB", 2) == 2);
  // The copied range has to land between the two small writes, in call order: 2 + 3,145,645 + 1
  // bytes in all.
  ASSERT_TRUE(copy.append_from(in, 100, data.size() - 100));
  ASSERT_TRUE(copy.write("Z", 1) == 1);
  ASSERT_TRUE(copy.close());
  EXPECT_EQ(read_file(dir.file("copy.bin")), "AB" + data.substr(100) + "Z");

  std::string whole(data.size(), '\0');
  // The read starts at byte 0 although bytes were taken at 10 and copied from 100 on, so neither
  // call moved the position. It asks for 10 bytes more than the file has.
  EXPECT_EQ(in.read(whole.data(), whole.size() + 10), data.size());  // short only at the end
  EXPECT_EQ(whole, data);
}

TEST(Files, ADirectoryIsNotAFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  uint64_t size;
  EXPECT_FALSE(platform::open_for_reading(dir.file("sub")).is_open());
  EXPECT_FALSE(platform::create_for_writing(dir.file("sub")).is_open());
  EXPECT_FALSE(platform::file_size(dir.file("sub"), &size));
  // The folder is empty, so a call that also takes empty directories, as C's remove does on POSIX,
  // would delete it.
  EXPECT_FALSE(platform::remove_file(dir.file("sub")));
  EXPECT_TRUE(testing_support::file_exists(dir.file("sub")));
  EXPECT_FALSE(platform::open_for_reading(dir.file("missing")).is_open());
}

TEST(Files, MoveIntoPlaceAndRemove) {
  ScopedTempDir dir;
  write_file(dir.file("Out.c"), "old");
  platform::File made = platform::create_new_file(dir.file("new.tmp"));
  ASSERT_EQ(made.write("new", 3), 3u);
  // The target exists under another letter case, so the move has to find Out.c and replace it. A
  // successful move also closes the File.
  EXPECT_TRUE(made.move_to(dir.file("out.c")));
  EXPECT_FALSE(made.is_open());
  EXPECT_EQ(read_file(dir.file("Out.c")), "new");
  EXPECT_FALSE(testing_support::file_exists(dir.file("new.tmp")));
  // No second spelling made: the folder holds the one file, as first spelled.
  std::vector<std::string> names;
  // Listed with the standard library rather than by name, since a lookup that ignores case could
  // hide a second spelling.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Out.c"});
  EXPECT_TRUE(platform::remove_file(dir.file("OUT.C")));
  EXPECT_FALSE(testing_support::file_exists(dir.file("Out.c")));
  EXPECT_FALSE(platform::remove_file(dir.file("Out.c")));
  EXPECT_FALSE(platform::remove_file(""));
}

TEST(Files, SameExistingFile) {
  ScopedTempDir dir;
  write_file(dir.file("index.htm"), "a");
  // The same content as index.htm, so equal bytes cannot pass for the same file.
  write_file(dir.file("other.htm"), "a");
  EXPECT_TRUE(platform::same_existing_file(dir.file("index.htm"), dir.file("INDEX.HTM")));
  EXPECT_TRUE(platform::same_existing_file(dir.file("index.htm"), dir.file("./index.htm")));
  EXPECT_FALSE(platform::same_existing_file(dir.file("index.htm"), dir.file("other.htm")));
  EXPECT_FALSE(platform::same_existing_file(dir.file("index.htm"), dir.file("missing.htm")));
  // Equal strings are not enough: an empty name is no existing file.
  EXPECT_FALSE(platform::same_existing_file("", ""));
}

bool refused_remove(const std::string&) { return false; }
// -1 is how a write entry reports failure; 0 would be a count of bytes.
int64_t refused_write(platform::system::Handle, const void*, size_t) { return -1; }

// A fault set up inside another one (a test's inside its fixture's) ends
// with the outer one still in force, and the system's calls come back last.
TEST(SystemCalls, ReplacementsNest) {
  using platform::system::calls;
  using platform::system::kSystemCalls;
  using platform::system::ScopedCalls;
  ScopedTempDir dir;
  write_file(dir.file("a.htm"), "a");
  {
    platform::system::Calls outer_calls = kSystemCalls;
    outer_calls.remove = refused_remove;
    ScopedCalls outer(outer_calls);
    {
      // Starts from the table in force, not from kSystemCalls, and so keeps the outer refusal of
      // remove while adding its own of write.
      platform::system::Calls inner_calls = calls;
      inner_calls.write = refused_write;
      ScopedCalls inner(inner_calls);
      EXPECT_EQ(calls.write, refused_write);
      EXPECT_EQ(calls.remove, refused_remove);
    }
    EXPECT_EQ(calls.write, kSystemCalls.write);
    EXPECT_FALSE(platform::remove_file(dir.file("a.htm")));
  }
  // The refused removal left the file in place, so this one succeeds once the system's own call is
  // back.
  EXPECT_TRUE(platform::remove_file(dir.file("a.htm")));
}

bool unreadable_folder(const std::string&, std::vector<platform::FolderEntry>*) { return false; }

// Folders are listed through the call table, so that a test (or a fuzz
// target) can keep a walk from them.
TEST(SystemCalls, FoldersAreListedThroughTheTable) {
  ScopedTempDir dir;
  write_file(dir.file("a.htm"), "a");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(dir.path(), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.htm");
  platform::system::Calls calls = platform::system::calls;
  calls.list = unreadable_folder;
  platform::system::ScopedCalls faulty(calls);
  EXPECT_FALSE(platform::list_folder(dir.path(), &entries));
  // The entry from the first listing must be gone: a failed listing leaves no stale names behind.
  EXPECT_TRUE(entries.empty());
}

// Leaves both outputs untouched, so a caller can go only by the returned false.
bool nothing_there(const std::string&, bool*, platform::FileStamp*) { return false; }

// What a path names is looked up through the call table: its size and its
// stamp alike.
TEST(SystemCalls, FilesAreLookedUpThroughTheTable) {
  ScopedTempDir dir;
  write_file(dir.file("a.htm"), "abc");
  uint64_t size = 0;
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::file_size(dir.file("a.htm"), &size));
  EXPECT_EQ(size, 3u);
  ASSERT_TRUE(platform::stamp_file(dir.file("a.htm"), &stamp));
  EXPECT_EQ(stamp.size, 3u);
  EXPECT_FALSE(platform::file_size(dir.path(), &size));  // a folder has no size
  platform::system::Calls calls = platform::system::calls;
  // The same file was found just above, so the failures below can come only from the replaced
  // entry.
  calls.lookup = nothing_there;
  platform::system::ScopedCalls faulty(calls);
  EXPECT_FALSE(platform::file_size(dir.file("a.htm"), &size));
  EXPECT_FALSE(platform::stamp_file(dir.file("a.htm"), &stamp));
  EXPECT_FALSE(platform::identify_file(dir.file("a.htm"), &stamp));
}

TEST(Clock, DateTimeHasItsFixedLayout) {
  std::string text = platform::local_date_time();
  // Month, day and year take 10 characters, the two spaces positions 10 and 11, and the time the
  // last 8, which puts its colons at 14 and 17.
  ASSERT_EQ(text.size(), 20u);
  EXPECT_EQ(text[2], '/');
  EXPECT_EQ(text[5], '/');
  EXPECT_EQ(text.substr(10, 2), "  ");
  EXPECT_EQ(text[14], ':');
  EXPECT_EQ(text[17], ':');
}

TEST(Version, ComesFromTheBuild) {
  platform::VersionInfo info = platform::read_version_info();
  // On Windows the text is read from the running executable's version block, so the test program
  // must carry one itself; without it both strings come back empty.
  EXPECT_EQ(info.version, WPACK_TEST_VERSION_TEXT);
  EXPECT_EQ(info.copyright, WPACK_TEST_COPYRIGHT_TEXT);
  EXPECT_TRUE(std::filesystem::path(platform::own_executable_path()).is_absolute())
      << platform::own_executable_path();
}

}  // namespace
