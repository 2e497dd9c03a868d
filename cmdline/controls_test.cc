/*
 * Feeds command strings to parse_command and checks the settings, input records, word entries and
 * echo it leaves, or the error number and position it reports. The Grammar tests go through
 * parse(), which resets the shared state, hands the scanner the text and returns an Ended that
 * tells whether the run was ended and what was printed. The Numbers test goes round the scanner by
 * writing Scan.token itself, and the Names test needs no parse state. Cases sit in tables, and
 * because Settings and Scan are global, each case has to read its results before the next one
 * resets them.
 */
#include "cmdline/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmdline/scanner.h"
#include "run/file_names.h"
#include "run/inputs.h"
#include "run/settings.h"
#include "testing/command_helpers.h"
#include "testing/test_support.h"

using cmdline_test::error_number;
using cmdline_test::error_pos;
using cmdline_test::input_names;
using cmdline_test::reset_all;
using testing_support::catch_end;
using testing_support::Ended;

namespace {

// Parses `command` as the whole command text, from program-start state.
Ended parse(const std::string& command) {
  // Static because the scanner works on a pointer into this string and the tests look at Scan and
  // the entries after parse() has returned. The next call overwrites it.
  static std::string text;
  // The line feed closes the command just as build_command_text does. It also gives faults at the
  // end of the text a position: an empty command is reported at 1, where the line feed stands.
  text = command + "\n";
  reset_all(text.c_str());
  // A fault ends the run instead of returning an error, so the end is caught here and handed back
  // as a result with its exit code and output.
  return catch_end([] { parse_command(); });
}

using Names = std::vector<std::string>;

// Without TO, the output is the first input's name with WPO as extension. With TO, a name without
// an extension gets ".c" in lower case, and one that has an extension keeps it. The listing
// follows the output's name, so "TO web" gives WEB.c and WEB.WPL, unless PR names a file. Unquoted
// words are upper-cased, while quoted words and the argument of PR keep their case.
TEST(Grammar, FilesAndDefaultNames) {
  struct Case {
    const char* command;
    Names files;
    const char* output;
    const char* listing;
  } cases[] = {
      {"index.htm", {"INDEX.HTM"}, "INDEX.WPO", "INDEX.WPL"},
      {"index.htm,logo.gif TO web", {"INDEX.HTM", "LOGO.GIF"}, "WEB.c", "WEB.WPL"},
      {"index.htm TO web.c", {"INDEX.HTM"}, "WEB.C", "WEB.WPL"},
      {"index.htm TO .\\out", {"INDEX.HTM"}, ".\\OUT", ".\\OUT.WPL"},
      {"index.htm TO 'Out'", {"INDEX.HTM"}, "Out.c", "Out.WPL"},
      {"index.htm TO web PR", {"INDEX.HTM"}, "WEB.c", "WEB.WPL"},
      {"index.htm TO web \r", {"INDEX.HTM"}, "WEB.c", "WEB.WPL"},
      {"a.htm , b.htm;c.htm", {"A.HTM", "B.HTM"}, "A.WPO", "A.WPL"},
      {"'Mixed Case.htm'", {"Mixed Case.htm"}, "Mixed Case.WPO", "Mixed Case.WPL"},
      {"web.d/index", {"WEB.D/INDEX"}, "WEB.WPO", "WEB.WPL"},
      {"web.d\\index", {"WEB.D\\INDEX"}, "WEB.D\\INDEX.WPO", "WEB.D\\INDEX.WPL"},
      {":LP:", {"PRN"}, "PRN.WPO", "PRN.WPL"},
      {":lp:", {"PRN"}, "PRN.WPO", "PRN.WPL"},  // upper-cased before the lookup
      {"':lp:'", {":lp"}, ":lp.WPO", ":lp.WPL"},
      {"a:", {"A"}, "A.WPO", "A.WPL"},
      {"a.htm TO :bb:", {"A.HTM"}, "NUL.c", "NUL.WPL"},
      {"a.htm PR(:CO:)", {"A.HTM"}, "A.WPO", "CON"},
      {"a.htm PR(:co:)", {"A.HTM"}, "A.WPO", ":co"},
      {"a.htm NOPR PR(x.lst)", {"A.HTM"}, "A.WPO", "x.lst"},
      {"a.htm PR( \"My (1).lst\" )", {"A.HTM"}, "A.WPO", "My (1).lst"},
      {"a.htm PRINT(Out(1).lst)", {"A.HTM"}, "A.WPO", "Out(1).lst"},
  };
  for (const Case& c : cases) {
    Ended result = parse(c.command);
    // ASSERT leaves the whole test at the first command that is refused, because the settings of
    // an unfinished parse say nothing. The EXPECT lines below let the remaining cases run.
    ASSERT_FALSE(result.ended) << c.command << result.out;
    EXPECT_EQ(input_names(), c.files) << c.command;
    EXPECT_EQ(Settings.output.shown, c.output) << c.command;
    EXPECT_EQ(Settings.listing.shown, c.listing) << c.command;
  }
}

// A new output or listing file takes the name as typed, which loses what the
// scanned name loses: a trailing ":" and a device name's spelling.
TEST(Grammar, NewFilesAreNamedAsTyped) {
  // Only one trailing ":" is dropped, so "a::" becomes "a:.c". Device words such as ":bb:" are
  // still replaced, here by NUL, and the added extensions keep their own case whatever was typed.
  struct Case {
    const char* command;
    const char* output;
    const char* listing;
  } cases[] = {
      {"index.htm TO web", "web.c", "web.WPL"},
      {"index.htm TO Web.C", "Web.C", "Web.WPL"},
      {"index.htm TO web:", "web.c", "web.WPL"},
      {"index.htm TO 'Out:'", "Out.c", "Out.WPL"},
      {"index.htm TO a::", "a:.c", "a:.WPL"},
      {"index.htm TO :bb:", "NUL.c", "NUL.WPL"},
      {"index.htm TO web PR(Lst.x)", "web.c", "Lst.x"},
      {"Index.htm", "Index.WPO", "Index.WPL"},
      {"page:", "page.WPO", "page.WPL"},
      {":lp:", "PRN.WPO", "PRN.WPL"},
  };
  for (const Case& c : cases) {
    Ended result = parse(c.command);
    ASSERT_FALSE(result.ended) << c.command << result.out;
    EXPECT_EQ(Settings.output.typed, c.output) << c.command;
    EXPECT_EQ(Settings.listing.typed, c.listing) << c.command;
  }
}

// The rows without PW or PL show the defaults, 120 and 68. Numbers are compared by value: 80H and
// 10000000B are both 128, and 0x50 is 80. Between controls, a single ";" or two commas are passed
// over, but ";;" ends the command, so the NOPR behind it has no effect. FS and DW have no column
// here; their rows check that the ranges are accepted and leave the other settings alone.
TEST(Grammar, ControlsFillTheSettings) {
  struct Case {
    const char* command;
    bool no_print;
    uint32_t page_width;
    uint32_t page_length;
  } cases[] = {
      {"index.htm", false, 120, 68},
      {"index.htm ; NOPR", false, 120, 68},  // ";" ends the file list and the command
      {"index.htm PR ; NOPR", true, 120, 68},
      {"index.htm PR;;NOPR", false, 120, 68},
      {"index.htm PR,,NOPR", true, 120, 68},
      {"a pw(132) PL(10)", false, 132, 10},
      {"a PAGEWIDTH(79) pagelength(65535)", false, 79, 65535},
      {"a PW(80H)", false, 128, 68},
      {"a PW(10000000B)", false, 128, 68},
      {"a PW( 0x50 )", false, 80, 68},
      {"a 'pw'(100) 'nopr'", true, 100, 68},  // keywords match in any case
      {"a FS(0-0FFFFFH)", false, 120, 68},
      {"a FS(0-0FFFFH)", false, 120, 68},
      {"a FS(0-7FFFH,4000H)", false, 120, 68},
      {"a FILESYSTEM(0-7FFFH,0) NOPRINT", true, 120, 68},
      {"a DW(1,99) PW(100)", false, 100, 68},
  };
  for (const Case& c : cases) {
    Ended result = parse(c.command);
    ASSERT_FALSE(result.ended) << c.command << result.out;
    EXPECT_EQ(Settings.no_print, c.no_print) << c.command;
    EXPECT_EQ(Settings.page_width, c.page_width) << c.command;
    EXPECT_EQ(Settings.page_length, c.page_length) << c.command;
  }
}

// ROOT drops a trailing slash or backslash and puts the directory and "/" before the output and
// listing names. The order matters for a named listing: PR(list.txt) before ROOT(site) becomes
// site/list.txt, but after it stays list.txt. A root of "/" is empty once trimmed, so nothing is
// put in front. root_text is upper-cased unless quoted, while root_dir keeps the typed spelling.
TEST(Grammar, RootJoinsThePaths) {
  struct Case {
    const char* command;
    const char* root_text;
    const char* root_dir;
    const char* listing;
    const char* output;
  } cases[] = {
      {"index.htm ROOT(site\\Pages\\)", "SITE\\PAGES", "site\\Pages", "site\\Pages/INDEX.WPL",
       "site\\Pages/INDEX.WPO"},
      {"index.htm ROOT site/", "SITE", "site", "site/INDEX.WPL", "site/INDEX.WPO"},
      {"index.htm RO (site)", "SITE", "site", "site/INDEX.WPL", "site/INDEX.WPO"},
      {"index.htm ROOT 'My Site'", "My Site", "My Site", "My Site/INDEX.WPL",
       "My Site/INDEX.WPO"},
      {"index.htm PR(list.txt) ROOT(site)", "SITE", "site", "site/list.txt", "site/INDEX.WPO"},
      {"index.htm ROOT(site) PR(list.txt)", "SITE", "site", "list.txt", "site/INDEX.WPO"},
      {"index.htm TO out ROOT(site)", "SITE", "site", "site/OUT.WPL", "site/OUT.c"},
      {"index.htm ROOT", "", "", "INDEX.WPL", "INDEX.WPO"},
      {"index.htm ROOT /", "", "", "INDEX.WPL", "INDEX.WPO"},
  };
  for (const Case& c : cases) {
    Ended result = parse(c.command);
    ASSERT_FALSE(result.ended) << c.command << result.out;
    EXPECT_EQ(Settings.root_text, c.root_text) << c.command;
    EXPECT_EQ(Settings.root_dir, c.root_dir) << c.command;
    EXPECT_EQ(Settings.listing.shown, c.listing) << c.command;
    EXPECT_EQ(Settings.output.shown, c.output) << c.command;
  }
}

// Input names keep the entries they were read into, counted from 0. Later words may reuse one: TO
// and Web have no entry left at the end, so six words fill only four entries.
TEST(Grammar, TypedNamesStandInTheirOwnEntries) {
  ASSERT_FALSE(parse("Index.htm,'Logo.GIF' TO Web ROOT Site").ended);
  EXPECT_STREQ(web_name_entry(0), "Index.htm");
  EXPECT_STREQ(web_name_entry(1), "Logo.GIF");
  EXPECT_STREQ(web_name_entry(2), "ROOT");  // the last control word
  EXPECT_STREQ(web_name_entry(3), "Site");
  EXPECT_EQ(Scan.entry, 3u);
}

TEST(Grammar, ManyInputFiles) {
  std::string command;
  // The comma goes in front of every name but the first, since a trailing comma would be refused
  // with error 201.
  for (int i = 0; i < 600; ++i) command += (i ? ",f" : "f") + std::to_string(i) + ".htm";
  ASSERT_FALSE(parse(command).ended);
  // The names fill entries 0 to 599, so the current entry is the one behind the last name.
  EXPECT_EQ(Scan.entry, 600u);
  EXPECT_EQ(input_names().size(), 600u);
  EXPECT_STREQ(web_name_entry(599), "f599.htm");
  EXPECT_EQ(input_names().back(), "F599.HTM");
}

// Positions count from 1 and often point at the character behind the word that was refused. In "a
// PW(133)" the number fills 6 to 8 and the ")" at 9 is reported. The rows also fix the bounds: 78
// and 133 are refused for PW, 9 and 65536 for PL, 0 and 100 for DW. Long and short spellings count
// as the same control, so PR followed by PRINT is a repeat, error 224.
TEST(Grammar, Errors) {
  struct Case {
    const char* command;
    int error;
    int pos;
  } cases[] = {
      {"", 201, 1},
      {"index.htm logo.gif", 204, 19},
      {"index.htm,,logo.gif", 201, 11},
      {"index.htm,", 201, 11},
      {"index.htm FOO", 204, 14},
      {":", 208, 2},
      {"a.htm PR TO web", 201, 12},
      {"a.htm TO web TO x", 201, 16},
      {"a.htm] ]TO x", 201, 11},  // an empty control word still comes first
      {"a.htm PR PRINT", 224, 15},
      {"a.htm PR(x) PR(y)", 224, 15},  // raised before the argument is read
      {"a.htm PW(100) PAGEWIDTH(100)", 224, 24},
      {"a.htm TO", 203, 9},
      {"a.htm TO :", 208, 11},
      {"a.htm TO web,x", 201, 13},
      {"a.htm TO web(x)", 201, 13},
      {"a.htm TO web;", 201, 13},
      {"a.htm PR()", 201, 10},
      {"a.htm PR(  )", 201, 12},
      {"a.htm PR(x", 201, 10},
      {"a PW(133)", 227, 9},
      {"a PW(78)", 227, 8},
      {"a PW 100", 201, 5},
      {"a PW(100", 201, 9},
      {"a PW()", 206, 6},
      {"a PW(100)x", 204, 11},
      {"a PL(9)", 227, 7},
      {"a PL(65536)", 227, 11},
      {"a FS(0-7FFFH)", 238, 13},
      {"a FS(100H)", 227, 10},
      {"a FS(0-100000H)", 227, 15},
      {"a FS(100000H-100001H)", 227, 13},
      {"a FS(2000H-1000H)", 225, 17},
      {"a FS(0-0FFFFFH,10000H,1)", 201, 22},
      {"a FS 1", 201, 5},
      {"a DW(0)", 227, 7},
      {"a DW(100)", 227, 9},
      {"a DW(5 6)", 201, 7},
      {"a DW(1,99", 201, 10},
  };
  for (const Case& c : cases) {
    Ended result = parse(c.command);
    ASSERT_TRUE(result.ended) << c.command;
    // The numbered errors end the run with the same exit code as the command-file messages, so
    // only the number in the output tells the faults apart.
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(error_number(result.out), c.error) << c.command << result.out;
    EXPECT_EQ(error_pos(result.out), c.pos) << c.command << result.out;
  }
}

TEST(Grammar, WorkedExampleReportsWhereTheFaultLies) {
  // The five arguments of the worked example, joined as the shell gives them.
  Ended accepted = parse("index.htm, logo.gif to web.c pw(100) ");
  ASSERT_FALSE(accepted.ended) << accepted.out;
  EXPECT_STREQ(InvocationEcho, "INDEX.HTM, LOGO.GIF TO WEB.C PW (100)");
  EXPECT_EQ(Settings.page_width, 100u);

  Ended refused = parse("index.htm, logo.gif to web.c pw(500) ");
  ASSERT_TRUE(refused.ended);
  // POS counts in the command as typed, not in the echo printed below it. The ")" behind 500 is
  // character 36 of the text, but it would be 37 in the echo, which puts a blank before "(".
  EXPECT_EQ(refused.out,
            "\n*** ERROR F227: PARAMETER OUT OF RANGE\n"
            "    POS: 36\n"
            "    INDEX.HTM, LOGO.GIF TO WEB.C PW (500)");
}

TEST(Grammar, ExcerptIsTheLastSeventyCharactersOfTheEcho) {
  std::string names;
  for (int i = 0; i < 12; ++i) names += (i ? ",file" : "file") + std::to_string(i) + ".htm";
  Ended result = parse(names + " FOO");
  ASSERT_TRUE(result.ended);
  std::string echo = InvocationEcho;
  // Makes sure the echo is really cut. With a shorter one the subtraction below would wrap around,
  // and the test would show nothing about the limit.
  ASSERT_GT(echo.size(), 70u);
  // The line feed and four blanks belong to the comparison, so a longer excerpt would fail as well
  // as a shorter one.
  std::string excerpt = "\n    " + echo.substr(echo.size() - 70);
  EXPECT_EQ(result.out.substr(result.out.size() - excerpt.size()), excerpt);
}

// Error 206 stands for a malformed number and 205 for one beyond 32 bits: 0XFFFFFFFF still fits,
// 100000000H does not. The suffix sets the base, so 17Q is 1 * 8 + 7 = 15, and 12B fails because 2
// is no binary digit. Prefix and suffix cannot be combined. Lower-case "ffh" is refused here
// because the word has not passed through the scanner, which upper-cases it.
TEST(Numbers, Values) {
  struct Case {
    const char* word;
    uint32_t value;
    int error;
  } cases[] = {
      {"1B", 1, 0},           {"12D", 12, 0},         {"17Q", 15, 0},
      {"17O", 15, 0},         {"0FFH", 255, 0},       {"0X1F", 31, 0},
      {"0XFFFFFFFF", 0xFFFFFFFFu, 0},                 {"4294967295", 4294967295u, 0},
      {"0", 0, 0},            {"0X0", 0, 0},          {"101B", 5, 0},
      {"1E", 0, 206},         {"0X", 0, 206},         {"0X1FH", 0, 206},
      {"H", 0, 206},          {"", 0, 206},           {"12B", 0, 206},
      {"8Q", 0, 206},         {"1.5", 0, 206},        {"ffh", 0, 206},
      {"100000000H", 0, 205}, {"4294967296", 0, 205}, {"0X100000000", 0, 205},
  };
  for (const Case& c : cases) {
    reset_all();
    Scan.token.length = static_cast<unsigned>(std::strlen(c.word));
    // The extra byte copies the terminating 0x00, which the length does not count.
    std::memcpy(Scan.token.text, c.word, Scan.token.length + 1);
    uint32_t value = 0;
    Ended result = catch_end([&] { value = parse_number(); });
    EXPECT_EQ(error_number(result.out), c.error) << c.word;
    // On an error parse_number never returns, so value still holds its initial 0 and there is
    // nothing to compare.
    if (!c.error) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

// The part behind the last dot is replaced, or the extension is added if there is no dot. A dot at
// the very start does not count, so .HTACCESS keeps its whole name. A backslash ends the search
// but a slash does not: WEB.D\INDEX keeps its directory, while WEB.D/INDEX is cut at the dot and
// becomes WEB.WPL.
TEST(Names, DefaultExtension) {
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"INDEX.HTM", "INDEX.WPL"},
      {"INDEX", "INDEX.WPL"},
      {".HTACCESS", ".HTACCESS.WPL"},
      {"A.B.C", "A.B.WPL"},
      {"WEB.D/INDEX", "WEB.WPL"},
      {"WEB.D\\INDEX", "WEB.D\\INDEX.WPL"},
      {"X.", "X.WPL"},
      {"", ".WPL"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    set_default_extension(name, "WPL");
    EXPECT_EQ(name, c.result) << c.name;
  }
}

}  // namespace
