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
// machines: replacing has to copy, and must not harm the target on the way.
TEST(Files, ReplaceAcrossFileSystemsCopiesAndNeverEmptiesTheTarget) {
  struct stat shm, tmp;
  ScopedTempDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  std::string source = "/dev/shm/wpack-replace-" + std::to_string(getpid());
  write_file(dir.file("out.c"), "old");
  EXPECT_FALSE(platform::replace_file(source, dir.file("out.c")));  // no source
  EXPECT_EQ(read_file(dir.file("out.c")), "old");
  write_file(source, "new");
  EXPECT_TRUE(platform::replace_file(source, dir.file("out.c")));
  EXPECT_EQ(read_file(dir.file("out.c")), "new");
  EXPECT_FALSE(testing_support::file_exists(source));
}

}  // namespace
