// wpack-serve --check on C files that the real wpack wrote: what it prints
// and its exit codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/sha2.h"
#include "testing/test_support.h"

namespace {

using testing_support::RunResult;
using testing_support::ScopedTempDir;

// Runs the wpack-serve program itself with --check and compares its exit code, standard output and
// standard error with the expected text. A test passes its source files to convert, which writes
// them below site and lets wpack make web.c in the same scratch directory; check then runs there
// too, so the relative name web.c resolves. The tests pin three outcomes: 0 when nothing is wrong,
// 2 when the report holds a problem, and 1 when the file or the arguments cannot be used.
RunResult check(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all = {"--check"};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::run_program(WPACK_SERVE_BINARY, all, dir);
}

// Writes the files under `dir`/site and converts them into `dir`/web.c.
void convert(const ScopedTempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  // The sources must be on disk before wpack runs, since it is given the directory site and not a
  // list of files.
  for (const auto& f : files) testing_support::write_file(dir.file("site/" + f.first), f.second);
  RunResult run = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir.path());
  // ASSERT_EQ needs a function that returns void. A failure here ends this helper only; the test
  // that called it goes on.
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
}

// Written with LF line ends. wpack stores CR LF, so a digest over these bytes differs from one
// over the served bytes.
const std::string kScript = "document.body.className = 'ready';\nconsole.log('x');\n";

// Gives the value of an integrity attribute for exactly the bytes passed in; the caller decides
// whether those are the served or the built ones.
std::string sri(const std::string& bytes) {
  return "sha384-" + sha2::base64(sha2::digest(sha2::Algorithm::Sha384, bytes));
}

TEST(CheckProgram, APageThatWorksPassesWithItsSummary) {
  ScopedTempDir dir;
  // The digest has to cover the CR LF form, or the page below would be reported with an integrity
  // mismatch.
  std::string served_script = testing_support::crlf(kScript);
  // The font's name is relative to the style sheet, not to the page: css/ and ../fonts/a.woff2
  // give fonts/a.woff2.
  convert(dir, {{"index.html", "<!DOCTYPE html>\n<link rel=stylesheet href=css/app.css>\n"
                               "<script src=app.js integrity=\"" + sri(served_script) + "\"></script>\n"},
                {"css/app.css", "@font-face { src: url(../fonts/a.woff2) }\n"},
                {"fonts/a.woff2", "wOF2"},
                {"app.js", kScript}});
  RunResult run = check({"web.c"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Three files are followed (page, style sheet, script); the font is found but not read for
  // references. The three references are the link, the script and the url().
  EXPECT_EQ(run.out,
            "Checked 3 files: 3 references, 0 not answered, 0 integrity mismatches, "
            "0 loaded from outside the device; 0 files (0 bytes) nothing refers to\n");
  EXPECT_EQ(run.err, "");
}

// The script's hash was taken as built (LF); the device serves CR LF.
TEST(CheckProgram, APageThatWouldBreakFailsWithExitCode2) {
  ScopedTempDir dir;
  convert(dir, {{"index.html", "<!DOCTYPE html>\n<script src=app.js integrity=\"" + sri(kScript) +
                                   "\"></script>\n<img src=logo.svg>\n"
                                   "<script src=https://cdn.example/chart.js></script>\n"},
                {"app.js", kScript},
                {"unused.png", "PNG"}});
  RunResult run = check({"web.c"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  // The digest, the image and the outside script each give one line, in page order. unused.png is
  // 3 bytes long and not followed, hence 2 files.
  EXPECT_EQ(run.out,
            "index.html:2: the integrity of \"app.js\" does not match what the device serves"
            " (its line ends are CR LF on the device)\n"
            "index.html:3: no file answers \"logo.svg\"\n"
            "index.html:4: \"https://cdn.example/chart.js\" is loaded from outside the device\n"
            "not referred to: 3 unused.png\n"
            "Checked 2 files: 3 references, 1 not answered, 1 integrity mismatches, "
            "1 loaded from outside the device; 1 files (3 bytes) nothing refers to\n");

  // --allow-external takes the outside load, --dynamic the missing name.
  run = check({"--allow-external", "--dynamic", "cgi/**", "--dynamic=*.svg", "web.c"}, dir.path());
  // Still 2: the integrity mismatch of app.js remains, and neither option excuses it.
  EXPECT_EQ(run.exit_code, 2);
  // The LF matters in the text searched for: the last line also holds "outside the device", but
  // followed by a semicolon.
  EXPECT_EQ(run.out.find("outside the device\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("logo.svg"), std::string::npos) << run.out;
}

TEST(CheckProgram, ABudgetOverrunFailsAndFilesNothingRefersToDoNot) {
  ScopedTempDir dir;
  convert(dir, {{"index.html", "<p>x</p>\n"}, {"big.bin", std::string(1000, 'b')}});
  RunResult run = check({"--max-bytes", "2000", "web.c"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  // big.bin is listed, yet the exit code above is 0: a file nothing refers to is a remark, not a
  // problem.
  EXPECT_EQ(run.out,
            "not referred to: 1000 big.bin\n"
            "Checked 1 files: 0 references, 0 not answered, 0 integrity mismatches, "
            "0 loaded from outside the device; 1 files (1000 bytes) nothing refers to\n");
  run = check({"--max-bytes=1000", "web.c"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  // The page is 9 bytes as written and 10 as served with CR LF, so the sum is 1010. The files are
  // listed largest first.
  EXPECT_EQ(run.out,
            "not referred to: 1000 big.bin\n"
            "over the budget: 1010 bytes > 1000 bytes\n"
            "  1000 big.bin\n"
            "  10 index.html\n"
            "Checked 1 files: 0 references, 0 not answered, 0 integrity mismatches, "
            "0 loaded from outside the device; 1 files (1000 bytes) nothing refers to\n");
}

TEST(CheckProgram, EndsWithExitCode1WhenTheFileCannotBeChecked) {
  ScopedTempDir dir;
  testing_support::write_file(dir.file("hand.c"), "#include <stdio.h>\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"hand.c"}, "wpack-serve: hand.c: line 1: not a line wpack writes: \"#include <stdio.h>\" (not a file wpack wrote)\n"},
      {{"none.c"}, "wpack-serve: cannot open none.c\n"},
      {{}, "wpack-serve: no file given (wpack-serve --help shows the usage)\n"},
      {{"--max-bytes", "1k", "web.c"}, "wpack-serve: not a number of bytes: 1k (wpack-serve --help shows the usage)\n"},
      {{"--max-bytes", "1", "--max-bytes", "2", "web.c"},
       "wpack-serve: --max-bytes given twice (wpack-serve --help shows the usage)\n"},
      {{"--dynamic"}, "wpack-serve: --dynamic needs a value (wpack-serve --help shows the usage)\n"},
      {{"--port", "1", "web.c"},
       "wpack-serve: --check serves nothing: --port and --bind do not go with it (wpack-serve --help shows the usage)\n"},
      {{"--list", "web.c"}, "wpack-serve: --list and --check do not go together (wpack-serve --help shows the usage)\n"},
  };
  // No web.c exists in this directory, so the cases that name it also show that wrong arguments
  // are refused before the file is opened.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult run = check(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  RunResult run = testing_support::run_program(WPACK_SERVE_BINARY, {"--list", "--dynamic", "x", "web.c"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
