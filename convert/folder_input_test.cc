#include "convert/folder_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/input_files.h"
#include "run/settings.h"
#include "testing/command_helpers.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::catch_end;
using testing_support::Ended;
using testing_support::ScopedTempDir;
using testing_support::write_file;
using Names = std::vector<std::string>;

// A small site with everything a walk must get right, in a scratch folder
// that is also the current folder:
//
//   site/index.html, b.htm, a/y.htm, a/deep/z.gif, a-b/x.css
//   site/.git/config, site/a/.hidden.htm         hidden: left out
//   site/__Cweb__4fX2aa.tmp                       a temporary file: left out
//   site/link.htm -> index.html                   a link to a file: followed
//   site/linkdir -> a, site/broken -> nowhere     left out
//   site/web.c, site/WEB.WPL, site/SITE.WPO       outputs and a listing of runs
//   extra.htm, empty/ (no file), hidden_only/ (.x and a temporary file)
class FolderInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    for (const char* name :
         {"site/index.html", "site/b.htm", "site/a/y.htm", "site/a/deep/z.gif", "site/a-b/x.css",
          "site/.git/config", "site/a/.hidden.htm", "site/__Cweb__4fX2aa.tmp", "site/web.c",
          "site/WEB.WPL", "site/SITE.WPO", "extra.htm", "hidden_only/.x",
          "hidden_only/__Cweb__.tmp"}) {
      write_file(name, std::string("bytes of ") + name);
    }
    fs::create_directory("empty");
    std::error_code no_links;
    fs::create_symlink("index.html", "site/link.htm", no_links);
    if (no_links) {
      // A system without links (the Windows build's runtime): a copy stands
      // for the link to a file, and the links that are left out are absent.
      fs::copy_file("site/index.html", "site/link.htm");
    } else {
      fs::create_directory_symlink("a", "site/linkdir");
      fs::create_symlink("nowhere", "site/broken");
    }
    cmdline_test::reset_all();
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    cmdline_test::reset_all();
  }

  // The whole command-line phase on `args`, run from `cwd` (relative).
  Ended build(const std::vector<std::string>& args, const std::string& cwd = ".") {
    fs::current_path(dir_.path() + "/" + cwd);
    Ended end = cmdline_test::read_command_of(args);
    fs::current_path(dir_.path());
    return end;
  }

  // Every input as "record name | path it is opened by | web name".
  static Names inputs() {
    Names rows;
    uint32_t k = 0;
    for (InputFile* f = InputFileList.head; f; f = f->link, ++k) {
      rows.push_back(std::string(f->name) + " | " + input_path(k) + " | " + WebNameTable[k].text);
    }
    EXPECT_EQ(WebNameTable.size(), k);
    return rows;
  }

  ScopedTempDir dir_;
  fs::path saved_cwd_;
};

TEST_F(FolderInputTest, WalkFindsRegularFilesInByteOrderOfTheirPaths) {
  FolderFiles found = find_folder_files("site");
  EXPECT_TRUE(found.complete);
  // "WEB.WPL" before the lower-case names; "a-b/x.css" before "a/..." as
  // "-" comes before "/".
  EXPECT_EQ(found.paths, (Names{"SITE.WPO", "WEB.WPL", "a-b/x.css", "a/deep/z.gif", "a/y.htm",
                                "b.htm", "index.html", "link.htm", "web.c"}));
}

TEST_F(FolderInputTest, FolderTakesItsFilesPlaceInTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    Names inputs;
    std::string output;
    std::string listing;
  } cases[] = {
      // The run's own output and listing are left out, even by another spelling.
      {{"site", "TO", "site/web.c"},
       ".",
       {"SITE/SITE.WPO | site/SITE.WPO | SITE.WPO", "SITE/a-b/x.css | site/a-b/x.css | a-b/x.css",
        "SITE/a/deep/z.gif | site/a/deep/z.gif | a/deep/z.gif",
        "SITE/a/y.htm | site/a/y.htm | a/y.htm", "SITE/b.htm | site/b.htm | b.htm",
        "SITE/index.html | site/index.html | index.html",
        "SITE/link.htm | site/link.htm | link.htm"},
       "SITE/WEB.C",
       "SITE/WEB.WPL"},
      // Files and folders mix; the folder's last component names the defaults;
      // web.c and WEB.WPL of another run are ordinary files here.
      {{"site/a/,extra.htm"},
       ".",
       {"SITE/A/deep/z.gif | site/a/deep/z.gif | deep/z.gif", "SITE/A/y.htm | site/a/y.htm | y.htm",
        "EXTRA.HTM | extra.htm | extra.htm"},
       "A.WPO",
       "A.WPL"},
      {{"extra.htm,site/a"},
       ".",
       {"EXTRA.HTM | extra.htm | extra.htm", "SITE/A/deep/z.gif | site/a/deep/z.gif | deep/z.gif",
        "SITE/A/y.htm | site/a/y.htm | y.htm"},
       "EXTRA.WPO",
       "EXTRA.WPL"},
      // ROOT goes in front of the folder, and of the default names.
      {{"a", "ROOT", "site"},
       ".",
       {"A/deep/z.gif | site/a/deep/z.gif | deep/z.gif", "A/y.htm | site/a/y.htm | y.htm"},
       "site/A.WPO",
       "site/A.WPL"},
      // "." is named after the current folder, and its output is left out
      // again; the listing of another run is an input.
      {{"."},
       "site",
       {"./WEB.WPL | ./WEB.WPL | WEB.WPL", "./a-b/x.css | ./a-b/x.css | a-b/x.css",
        "./a/deep/z.gif | ./a/deep/z.gif | a/deep/z.gif", "./a/y.htm | ./a/y.htm | a/y.htm",
        "./b.htm | ./b.htm | b.htm", "./index.html | ./index.html | index.html",
        "./link.htm | ./link.htm | link.htm", "./web.c | ./web.c | web.c"},
       "SITE.WPO",
       "SITE.WPL"},
      {{"..", "TO", "../out.c"},
       "site/a",
       {"../SITE.WPO | ../SITE.WPO | SITE.WPO", "../WEB.WPL | ../WEB.WPL | WEB.WPL",
        "../a-b/x.css | ../a-b/x.css | a-b/x.css",
        "../a/deep/z.gif | ../a/deep/z.gif | a/deep/z.gif", "../a/y.htm | ../a/y.htm | a/y.htm",
        "../b.htm | ../b.htm | b.htm", "../index.html | ../index.html | index.html",
        "../link.htm | ../link.htm | link.htm", "../web.c | ../web.c | web.c"},
       "../OUT.C",
       "../OUT.WPL"},
      // PRINT(...) keeps its listing; the output still follows the folder.
      {{"site/a", "PRINT(site/a/y.htm)"},
       ".",
       {"SITE/A/deep/z.gif | site/a/deep/z.gif | deep/z.gif"},
       "A.WPO",
       "site/a/y.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " from " + c.cwd);
    Ended end = build(c.args, c.cwd);
    ASSERT_FALSE(end.ended) << end.out;
    EXPECT_EQ(inputs(), c.inputs);
    EXPECT_EQ(Settings.output.shown, c.output);
    EXPECT_EQ(Settings.listing.shown, c.listing);
  }
}

// The run's own output is known by which file it is, however it is named:
// by an absolute path, or as the file a link in the folder leads to.
TEST_F(FolderInputTest, OutputNamedByAnotherPathIsLeftOutAsTheSameFile) {
  std::string absolute = (fs::current_path() / "site" / "index.html").string();
  Ended end = build({"site", "TO", absolute});
  ASSERT_FALSE(end.ended) << end.out;
  Names found = inputs();
  for (const std::string& row : found) {
    EXPECT_EQ(row.find("index.html"), std::string::npos) << row;
    // Where links exist, link.htm is the output too; a copy is a file of its own.
    if (!testing_support::kWindows) {
      EXPECT_EQ(row.find("link.htm"), std::string::npos) << row;
    }
  }
  EXPECT_EQ(found.size(), testing_support::kWindows ? 8u : 7u);
}

// Paths below a folder may be longer than any typed name: nothing is cut
// but the web name, and the file loads by its whole path.
TEST_F(FolderInputTest, LongPathBelowAFolderOpensTheRightFile) {
  std::string relative;
  for (int i = 0; i < 5; ++i) relative += std::string(60, static_cast<char>('a' + i)) + "/";
  relative += "page.htm";
  write_file("deep/" + relative, "1234");
  Ended end = build({"deep"});
  ASSERT_FALSE(end.ended) << end.out;
  EXPECT_EQ(std::string(InputFileList.head->name), "DEEP/" + relative);
  EXPECT_EQ(input_path(0), "deep/" + relative);
  EXPECT_EQ(std::string(WebNameTable[0].text), relative.substr(0, 255));
  EXPECT_TRUE(found_in_folder(0));
  end = catch_end([] { load_input_files(); });
  ASSERT_FALSE(end.ended) << end.out;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(InputFileList.head->contents), 4), "1234");
}

TEST_F(FolderInputTest, FolderWithoutFilesIsError210NamingIt) {
  const std::string not_found =
      "\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"
      "    EXCEPTION 0021H: PATH OR FILE NOT FOUND\n"
      "    FILE: ";
  struct Case {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"extra.htm,empty"}, "EMPTY"},
      {{"hidden_only/"}, "HIDDEN_ONLY/"},
      // Its one file is the run's own output.
      {{"site/a/deep", "TO", "site/a/deep/z.gif"}, "SITE/A/DEEP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The command stands; the folder is reported where a missing file would
    // be, at loading.
    Ended end = build(c.args);
    ASSERT_FALSE(end.ended) << end.out;
    end = catch_end([] { load_input_files(); });
    EXPECT_EQ(end.code, 3);
    EXPECT_EQ(end.out.substr(end.out.find("\n*** ERROR")), not_found + c.file + "\n");
  }
}

// A folder below that cannot be read ends the run before anything is
// written. Root reads every folder, so the check runs in a child process
// that first gives up root.
TEST_F(FolderInputTest, UnreadableFolderBelowIsError210NamingIt) {
  if (testing_support::kWindows) GTEST_SKIP() << "a folder's permissions do not stop reading";
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions("site/a/deep", fs::perms::none);
  EXPECT_EXIT(
      {
        if (!testing_support::give_up_root()) std::_Exit(1);
        Ended end = build({"site", "TO", "web.c"});
        std::fputs(end.out.c_str(), stderr);
        std::_Exit(end.code);
      },
      ::testing::ExitedWithCode(3),
      "\\*\\*\\* ERROR F210: I/O ERROR ON INPUT FILE:\n"
      "    EXCEPTION 0029H: ACCESS TO FILE DENIED\n"
      "    FILE: SITE/a/deep\n$");
  fs::permissions("site/a/deep", fs::perms::owner_all);
  EXPECT_FALSE(testing_support::file_exists("WEB.C"));
  EXPECT_FALSE(testing_support::file_exists("WEB.WPL"));
}

}  // namespace
