// The check's report on small tables built here: its lines, their order,
// the counts of the last line, the exit code.
#include "check/check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/sha2.h"

namespace {

// Calls check_rows directly on small tables held in memory, with no program or generated file in
// between. A Site owns names and bytes, lends them to check_rows as rows, and returns the report,
// whose text, lines and counters the tests compare. The bytes stand as the device would serve
// them, so line ends, sizes and digests in the expectations follow from the literals. This helper
// writes one token of an integrity attribute from a prefix and a digest; the prefix is not checked
// against the algorithm.
std::string integrity(sha2::Algorithm algorithm, const std::string& prefix, const std::string& bytes) {
  return prefix + sha2::base64(sha2::digest(algorithm, bytes));
}

// A table whose order is the order of files. It must stay alive during the check, because the rows
// only point into its strings.
struct Site {
  std::vector<std::pair<std::string, std::string>> files;  // web name, bytes as served
  CheckReport check(const CheckOptions& options = CheckOptions()) const {
    std::vector<CheckRow> rows;
    // The loop variable is a reference, so the views in the row point into files. With a copy they
    // would dangle after each turn.
    for (const auto& file : files) rows.push_back({file.first, file.second});
    return check_rows(rows, options);
  }
};

// Scripts as a bundler hashed them (LF line ends) and as the device serves
// them (CR LF).
const std::string kScriptAsBuilt = "console.log(1);\nconsole.log(2);\n";
// The same two lines with two more bytes, so a digest of one form does not match the other.
const std::string kScriptServed = "console.log(1);\r\nconsole.log(2);\r\n";

TEST(Check, ReportsEveryKindOfProblemInTheOrderOfRowsAndLines) {
  // The page asks for this name plus "ab.js". The row holds just the first 29 characters, which
  // the report must recognise as a cut name.
  const std::string cut_name = "assets/index-0123456789abcdef";  // 29 characters
  const std::string page =
      "<!DOCTYPE html>\r\n"
      "<link rel=stylesheet href=\"https://cdn.x/lib.css\">\r\n"                            // 2
      "<script src=app.js integrity=\"" +
      integrity(sha2::Algorithm::Sha384, "sha384-", kScriptAsBuilt) + "\"></script>\r\n"  // 3
      "<script src=ok.js integrity=\"sha256-AAAA " +
      integrity(sha2::Algorithm::Sha512, "sha512-", kScriptServed) + "\"></script>\r\n"   // 4
      "<img src=img/logo.png><img src=gone.png>\r\n"                                         // 5
      "<script type=module src=\"" + cut_name + "ab.js\"></script>\r\n"                     // 6
      "<a href=https://example.org/>x</a><form action=/cgi/set></form>\r\n"                  // 7
      "<img src=data:image/png;base64,AAAA><a href=#top>top</a>\r\n";                        // 8
  // Only index.html, app.js, ok.js and css/unused.css are followed. The row with the cut name has
  // lost its ending, so it is not read as a script.
  Site site{{{"index.html", page},
             {"app.js", kScriptServed},
             {"ok.js", kScriptServed},
             {"img/Logo.png", "PNG"},
             {cut_name, "export{}"},
             {"css/unused.css", "p{background:url(../missing.png)}\r\n"},
             {"fonts/big.woff2", std::string(300, 'w')},
             {"small.txt", "t"}}};
  CheckOptions options;
  // Answers the form's action /cgi/set, which therefore counts as a reference but gives no line.
  // The glob is written without the leading slash.
  options.dynamic = {"cgi/*"};
  CheckReport report = site.check(options);
  EXPECT_EQ(report.text(),
            "index.html:2: \"https://cdn.x/lib.css\" is loaded from outside the device\n"
            "index.html:3: the integrity of \"app.js\" does not match what the device serves"
            " (its line ends are CR LF on the device)\n"
            "index.html:5: no file answers \"img/logo.png\" (the table has \"img/Logo.png\", in another letter case)\n"
            "index.html:5: no file answers \"gone.png\"\n"
            "index.html:6: no file answers \"" + cut_name + "ab.js\" (the table has \"" + cut_name +
                "\", cut at 29 characters)\n"
            "css/unused.css:1: no file answers \"../missing.png\"\n"
            "not referred to: 300 fonts/big.woff2\n"
            "not referred to: 35 css/unused.css\n"
            "not referred to: 8 " + cut_name + "\n"
            "not referred to: 3 img/Logo.png\n"
            "not referred to: 1 small.txt\n"
            "Checked 4 files: 9 references, 4 not answered, 1 integrity mismatches, "
            "1 loaded from outside the device; 5 files (347 bytes) nothing refers to\n");
  EXPECT_EQ(report.exit_code(), 2);
}

TEST(Check, IntegrityMatchesWhenAnyDigestMatchesTheServedBytes) {
  // One matching token is enough, whatever stands beside it, and options behind "?" are not part
  // of the digest. When the digest fits the bytes with LF line ends instead, the line gets the
  // remark about CR LF.
  const struct {
    std::string integrity;
    std::string line;  // "" when no problem
  } cases[] = {
      {integrity(sha2::Algorithm::Sha256, "sha256-", kScriptServed), ""},
      {integrity(sha2::Algorithm::Sha512, "sha512-", kScriptServed) + "?opt", ""},
      {"sha384-bad " + integrity(sha2::Algorithm::Sha384, "sha384-", kScriptServed), ""},
      {"md5-whatever", ""},  // no digest this check knows: the browser ignores it too
      {integrity(sha2::Algorithm::Sha256, "sha256-", "other bytes"),
       "index.html:1: the integrity of \"s.js\" does not match what the device serves"},
      {integrity(sha2::Algorithm::Sha256, "sha256-", kScriptAsBuilt),
       "index.html:1: the integrity of \"s.js\" does not match what the device serves"
       " (its line ends are CR LF on the device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.integrity);
    // The attribute is quoted because one case holds two tokens; unquoted, the value would end at
    // the space between them.
    Site site{{{"index.html", "<script src=s.js integrity='" + c.integrity + "'></script>"}, {"s.js", kScriptServed}}};
    CheckReport report = site.check();
    EXPECT_EQ(report.integrity_mismatches, c.line.empty() ? 0u : 1u);
    EXPECT_EQ(report.lines, c.line.empty() ? std::vector<std::string>() : std::vector<std::string>{c.line});
  }
}

TEST(Check, OutsideLoadsAreAllowedOnRequestButStillCounted) {
  Site site{{{"index.html", "<script src=//cdn.x/a.js></script><link rel=icon href=http://x/i.png>"
                            "<a href=https://x.org/>docs</a>"}}};
  CheckReport strict = site.check();
  // Two lines for three references: the script and the icon are loaded, while the <a> merely leads
  // elsewhere and is no problem.
  EXPECT_EQ(strict.lines.size(), 2u);
  EXPECT_EQ(strict.exit_code(), 2);
  CheckOptions options;
  options.allow_external = true;
  CheckReport allowed = site.check(options);
  // The option removes the lines and the exit code, but the count of 2 outside loads stays in the
  // last line.
  EXPECT_EQ(allowed.text(),
            "Checked 1 files: 3 references, 0 not answered, 0 integrity mismatches, "
            "2 loaded from outside the device; 0 files (0 bytes) nothing refers to\n");
  EXPECT_EQ(allowed.exit_code(), 0);
}

TEST(Check, TheBudgetIsAProblemAndFilesNothingRefersToAreNot) {
  // The sizes are 15 + 40 + 50 + 1 = 106 bytes. Nothing refers to index.htm or index.html, yet
  // neither is listed as unreferred; b.bin is.
  Site site{{{"index.htm", "<img src=a.png>"}, {"a.png", std::string(40, 'a')},
             {"b.bin", std::string(50, 'b')}, {"index.html", "x"}}};
  CheckOptions options;
  options.has_budget = true;
  // Exactly the sum: a table that just fills its budget passes, and one byte less below fails.
  options.max_bytes = 106;
  CheckReport within = site.check(options);
  EXPECT_EQ(within.exit_code(), 0);
  EXPECT_EQ(within.lines, std::vector<std::string>{"not referred to: 50 b.bin"});
  options.max_bytes = 105;
  CheckReport over = site.check(options);
  EXPECT_EQ(over.exit_code(), 2);
  // The overrun lists rows that are referred to as well, since each of them takes up space; the
  // largest come first.
  EXPECT_EQ(over.lines, (std::vector<std::string>{"not referred to: 50 b.bin",
                                                   "over the budget: 106 bytes > 105 bytes", "  50 b.bin",
                                                   "  40 a.png", "  15 index.htm", "  1 index.html"}));
}

TEST(Check, FollowsOnlyTheEndingsAsWrittenAndCountsLinesOfTheServedBytes) {
  // Each followed row has its reference on a later line, so an offset counted from the wrong place
  // would show as a wrong line number.
  Site site{{{"index.html", "<p>\r\n\r\n<img\r\n  src=\"x.png\">\r\n"},
             {"UPPER.HTML", "<img src=no1.png>"},
             {"s.svg", "<svg>\n<image href=\"no2.png\"/></svg>"},
             {"m.mjs", "\n\nimport './no3.js'"},
             {"site.webmanifest", "{\n\"start_url\": \"/\", \"icons\": [{\"src\": \"x.png\"}]}"},
             {"x.png", "P"}}};
  CheckReport report = site.check();
  // The page, the SVG, the module and the manifest. UPPER.HTML is left out because endings are
  // compared in their letter case, so its no1.png is not reported.
  EXPECT_EQ(report.files, 4u);
  EXPECT_EQ(report.lines, (std::vector<std::string>{"s.svg:2: no file answers \"no2.png\"",
                                                     "m.mjs:3: no file answers \"./no3.js\"",
                                                     "not referred to: 48 site.webmanifest",
                                                     "not referred to: 35 s.svg",
                                                     "not referred to: 19 m.mjs",
                                                     "not referred to: 17 UPPER.HTML"}));
}

// Enough bytes to follow that the rows are checked on several threads: the
// report is the same as from one, in the order of the rows.
TEST(Check, ManyLargeRowsReportInTheirOrder) {
  // 64 pages of some 40000 bytes each make about 2.5 MB. Each page names one missing image and the
  // next page.
  Site site;
  std::vector<std::string> expected;
  for (int i = 0; i < 64; ++i) {
    std::string name = "p" + std::to_string(i) + ".html";
    // The remainder closes the ring: p63.html refers to p0.html, so no page is left unreferred.
    site.files.push_back({name, "<img src=gone" + std::to_string(i) + ".png>\r\n" + std::string(40000, 'x') +
                                    "\r\n<img src=p" + std::to_string((i + 1) % 64) + ".html>"});
    expected.push_back(name + ":1: no file answers \"gone" + std::to_string(i) + ".png\"");
  }
  CheckReport report = site.check();
  // The missing images must come out as p0, p1, p2 and so on, whichever thread finishes first.
  EXPECT_EQ(report.lines, expected);
  EXPECT_EQ(report.files, 64u);
  EXPECT_EQ(report.references, 128u);
  EXPECT_EQ(report.unreferred, 0u);
}

TEST(Check, OnlyTheFirstBaseCounts) {
  // a.png stands before the first base and is looked up beside the page; b.png stands after it and
  // becomes app/b.png. With the second base it would be other/b.png, which is not in the table.
  Site site{{{"index.html", "<img src=a.png><base href=/app/><base href=/other/><img src=b.png>"},
             {"a.png", "a"}, {"app/b.png", "b"}}};
  CheckReport report = site.check();
  // The two images; a <base> is not itself counted as a reference.
  EXPECT_EQ(report.references, 2u);
  EXPECT_TRUE(report.lines.empty()) << report.text();
}

}  // namespace
