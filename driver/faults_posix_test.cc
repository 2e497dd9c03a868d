// Faults injected into real runs, without root: a full disk through the
// file size limit (writes past it fail with EFBIG), and a folder the run may
// not write in. Whatever fails, the output is the one before the failing
// file (or none), no temporary file stays behind, and the exit code is 2 or
// 3, never 0.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

using testing_support::read_file;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

namespace fs = std::filesystem;

// Runs wpack in `dir` with files limited to `limit_kib` KiB; the signal a
// write past the limit raises is ignored, so the write fails instead.
RunResult run_limited(const ScopedTempDir& dir, unsigned limit_kib, const std::string& args) {
  std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(limit_kib) + "; exec '" +
                       testing_support::wpack_binary() + "' " + args;
  return testing_support::run_program("/bin/bash", {"-c", script}, dir.path());
}

using testing_support::temporary_files;

// A site of two small files and one that does not fit under the limit.
void make_site(const ScopedTempDir& dir) {
  write_file(dir.file("index.htm"), "<p>small</p>\n");
  write_file(dir.file("logo.gif"), std::string(300, 'g'));
  write_file(dir.file("big.gif"), std::string(200 << 10, 'b'));
  for (int i = 1; i <= 9; ++i) write_file(dir.file("p" + std::to_string(i) + ".htm"), "<p>page</p>\n");
}

TEST(Faults, FullDiskLeavesTheOutputAsItWasBeforeTheFailingFile) {
  struct Case {
    const char* what;
    const char* files;
    const char* kept_from;  // the run whose output must stand; "" none
  };
  const Case cases[] = {
      {"at the first file, over an earlier output", "big.gif,index.htm", "index.htm"},
      {"at a further file", "index.htm,logo.gif,big.gif", "index.htm,logo.gif"},
      {"at the tenth file, which writes the output anew", "p1.htm,p2.htm,p3.htm,p4.htm,p5.htm,"
       "p6.htm,p7.htm,p8.htm,p9.htm,big.gif", "p1.htm,p2.htm,p3.htm,p4.htm,p5.htm,p6.htm,p7.htm,"
       "p8.htm,p9.htm"},
      {"at the eleventh file, after the output was written anew", "p1.htm,p2.htm,p3.htm,p4.htm,"
       "p5.htm,p6.htm,p7.htm,p8.htm,p9.htm,index.htm,big.gif", "p1.htm,p2.htm,p3.htm,p4.htm,"
       "p5.htm,p6.htm,p7.htm,p8.htm,p9.htm,index.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    make_site(dir);
    ASSERT_EQ(testing_support::run_wpack({c.kept_from, "TO", "expected.c", "NOPR"}, dir.path())
                  .exit_code,
              0);
    std::string expected = read_file(dir.file("expected.c"));
    // An earlier run's output is there; the failing run must not harm it.
    ASSERT_EQ(testing_support::run_wpack({c.kept_from, "TO", "web.c", "NOPR"}, dir.path())
                  .exit_code,
              0);
    RunResult r = run_limited(dir, 64, std::string(c.files) + " TO web.c NOPR");
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    std::string output = read_file(dir.file("web.c"));
    // The header's Name line differs between the two names; the rest not.
    size_t name = expected.find("Name:    EXPECTED.C");
    ASSERT_NE(name, std::string::npos);
    expected.replace(name, 19, "Name:    WEB.C");
    EXPECT_EQ(output, expected);
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

TEST(Faults, FullDiskWithoutAnEarlierOutputLeavesNone) {
  ScopedTempDir dir;
  make_site(dir);
  RunResult r = run_limited(dir, 64, "big.gif TO web.c NOPR");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Cannot open output file: WEB.C.\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("web.c")));
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

// The listing fills the disk, in its middle or only with its last block: a
// fatal stop before the output is put in place, which removes the output
// (an earlier run's too) as every fatal stop does, says nothing of COMPLETE
// and leaves no temporary file.
TEST(Faults, FullDiskAtTheListingStopsTheRun) {
  ScopedTempDir dir;
  std::string names;
  for (int i = 0; i < 80; ++i) {
    std::string name = "page_with_a_long_name_" + std::to_string(i) + ".htm";
    write_file(dir.file(name), "x");
    names += (i ? "," : "") + name;
  }
  write_file(dir.file("index.htm"), "<p>small</p>\n");
  const struct {
    const char* what;
    std::string args;
    unsigned limit_kib;
  } cases[] = {
      {"in the middle", names + " TO web.c", 1},
      {"at the last block", "index.htm TO web.c \"PR(/dev/full)\"", 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(testing_support::run_wpack({"index.htm", "TO", "web.c", "NOPR"}, dir.path()).exit_code, 0);
    RunResult r = run_limited(dir, c.limit_kib, c.args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.out.find("*** ERROR F212"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("COMPLETE"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.file("web.c")));
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// An output folder the run may not write in: no temporary file can be made
// beside the output, so no file gets in, and the output stands as it was.
// Run as an ordinary user: root may write anywhere.
TEST(Faults, UnwritableOutputFolderKeepsTheOutput) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (geteuid() != 0 || !fs::exists(setpriv)) GTEST_SKIP() << "needs root and setpriv";
  ScopedTempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  make_site(dir);
  fs::create_directories(dir.file("out"));
  write_file(dir.file("out/web.c"), "earlier output");
  fs::permissions(dir.file("out/web.c"), fs::perms::all);
  for (const char* f : {"index.htm", "logo.gif"}) fs::permissions(dir.file(f), fs::perms::all);
  fs::permissions(dir.file("out"), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  RunResult r = testing_support::run_program(
      setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", testing_support::wpack_binary(),
                "index.htm,logo.gif", "TO", "out/web.c", "NOPR"},
      dir.path());
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  // The first notice ends the echoed command's open line.
  EXPECT_EQ(r.err, "\nCannot open output file: OUT/WEB.C.\n\aCannot open output file: OUT/WEB.C.\n\a");
  EXPECT_EQ(read_file(dir.file("out/web.c")), "earlier output");
  EXPECT_EQ(temporary_files(dir.file("out")), std::vector<std::string>{});
}

// The temporary file goes beside the output, so the working folder may be
// read-only. Run as an ordinary user: root may write anywhere.
TEST(Faults, ReadOnlyWorkingFolderWithAWritableOutputFolder) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (!testing_support::running_as_root() || !fs::exists(setpriv)) GTEST_SKIP() << "needs root and setpriv";
  ScopedTempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directories(dir.file("site"));
  fs::create_directories(dir.file("out"));
  write_file(dir.file("site/index.htm"), "<p>hi</p>\n");
  write_file(dir.file("site/logo.gif"), "GIF89a");
  fs::permissions(dir.file("site"), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  fs::permissions(dir.file("out"), fs::perms::all);
  for (const char* f : {"site/index.htm", "site/logo.gif"}) {
    fs::permissions(dir.file(f), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  }
  RunResult r = testing_support::run_program(
      setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", testing_support::wpack_binary(),
                "index.htm,logo.gif", "TO", dir.file("out/web.c"), "NOPR"},
      dir.file("site"));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(testing_support::web_names(read_file(dir.file("out/web.c"))),
            (std::vector<std::string>{"index.htm", "logo.gif"}));
  EXPECT_EQ(testing_support::folder_names(dir.file("out")), std::vector<std::string>{"web.c"});
  EXPECT_EQ(testing_support::folder_names(dir.file("site")), (std::vector<std::string>{"index.htm", "logo.gif"}));
}

}  // namespace
