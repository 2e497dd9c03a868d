// What only POSIX does: the resolver's own respelling of names (Windows
// leaves that to its file system), links, and a second file system at hand.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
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

TEST(Files, ALinkIsTheSameFileAsItsTarget) {
  ScopedTempDir dir;
  write_file(dir.file("index.htm"), "a");
  ASSERT_EQ(symlink("index.htm", dir.file("alias.htm").c_str()), 0);
  EXPECT_TRUE(platform::same_existing_file(dir.file("alias.htm"), dir.file("./index.htm")));
}

// /dev/shm is another file system than the scratch directory on most Linux
// machines: moving a file into place there has to copy, and the copy takes
// the target's place in one step, leaving nothing else behind.
TEST(Files, MoveAcrossFileSystemsCopiesAndReplacesInOneStep) {
  struct stat shm, tmp;
  ScopedTempDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  std::string source;
  platform::File made = platform::create_temporary_beside("/dev/shm/web.c", &source);
  ASSERT_TRUE(made.is_open());
  ASSERT_EQ(made.write("new", 3), 3u);
  write_file(dir.file("out.c"), "old");
  EXPECT_TRUE(made.move_to(dir.file("out.c")));
  EXPECT_EQ(read_file(dir.file("out.c")), "new");
  EXPECT_FALSE(testing_support::file_exists(source));
  EXPECT_EQ(testing_support::folder_names(dir.path()), std::vector<std::string>{"out.c"});
}

}  // namespace
