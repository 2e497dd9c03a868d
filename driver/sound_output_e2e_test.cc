// End-to-end: what reaches a build when real sites and real build machines
// meet wpack — runs at the same time, a link as the output, exit code 2 for a file left out, the letter case of new files,
// and the help and version that write nothing.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

using testing_support::read_file;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

namespace fs = std::filesystem;

RunResult wpack(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  return testing_support::run_wpack(args, dir.path());
}

// Two builds in one folder at the same time, each of its own files: neither
// output may hold a file of the other, and no temporary file stays behind.
TEST(SoundOutput, RunsAtTheSameTimeInOneFolderKeepToTheirOwnFiles) {
  ScopedTempDir dir;
  std::vector<std::string> a_files, b_files;
  std::string a_list, b_list;
  for (int i = 0; i < 12; ++i) {
    std::string a = "a" + std::to_string(i) + ".gif", b = "b" + std::to_string(i) + ".gif";
    write_file(dir.file(a), std::string(20000 + i, static_cast<char>(i)));
    write_file(dir.file(b), std::string(30000 + i, static_cast<char>(i + 100)));
    a_files.push_back(a);
    b_files.push_back(b);
    a_list += (i ? "," : "") + a;
    b_list += (i ? "," : "") + b;
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    RunResult ra, rb;
    std::thread other([&] { rb = wpack(dir, {b_list, "TO", "b.c", "NOPR"}); });
    ra = wpack(dir, {a_list, "TO", "a.c", "NOPR"});
    other.join();
    EXPECT_EQ(ra.exit_code, 0) << ra.err;
    EXPECT_EQ(rb.exit_code, 0) << rb.err;
    EXPECT_EQ(testing_support::web_names(read_file(dir.file("a.c"))), a_files);
    EXPECT_EQ(testing_support::web_names(read_file(dir.file("b.c"))), b_files);
  }
  EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
}

// Two and three builds writing one output at the same time: each exits 0,
// the output is at every moment the one before or the complete output of
// one run, never a mix, and at the end exactly one run's output.
TEST(SoundOutput, RunsAtTheSameTimeWritingOneOutputLeaveOneRunsOutput) {
  ScopedTempDir dir;
  const char kRuns[] = {'a', 'b', 'c'};
  std::vector<std::string> lists(3), expected(3);
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 40; ++i) {
      std::string name = std::string(1, kRuns[r]) + std::to_string(i) + (i % 2 ? ".htm" : ".gif");
      write_file(dir.file(name), std::string(20000 + 700 * i, static_cast<char>('A' + (i + r) % 26)));
      lists[r] += (i ? "," : "") + name;
    }
    ASSERT_EQ(wpack(dir, {lists[r], "TO", "out.c", "NOPR"}).exit_code, 0);
    expected[r] = read_file(dir.file("out.c"));
  }
  for (int runs : {2, 3}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(runs) + " runs, round " + std::to_string(round));
      write_file(dir.file("out.c"), "earlier");
      std::atomic<bool> done{false};
      std::vector<std::string> torn;
      std::thread reader([&] {
        while (!done) {
          // Read as a program that shares the file's removal: on Windows
          // one that does not keeps the output from being replaced.
          std::string seen;
          if (!testing_support::read_shared(dir.file("out.c"), &seen)) continue;
          if (seen != "earlier" && std::find(expected.begin(), expected.end(), seen) == expected.end()) {
            torn.push_back(seen.substr(0, 200));
          }
        }
      });
      std::vector<RunResult> results(runs);
      std::vector<std::thread> threads;
      for (int r = 0; r < runs; ++r) {
        threads.emplace_back([&, r] { results[r] = wpack(dir, {lists[r], "TO", "out.c", "NOPR"}); });
      }
      for (std::thread& t : threads) t.join();
      done = true;
      reader.join();
      for (const RunResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(torn, std::vector<std::string>{});
      std::string output = read_file(dir.file("out.c"));
      EXPECT_NE(std::find(expected.begin(), expected.begin() + runs, output), expected.begin() + runs);
    }
  }
  EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
}

TEST(SoundOutput, InputNamedLikeTheOldTemporaryFileIsKept) {
  ScopedTempDir dir;
  write_file(dir.file("__Cweb__.tmp"), "kept");
  write_file(dir.file("logo.gif"), "GIF");
  RunResult r = wpack(dir, {"__Cweb__.tmp,logo.gif", "TO", "web.c", "NOPR"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("__Cweb__.tmp")), "kept");
  EXPECT_EQ(testing_support::web_names(read_file(dir.file("web.c"))),
            (std::vector<std::string>{"__Cweb__.tmp", "logo.gif"}));
}

TEST(SoundOutput, LinkGivenAsTheOutputStaysALink) {
  ScopedTempDir dir;
  fs::create_directories(dir.file("real"));
  write_file(dir.file("real/site.c"), "old");
  std::error_code error;
  fs::create_symlink("real/site.c", dir.file("web.c"), error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  write_file(dir.file("index.htm"), "hi\n");
  RunResult r = wpack(dir, {"index.htm", "TO", "web.c", "NOPR"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("web.c")));
  EXPECT_EQ(testing_support::web_names(read_file(dir.file("real/site.c"))), std::vector<std::string>{"index.htm"});
  EXPECT_EQ(testing_support::folder_names(dir.file("real")), std::vector<std::string>{"site.c"});
}

// Every way a file is left out ends the run with 2, after the summary; a
// complete run ends with 0.
TEST(SoundOutput, FileLeftOutExitsWithTwo) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
    int code;
  };
  const Case cases[] = {
      {"every file in", {"index.htm,logo.gif", "TO", "web.c", "NOPR"}, "", 0},
      {"output folder missing", {"index.htm,logo.gif", "TO", "nodir/web.c", "NOPR"},
       "Cannot open output file: NODIR/WEB.C.\n\a", 2},
      {"output is a folder", {"index.htm,logo.gif", "TO", "folder.c", "NOPR"},
       "Cannot open output file: FOLDER.C.\n\a", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    write_file(dir.file("index.htm"), "hi\n");
    write_file(dir.file("logo.gif"), "GIF");
    fs::create_directories(dir.file("folder.c"));
    RunResult r = wpack(dir, c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE(r.out.find("WPACK COMPLETE."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A new file gets the letter case typed; an existing one keeps its name.
TEST(SoundOutput, NewFilesKeepTheLetterCaseTyped) {
  ScopedTempDir dir;
  write_file(dir.file("index.htm"), "hi\n");
  ASSERT_EQ(wpack(dir, {"index.htm", "TO", "web.c"}).exit_code, 0);
  EXPECT_EQ(testing_support::folder_names(dir.path()), (std::vector<std::string>{"index.htm", "web.WPL", "web.c"}));
  ASSERT_EQ(wpack(dir, {"index.htm", "TO", "Web.C"}).exit_code, 0);
  EXPECT_EQ(testing_support::folder_names(dir.path()), (std::vector<std::string>{"index.htm", "web.WPL", "web.c"}));
  ASSERT_EQ(wpack(dir, {"index.htm"}).exit_code, 0);
  EXPECT_EQ(testing_support::folder_names(dir.path()), (std::vector<std::string>{"index.WPL", "index.WPO", "index.htm",
                                                          "web.WPL", "web.c"}));
  // The typed name loses its trailing ":" as the scanned one does.
  ScopedTempDir other;
  write_file(other.file("index.htm"), "hi\n");
  ASSERT_EQ(wpack(other, {"index.htm", "TO", "web:"}).exit_code, 0);
  EXPECT_EQ(testing_support::folder_names(other.path()), (std::vector<std::string>{"index.htm", "web.WPL", "web.c"}));
}

TEST(SoundOutput, HelpAndVersionWriteNoFile) {
  for (const char* word : {"--help", "-h", "-?", "/?", "--version"}) {
    SCOPED_TRACE(word);
    ScopedTempDir dir;
    RunResult r = wpack(dir, {word});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    if (std::string(word) == "--version") {
      EXPECT_EQ(r.out, "wpack " WPACK_TEST_VERSION_TEXT "\n");
    } else {
      EXPECT_EQ(r.out.rfind("Usage: wpack ", 0), 0u) << r.out;
    }
    EXPECT_TRUE(testing_support::folder_names(dir.path()).empty());
  }
  // Anywhere else such a word is a file name, as before.
  ScopedTempDir dir;
  EXPECT_EQ(wpack(dir, {"--help", "NOPR"}).exit_code, 3);
}

}  // namespace
