// End-to-end: a site folder given as the one input, converted by the real
// wpack binary and compiled against the stand-in configuration header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_wpack;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::write_file;

// The rows of the table in a generated file, one line each.
std::vector<std::string> table_rows(const std::string& generated) {
  std::vector<std::string> rows;
  for (size_t at = generated.find("   { \""); at != std::string::npos;
       at = generated.find("   { \"", at + 1)) {
    rows.push_back(generated.substr(at, generated.find("\r\n", at) - at));
  }
  return rows;
}

// The INPUT FILES section of a listing.
std::string input_section(const std::string& listing) {
  size_t at = listing.find("INPUT FILES:");
  return at == std::string::npos ? "" : listing.substr(at, listing.find("\r\n\r\n", at) - at);
}

TEST(FolderEndToEnd, SiteFolderConvertsCompilesAndConvertsAgainTheSame) {
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
  ScopedTempDir dir;
  std::string bytes256;
  for (int b = 0; b < 256; ++b) bytes256 += static_cast<char>(b);
  struct Fixture {
    const char* path;  // below the site folder; also the web name
    char kind;         // 't' text, 'b' binary
    const char* array;
    std::string bytes;
  };
  const std::string index = "<html>\r\n<b>\"Hi\"</b>\n</html>\r\n";
  const Fixture files[] = {
      {"css/style.css", 't', "css_style_css", "body { color: \"red\"; }\n"},
      {"docs/guide/intro.html", 't', "docs_guide_intro_html", "<p>a\\b</p>\r\n<p>two</p>"},
      {"img/logo.gif", 'b', "img_logo_gif", bytes256},
      {"index.htm", 't', "index_htm", index},
      {"js/app.js", 't', "js_app_js", "var a = 1;\r\n"},
      {"latest.htm", 't', "latest_htm", index},  // a link to index.htm
      {"notes.txt", 'b', "notes_txt", "plain\r\n"},
  };
  for (const Fixture& f : files) {
    if (std::string(f.path) != "latest.htm") write_file(dir.file("site/") + f.path, f.bytes);
  }
  fs::create_symlink("index.htm", dir.file("site/latest.htm"));
  write_file(dir.file("site/.well-known/security.txt"), "hidden");
  write_file(dir.file("site/.htaccess"), "hidden");

  RunResult first = run_wpack({"site", "TO", "site/web.c"}, dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  size_t total = 0;
  std::string listed = "INPUT FILES:\r\n";
  for (const Fixture& f : files) {
    total += f.bytes.size();
    listed +=
        "  SITE/" + std::string(f.path) + " (" + std::to_string(f.bytes.size()) + " BYTES)\r\n";
  }
  EXPECT_NE(first.out.find("COMPLETE. 7 FILES WITH " + std::to_string(total) + " BYTES"),
            std::string::npos)
      << first.out;
  // The names wpack gave its files, whatever their letter case.
  const std::string output = platform::resolve_path(dir.file("site/web.c"));
  const std::string listing = platform::resolve_path(dir.file("site/web.wpl"));
  const std::string generated = read_file(output);
  EXPECT_EQ(input_section(read_file(listing)) + "\r\n", listed);

  // Every array and every row, checked by a C client of the generated file.
  std::string sizes = "#include \"" + fs::path(output).filename().string() +
                      "\"\nconst unsigned long ArraySizes[] = {\n";
  std::string arguments;
  for (const Fixture& f : files) {
    sizes += "  sizeof " + std::string(f.array) + ",\n";
    arguments += std::string(" ") + f.kind + ":" + f.path;
  }
  write_file(dir.file("site/sizes.c"), sizes + "};\n");
  const std::string client = std::string(WPACK_SOURCE_DIR) + "/convert/testdata/client";
  const std::string site = dir.file("site");
  // The configuration header wpack installs for host builds.
  const std::string header = std::string(WPACK_SOURCE_DIR) + "/cmake/host";
  std::string compile = "cd " + site + " && cc -std=c99 -Wall -Wextra -Werror -I" + header +
                        " sizes.c " + client + "/checker.c -o " + dir.file("checker") + " >" +
                        dir.file("compile.txt") + " 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << read_file(dir.file("compile.txt"));
  fs::remove(dir.file("site/sizes.c"));
  std::string check = "cd " + site + " && " + dir.file("checker") + arguments + " >" +
                      dir.file("check.txt") + " 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << read_file(dir.file("check.txt"));

  // The output and listing now lie in the folder: a second run leaves them out.
  RunResult second = run_wpack({"site", "TO", "site/web.c"}, dir.path());
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(read_file(output), generated);
}

// A file found in a folder is named by its path below the folder, cut at 29
// characters; the output's prefix is not dropped from it as from a typed name.
TEST(FolderEndToEnd, WebNamesAreRelativePathsWithoutTheOutputPrefix) {
  ScopedTempDir dir;
  write_file(dir.file("pub/SITE/page.htm"), "a");
  write_file(dir.file("pub/folder_of_twenty_nine_letters/x.htm"), "b");
  fs::create_directory(dir.file("site"));
  RunResult r = run_wpack({"pub", "TO", "site\\web.c"}, dir.path());
  // The cut name cannot be served by its own name.
  ASSERT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_EQ(table_rows(read_file(platform::resolve_path(dir.file("site/web.c")))),
            (std::vector<std::string>{
                "   { \"SITE/page.htm\", &SITE_page_htm, 1 },",
                "   { \"folder_of_twenty_nine_letters\", &folder_of_twenty_nine_letters, 1 },"}));
}

// A folder without a file is reported where a missing file would be: at
// loading, in the folder's place among the inputs, with the listing open,
// and after a conflict of the command's files.
TEST(FolderEndToEnd, FolderWithoutFilesIsReportedAtLoadingInItsPlace) {
  struct Case {
    std::vector<std::string> args;
    const char* error;    // the report's number
    const char* file;     // its FILE line
    const char* listing;  // the listing that holds it, or ""
  } cases[] = {
      {{"extra.htm,empty"}, "F210", "EMPTY", "extra.WPL"},
      {{"empty,extra.htm", "TO", "web"}, "F210", "EMPTY", "web.WPL"},
      {{"missing.htm,empty", "TO", "web"}, "F210", "MISSING.HTM", "web.WPL"},
      {{"empty,missing.htm", "TO", "web"}, "F210", "EMPTY", "web.WPL"},
      {{"empty,extra.htm", "PR(extra.htm)"}, "F209", "EXTRA.HTM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    ScopedTempDir dir;
    write_file(dir.file("extra.htm"), "<p>");
    write_file(dir.file("empty/.hidden"), "left out");
    RunResult r = run_wpack(c.args, dir.path());
    EXPECT_EQ(r.exit_code, 3);
    const std::string report = std::string("*** ERROR ") + c.error + ": ";
    ASSERT_NE(r.out.find(report), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    FILE: " + std::string(c.file) + "\n", r.out.find(report)),
              std::string::npos)
        << r.out;
    if (*c.listing) {
      std::string listing = read_file(dir.file(c.listing));
      EXPECT_NE(listing.find("\r\n" + report), std::string::npos) << listing;
      EXPECT_EQ(listing.substr(listing.size() - std::string(c.file).size() - 2),
                std::string(c.file) + "\r\n");
    }
  }
}

}  // namespace
