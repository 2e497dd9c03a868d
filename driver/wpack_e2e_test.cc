// End-to-end: the real wpack binary, run in a scratch directory with its
// arguments and standard input; console, exit code, generated file and
// listing compared exactly, with only the date and the program's path masked.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/worked_example.h"

using testing_support::crlf;
using testing_support::kIndexHtm;
using testing_support::kLogoGif;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

const std::string kVersion = WPACK_TEST_VERSION_TEXT;
const std::string kTitle = "WPACK FILE CONVERTER V" + kVersion;
const std::string kBanner = "\n" + kTitle + "\nCOPYRIGHT " WPACK_TEST_COPYRIGHT_TEXT "\n";

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A site in a scratch directory, with its own copy of wpack so that the path
// the listing echoes is short and known.
class Site {
 public:
  // `bin`: the folder, inside the site, that holds the program's copy.
  explicit Site(const std::string& bin = "bin") : bin_(bin) {
    std::filesystem::create_directories(std::filesystem::u8path(dir_.file(bin_)));
    std::filesystem::copy_file(testing_support::wpack_binary(), std::filesystem::u8path(binary()));
    write_file(file("index.htm"), kIndexHtm);
    write_file(file("logo.gif"), kLogoGif);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string binary() const {
    return dir_.file(bin_ + "/" + testing_support::executable_name("wpack"));
  }
  // The program's path as the listing echoes it.
  std::string program() const { return upper(testing_support::native_path(binary())); }
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    return testing_support::run_program(binary(), args, dir_.path(), input);
  }
  bool exists(const std::string& name) const { return testing_support::file_exists(file(name)); }
  // A listing with its date and time masked.
  std::string listing(const std::string& name) const {
    return testing_support::mask_date_times(read_file(file(name)), "DATE");
  }

 private:
  ScopedTempDir dir_;
  std::string bin_;
};

std::string page_one_header() {
  return kTitle + std::string(120 - kTitle.size() - 32, ' ') + "DATE  PAGE 1\r\n\r\n\r\n";
}

std::string invoked_by(const std::string& echo) {
  return page_one_header() + kTitle + ", INVOKED BY:\r\n" + echo + "\r\n\r\n";
}

std::string summary(int files, int bytes) {
  return "\n\nWPACK COMPLETE. " + std::to_string(files) + " FILES WITH " + std::to_string(bytes) +
         " BYTES CONVERTED\n";
}

std::string generated(const std::string& name) {
  std::string text = read_file(WPACK_SOURCE_DIR "/driver/testdata/two_files_c.golden");
  text = replace_all(text, "@VERSION@", kVersion);
  text = replace_all(text, "@COPYRIGHT@", WPACK_TEST_COPYRIGHT_TEXT);
  return replace_all(text, "@NAME@", name);
}

const char kTwoFileListingTail[] =
    "\nINPUT FILES:\n  INDEX.HTM (16 BYTES)\n  LOGO.GIF (17 BYTES)\n\n\n"
    "\n\nWPACK COMPLETE. 2 FILES WITH 33 BYTES CONVERTED\n";

// The two files by each way of giving the command: the console, the
// generated file and the listing compared whole. New files keep the letter
// case typed; the header and the listing show the names as read.
TEST(EndToEnd, TwoFilesByEachWayOfGivingTheCommand) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string typed;     // lines typed at the ">>" prompt
    std::string console;   // what the console shows between the banner and the summary
    const char* name;      // the generated file's Name line
    std::string echo;      // the command as the listing echoes it, behind the program's path
  } cases[] = {
      {"command file with comments and a continuation", {"@web.cmd"}, "",
       "@web.cmd ; web files\nindex.htm, // start page\nlogo.gif &\nTO web.c\n\n", "WEB.C",
       " INDEX.HTM, LOGO.GIF TO WEB.C"},
      {"continuation line typed at the prompt", {"index.htm,", "logo.gif", "&"}, "TO web.c\n",
       "index.htm, logo.gif & >>", "WEB.C", " INDEX.HTM, LOGO.GIF TO WEB.C"},
      {"default extension", {"index.htm,logo.gif", "TO", "web"}, "",
       "index.htm,logo.gif TO web ", "WEB.c", " INDEX.HTM, LOGO.GIF TO WEB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    write_file(site.file("web.cmd"),
               "; web files\r\nindex.htm, // start page\r\nlogo.gif &\r\nTO web.c\r\n");
    RunResult r = site.run(c.args, c.typed);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + c.console + summary(2, 33));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(site.file("web.c")), generated(c.name));
    EXPECT_EQ(site.listing("web.WPL"),
              invoked_by(site.program() + c.echo) + crlf(kTwoFileListingTail));
  }
}

TEST(EndToEnd, CommandErrorShowsPositionAndTheEndOfTheEcho) {
  Site site;
  RunResult r = site.run({"index.htm", "PW(500)"});
  std::string echo = site.program() + " INDEX.HTM PW (500)";
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, kBanner + "index.htm PW(500) " +
                       "\n*** ERROR F227: PARAMETER OUT OF RANGE\n    POS: 17\n    " +
                       echo.substr(echo.size() > 70 ? echo.size() - 70 : 0));
  EXPECT_FALSE(site.exists("INDEX.WPL"));
  EXPECT_FALSE(site.exists("INDEX.WPO"));
}

TEST(EndToEnd, CommandErrorRemovesAnEarlierOutput) {
  Site site;
  write_file(site.file("WEB.C"), "left by an earlier run");
  RunResult r = site.run({"index.htm", "TO", "web.c", "NOPR", "FOO"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.out.find("\n*** ERROR F204: INVALID KEYWORD\n    POS: 29\n"), std::string::npos);
  EXPECT_FALSE(site.exists("WEB.C"));
  EXPECT_EQ(read_file(site.file("index.htm")), kIndexHtm);
}

TEST(EndToEnd, MissingInputFileIsReportedInTheListingToo) {
  Site site;
  RunResult r = site.run({"index.htm,missing.htm"});
  const std::string report =
      "\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"
      "    EXCEPTION 0021H: PATH OR FILE NOT FOUND\n"
      "    FILE: MISSING.HTM\n";
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, kBanner + "index.htm,missing.htm " + report);
  EXPECT_EQ(site.listing("index.WPL"),
            invoked_by(site.program() + " INDEX.HTM, MISSING.HTM") + crlf(report));
  EXPECT_FALSE(site.exists("INDEX.WPO"));
}

TEST(EndToEnd, ListingThatCannotBeCreated) {
  Site site;
  RunResult r = site.run({"index.htm", "PR(nodir/x.lst)"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, kBanner + "index.htm PR(nodir/x.lst) " +
                       "\n*** ERROR F212: I/O ERROR ON LISTING FILE:\n"
                       "    EXCEPTION 0029H: ACCESS TO FILE DENIED\n"
                       "    FILE: nodir/x.lst\n");
  EXPECT_FALSE(site.exists("INDEX.WPO"));
}

TEST(EndToEnd, OutputNamingAnInputIsRefusedAndTheInputKept) {
  struct Case {
    std::vector<std::string> args;
    const char* file_line;
  } cases[] = {
      {{"index.htm", "TO", "index.htm"}, "INDEX.HTM"},
      // Another spelling of the same file is the same file.
      {{"index.htm", "TO", "'index.htm'"}, "INDEX.HTM"},
      {{"logo.gif,index.htm", "PR(Index.Htm)"}, "INDEX.HTM"},
  };
  for (const Case& c : cases) {
    Site site;
    RunResult r = site.run(c.args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.out.find(std::string("\n*** ERROR F209: FILE USED IN CONFLICTING CONTEXTS\n"
                                     "    FILE: ") + c.file_line + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(site.file("index.htm")), kIndexHtm);
  }
}

// A listing that would be written over the output (or the output over it)
// stops the run before any file is made; a run that writes no listing file
// has no such conflict.
TEST(EndToEnd, ListingNamingTheOutputIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* file_line;  // nullptr: the run goes through
  } cases[] = {
      {{"index.htm", "TO", "out", "PR(OUT.c)"}, "OUT.c"},
      {{"index.htm,logo.gif", "TO", "out", "PR(out.C)"}, "out.C"},
      {{"index.htm", "TO", "out.wpl"}, "OUT.WPL"},  // the listing's own default name
      // Another name of one existing file.
      {{"index.htm", "TO", "out.c", "PR(link.c)"}, "link.c"},
      {{"index.htm", "TO", "out.wpl", "NOPR"}, nullptr},
      {{"index.htm", "TO", "out", "PR(:CO:)"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Site site;
    bool linked = c.args.back() == "PR(link.c)";
    if (linked) {
      write_file(site.file("OUT.c"), "earlier");
      std::error_code error;
      std::filesystem::create_hard_link(site.file("OUT.c"), site.file("link.c"), error);
      ASSERT_FALSE(error) << error.message();
    }
    RunResult r = site.run(c.args);
    if (!c.file_line) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.exit_code, 3);
    size_t report = r.out.find("\n*** ERROR");
    ASSERT_NE(report, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(report),
              std::string("\n*** ERROR F209: FILE USED IN CONFLICTING CONTEXTS\n    FILE: ") +
                  c.file_line + "\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(site.file("")))
      left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The earlier output is removed like on any stop; its other name stays.
    std::vector<std::string> expected = {"bin", "index.htm", "logo.gif"};
    if (linked) expected.insert(expected.begin() + 2, "link.c");
    EXPECT_EQ(left, expected);
    if (linked) {
      EXPECT_EQ(read_file(site.file("link.c")), "earlier");
    }
  }
}

TEST(EndToEnd, NoprintWritesNoListing) {
  Site site;
  RunResult r = site.run({"index.htm", "NOPR"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "index.htm NOPR " + summary(1, 16));
  EXPECT_FALSE(site.exists("index.WPL"));
  EXPECT_TRUE(site.exists("index.WPO"));
}

TEST(EndToEnd, ListingOnTheConsole) {
  Site site;
  RunResult r = site.run({"index.htm", "ROOT", ".", "PR(:CO:)"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "index.htm ROOT . PR(:CO:) " +
                       "\nINPUT FILES:\n  INDEX.HTM (16 BYTES)\n\n\nROOT:\n  . \n\n" +
                       summary(1, 16));
  EXPECT_TRUE(site.exists("index.WPO"));
  EXPECT_FALSE(site.exists("CON"));
}

// Names are UTF-8 on every system, as arguments and in a command file (what
// current editors save), and the generated file holds them as UTF-8.
TEST(EndToEnd, NamesOutsideTheAnsiCodePage) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac.htm";  // 日本.htm
  const std::string cafe = "caf\xc3\xa9.htm";                    // café.htm
  Site site;
  write_file(site.file(nihon), "x");
  write_file(site.file(cafe), "y");
  write_file(site.file("web.cmd"), cafe + " TO out1.c\r\n");

  RunResult r = site.run({nihon, "TO", "out0.c"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, kBanner + nihon + " TO out0.c " + summary(1, 1));
  EXPECT_NE(read_file(site.file("out0.c")).find("   { \"" + nihon + "\", "), std::string::npos);

  r = site.run({"@web.cmd"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(read_file(site.file("out1.c")).find("   { \"" + cafe + "\", "), std::string::npos);
  EXPECT_NE(site.listing("out1.WPL").find("\r\n  CAF\xc3\xa9.HTM (1 BYTES)\r\n"), std::string::npos);
}

// The program finds its own version resource from a folder of any name: the
// banner, line 2 of the generated file and the listing's header keep it.
TEST(EndToEnd, ProgramInAFolderNamedOutsideTheAnsiCodePage) {
  Site site("\xe6\x97\xa5\xe6\x9c\xac-bin");  // 日本-bin
  RunResult r = site.run({"index.htm", "TO", "web.c"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, kBanner.size()), kBanner);
  EXPECT_NE(read_file(site.file("web.c")).find(" *      Generated by " + kTitle + "\r\n"),
            std::string::npos);
  EXPECT_EQ(site.listing("web.WPL").substr(0, page_one_header().size()), page_one_header());
  EXPECT_NE(site.listing("web.WPL").find(site.program() + " INDEX.HTM TO WEB.C\r\n"),
            std::string::npos);
}

}  // namespace
