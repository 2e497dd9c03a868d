// What only POSIX does: the resolver's own respelling of names (Windows
// leaves that to its file system), links, a second file system at hand and
// a file size limit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/system.h"
#include "testing/test_support.h"

using testing_support::ScopedTempDir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

TEST(Resolver, FindsNamesWithoutRegardToCase) {
  ScopedTempDir dir;
  write_file(dir.file("Site/Pages/Index.HTM"), "x");
  write_file(dir.file("exact.htm"), "e");
  write_file(dir.file("EXACT.HTM"), "E");
  struct Case {
    const char* typed;
    const char* resolved;
  } cases[] = {
      {"site/pages/index.htm", "Site/Pages/Index.HTM"},
      {"SITE\\PAGES\\INDEX.HTM", "Site/Pages/Index.HTM"},  // backslash separates
      {"site\\\\pages//index.htm", "Site/Pages/Index.HTM"},
      {"exact.htm", "exact.htm"},    // an exact spelling is taken as it is
      {"Exact.Htm", "EXACT.HTM"},    // otherwise the first match in byte order
      {"site/New.c", "Site/New.c"},  // a missing name keeps its spelling
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::resolve_path(dir.path() + "/" + c.typed), dir.path() + "/" + c.resolved)
        << c.typed;
  }
}

bool unreadable_folder(const std::string&, std::vector<platform::FolderEntry>*) { return false; }

// The resolver reads a folder through the call table: where the folder
// cannot be listed, a name in another letter case keeps its spelling.
TEST(Resolver, ReadsTheFolderThroughTheCallTable) {
  ScopedTempDir dir;
  write_file(dir.file("Index.htm"), "x");
  EXPECT_EQ(platform::resolve_path(dir.path() + "/INDEX.HTM"), dir.path() + "/Index.htm");
  platform::system::Calls calls = platform::system::calls;
  calls.list = unreadable_folder;
  platform::system::ScopedCalls faulty(calls);
  EXPECT_EQ(platform::resolve_path(dir.path() + "/INDEX.HTM"), dir.path() + "/INDEX.HTM");
}

TEST(Files, ALinkIsTheSameFileAsItsTarget) {
  ScopedTempDir dir;
  write_file(dir.file("index.htm"), "a");
  ASSERT_EQ(symlink("index.htm", dir.file("alias.htm").c_str()), 0);
  EXPECT_TRUE(platform::same_existing_file(dir.file("alias.htm"), dir.file("./index.htm")));
}

// /dev/shm is another file system than the scratch directory on most Linux
// machines: moving a file into place there has to copy. The copy takes the
// target's place in one step, leaving nothing else behind; when the disk
// fills on the way, the target stays whole, the partial copy goes and the
// file to move stays, open.
class MoveAcrossFileSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat shm, tmp;
    if (stat("/dev/shm", &shm) != 0 || stat(dir_.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
      GTEST_SKIP() << "no second file system at hand";
    }
    write_file(dir_.file("out.c"), "old");
  }

  // A file made on /dev/shm holding `bytes`; its path goes to `source`.
  platform::File made(const std::string& bytes, std::string* source) {
    platform::File file = platform::create_temporary_beside("/dev/shm/web.c", source);
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.write(bytes.data(), bytes.size()), bytes.size());
    return file;
  }

  ScopedTempDir dir_;
};

TEST_F(MoveAcrossFileSystems, CopiesAndReplacesInOneStep) {
  std::string source;
  platform::File file = made("new", &source);
  EXPECT_TRUE(file.move_to(dir_.file("out.c")));
  EXPECT_EQ(read_file(dir_.file("out.c")), "new");
  EXPECT_FALSE(testing_support::file_exists(source));
  EXPECT_EQ(testing_support::folder_names(dir_.path()), std::vector<std::string>{"out.c"});
}

TEST_F(MoveAcrossFileSystems, AFullDiskInTheCopyKeepsTheTarget) {
  std::string source;
  platform::File file = made(std::string(256 << 10, 'n'), &source);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 64 << 10;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool moved = file.move_to(dir_.file("out.c"));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(moved);
  EXPECT_EQ(read_file(dir_.file("out.c")), "old");
  EXPECT_EQ(testing_support::temporary_files(dir_.path()), std::vector<std::string>{});
  EXPECT_TRUE(file.is_open());
  EXPECT_TRUE(testing_support::file_exists(source));
  EXPECT_TRUE(file.remove_created());
}

}  // namespace
