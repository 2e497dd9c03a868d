/*
 * Checks how arguments, command files and typed continuation lines become the one command text,
 * and what the console shows on the way. Some tests call the text functions or read_command_file
 * directly and compare CommandText, which still exists then. Others use build(), which runs the
 * whole phase, parsing included, and compare the console output, the input records and the echo.
 * Files are written to a temporary directory for the test. The direct calls to read_command_file
 * are preceded by reset_all, because CommandText, Scan and Settings are shared.
 */
#include "cmdline/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/scanner.h"
#include "platform/platform.h"
#include "run/settings.h"
#include "testing/command_helpers.h"
#include "testing/test_support.h"

using cmdline_test::error_number;
using cmdline_test::input_names;
using cmdline_test::reset_all;
using cmdline_test::StdinFrom;
using testing_support::catch_end;
using testing_support::crlf;
using testing_support::Ended;
using testing_support::ScopedTempDir;
using testing_support::write_file;

namespace {

using Names = std::vector<std::string>;

// Runs the whole command-line phase on `args` (the program's name is added).
Ended build(const std::vector<std::string>& args) { return cmdline_test::read_command_of(args); }

std::string upper_path() {
  std::string path = platform::own_executable_path();
  // Only ASCII letters change, by 32 each; the bytes of other UTF-8 characters stay as they are.
  // The result has to equal what the echo does to the path, or the prefix comparison fails.
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return path;
}

// The normalised command behind the program's path.
std::string echoed_command() {
  std::string echo = InvocationEcho;
  std::string start = upper_path() + " ";
  // EXPECT, because the ASSERT macros return without a value and so cannot be used in a function
  // that returns a string.
  EXPECT_EQ(echo.substr(0, start.size()), start);
  return echo.substr(start.size());
}

TEST(CommandFile, CommentsAreBlankedInPlace) {
  using namespace std::string_literals;
  struct Case {
    // A std::string rather than a plain pointer, so that the case with a 0x00 inside keeps the
    // bytes behind it.
    std::string text;
    std::string stripped;
  } cases[] = {
      {"a;b c\nd", "a    \nd"},
      {"a//b\nc", "a   \nc"},
      {"a/b/c", "a/b/c"},
      {"x/*a\nb*/y", "x" + std::string(7, ' ') + "y"},
      {"a/**/b", "a    b"},
      {"/*/x\ny", std::string(6, ' ')},  // "/*/" opens a comment that never closes
      {"a\tb", "a b"},
      {"'a;b' c", "'a" + std::string(5, ' ')},  // comments count inside quotes too
      {"pages/*.htm\nx", "pages" + std::string(8, ' ')},
      {"a;b", "a  "},
      {"a;b\0;c"s, "a  \0;c"s},  // the first 0x00 ends the text
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    strip_comments(text);
    EXPECT_EQ(text, c.stripped) << c.text;
  }
  std::string separated = "a&b\nc &\0d&\n"s;
  // The 0x00 stands at index 7, behind a, &, b, line feed, c, blank and &. The "&" and the line
  // feed after it are left alone.
  EXPECT_EQ(blank_separators(separated), 7u);
  EXPECT_EQ(separated, "a b c  \0d&\n"s);
}

TEST(CommandFile, WorkedExample) {
  ScopedTempDir dir;
  const std::string file_text =
      "; web files\nindex.htm, // start page\nlogo.gif &\nTO web.c\n";
  write_file(dir.file("web.cmd"), crlf(file_text));
  std::string argument = "@" + dir.file("web.cmd");
  Ended result = build({argument});
  ASSERT_FALSE(result.ended) << result.out;
  // The console shows the joined arguments, each followed by a blank, and then the file before its
  // comments are blanked. Its CR LF pairs have already become single line feeds, and one more line
  // feed closes the copy.
  EXPECT_EQ(result.out, argument + " " + file_text + "\n");
  EXPECT_EQ(echoed_command(), "INDEX.HTM, LOGO.GIF TO WEB.C");
  EXPECT_EQ(input_names(), (Names{"INDEX.HTM", "LOGO.GIF"}));
  EXPECT_EQ(Settings.output.shown, "WEB.C");
  // The text is released once it is parsed, so the check of its exact contents below has to read
  // the file again without parsing it.
  EXPECT_TRUE(CommandText.empty());

  // The text as the scanner saw it, positions as in the file.
  reset_all();
  catch_end([&] { read_command_file(dir.file("web.cmd")); });
  // The first line has 11 characters and its line feed, which makes 12 blanks. Behind "index.htm,"
  // come a blank, 13 comment characters and a line feed, together 15. The "&" in the file is
  // simply blanked and asks for no typed line.
  EXPECT_EQ(CommandText, std::string(12, ' ') + "index.htm," + std::string(15, ' ') +
                             "logo.gif   TO web.c \n");
}

TEST(CommandFile, TextTranslationAndBounds) {
  using namespace std::string_literals;
  ScopedTempDir dir;
  // The limit is 200000 and a text must stay below it. The CR LF counts as one character, so this
  // is the longest text that passes.
  const std::string longest(199998, 'x');  // with its line end: 199999 characters
  struct Case {
    const char* name;
    std::string bytes;
    // Differs from command_text because the console gets the text before line feeds are blanked,
    // and only up to a 0x00. A file that begins with 0x00 is therefore not reported as empty, but
    // shows and leaves just a line feed.
    std::string shown;  // on the console
    std::string command_text;
  } cases[] = {
      {"lone-cr", "a\rb\r\nc\r", "a\rb\nc\r\n", "a\rb c\r\n"},
      {"ctrl-z", "a.htm\r\n\x1A" " rest", "a.htm\n\n", "a.htm \n"},
      {"nul-first", "\0abc"s, "\n", "\n"},
      {"nul-inside", "a.htm\0 junk"s, "a.htm\n", "a.htm\n"},
      {"longest", longest + "\r\n", longest + "\n\n", longest + " \n"},
  };
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    reset_all();
    Ended result = catch_end([&] { read_command_file(dir.file(c.name)); });
    ASSERT_FALSE(result.ended) << c.name << result.out;
    EXPECT_EQ(result.out, c.shown) << c.name;
    EXPECT_EQ(CommandText, c.command_text) << c.name;
    // The scanner points into CommandText itself and holds no copy. It has to be set after the
    // last change to the string, since appending may move the buffer.
    EXPECT_EQ(Scan.start, CommandText.c_str());
  }
}

// What editors save: a UTF-8 byte order mark, UTF-16 in either byte order
// (Notepad's "Unicode", PowerShell 5.1's ">"). The text is UTF-8 inside.
TEST(CommandFile, EditorsEncodingsBecomeUtf8) {
  using namespace std::string_literals;
  ScopedTempDir dir;
  // "日本.htm,😀.gif\r\n" as UTF-16 little endian, then each case's bytes.
  auto utf16 = [](const std::u16string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // The units are written one by one. A character beyond U+FFFF is already two of them here, so
    // the emoji reaches the reader as a surrogate pair: D83D and DE00, which must be joined to
    // 1F600.
    for (char16_t unit : text) {
      char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      // Braces build a string of exactly two bytes, so the 0x00 half of an ASCII character is
      // kept.
      bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  const std::u16string names = u"\u65E5\u672C.htm,\U0001F600.gif TO web\r\n";
  const std::string utf8_names = "\xE6\x97\xA5\xE6\x9C\xAC.htm,\xF0\x9F\x98\x80.gif TO web";
  struct Case {
    const char* name;
    std::string bytes;
    std::string command_text;
  } cases[] = {
      {"utf8-bom", "\xEF\xBB\xBF" + utf8_names + "\r\n", utf8_names + " \n"},
      {"utf16-le", utf16(names, false), utf8_names + " \n"},
      {"utf16-be", utf16(names, true), utf8_names + " \n"},
      // Only a mark at the very start counts.
      {"mark-inside", "a.htm \xEF\xBB\xBF", "a.htm \xEF\xBB\xBF\n"},
      // A surrogate without its partner, and an odd last byte.
      {"lone-surrogate", utf16(u"a\xD800.htm b\xDC00", false) + "x",
       "a\xEF\xBF\xBD.htm b\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {"utf16-ctrl-z", utf16(u"a.htm\x1A rest", false), "a.htm\n"},
  };
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    reset_all();
    Ended result = catch_end([&] { read_command_file(dir.file(c.name)); });
    ASSERT_FALSE(result.ended) << c.name << result.out;
    EXPECT_EQ(CommandText, c.command_text) << c.name;
  }
  // The limit counts the text, not the file's bytes: UTF-16 of the longest
  // text passes, one character more is too long.
  write_file(dir.file("longest16"), utf16(std::u16string(199998, u'x') + u"\r\n", false));
  // 199999 characters and a line end make 200000, the limit itself, which is already refused. The
  // passing file is little endian and this one big endian, so the bound is tried in both byte
  // orders.
  write_file(dir.file("long16"), utf16(std::u16string(199999, u'x') + u"\r\n", true));
  reset_all();
  EXPECT_FALSE(catch_end([&] { read_command_file(dir.file("longest16")); }).ended);
  reset_all();
  Ended result = catch_end([&] { read_command_file(dir.file("long16")); });
  EXPECT_EQ(result.code, 3);
  // Only part of the message is looked for, because its full text holds the path of the temporary
  // directory.
  EXPECT_NE(result.out.find("TO LONG"), std::string::npos);
}

TEST(CommandFile, Messages) {
  ScopedTempDir dir;
  write_file(dir.file("empty.cmd"), "");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
  // of the name is one. The Ctrl-Z ends the text at once, so the file counts as empty although it
  // has bytes.
  write_file(dir.file("eof.cmd"), "\x1A" "a.htm");
  write_file(dir.file("long.cmd"), std::string(199999, 'x') + "\r\n");
  // Makes "sub" a directory. Naming it as a command file has to give the same NOT FOUND message as
  // a missing file.
  write_file(dir.file("sub/x"), "");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"", "\n*** ERROR: MISSING ARGUMENT AFTER '@'\n"},
      {dir.file("none.cmd"), "\n*** ERROR: COMMAND-FILE '" + dir.file("none.cmd") + "' NOT FOUND\n"},
      {dir.file("sub"), "\n*** ERROR: COMMAND-FILE '" + dir.file("sub") + "' NOT FOUND\n"},
      {dir.file("empty.cmd"), "\n*** ERROR: COMMAND-FILE '" + dir.file("empty.cmd") + "' EMPTY\n"},
      {dir.file("eof.cmd"), "\n*** ERROR: COMMAND-FILE '" + dir.file("eof.cmd") + "' EMPTY\n"},
      {dir.file("long.cmd"), "\n*** ERROR: COMMAND-FILE '" + dir.file("long.cmd") +
                                 "' TO LONG (LIMIT=200000 BYTES)"},
  };
  for (const Case& c : cases) {
    reset_all();
    Ended result = catch_end([&] { read_command_file(c.path); });
    EXPECT_TRUE(result.ended) << c.path;
    EXPECT_EQ(result.code, 3);
    // The whole output is compared: these checks come before the file's text is copied to the
    // console, so nothing may stand next to the message.
    EXPECT_EQ(result.out, c.message);
  }
}

// "@" counts only at the start of the first argument; as a later one, @y.cmd is an ordinary input
// name. A command file replaces the other arguments, so b.htm is shown on the console but c.htm is
// the only input. The name with percent signs has to come out unchanged, which shows that
// arguments are not used as a format.
TEST(Invocation, ArgumentsAndCommandFiles) {
  ScopedTempDir dir;
  write_file(dir.file("a.cmd"), "c.htm");
  const std::string at_a = "@" + dir.file("a.cmd");
  std::string echo_start = upper_path() + " ";  // all the echo holds without arguments
  // An error report shows only the last 70 characters of the echo, and the path of the test
  // program may be longer than that.
  if (echo_start.size() > 70) echo_start = echo_start.substr(echo_start.size() - 70);
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the console, or the start of a report
    Names files;
  } cases[] = {
      {{"index.htm,", "logo.gif", "to", "web.c", "pw(100)"},
       "index.htm, logo.gif to web.c pw(100) ", {"INDEX.HTM", "LOGO.GIF"}},
      {{"a.htm,", "%d%s.htm"}, "a.htm, %d%s.htm ", {"A.HTM", "%D%S.HTM"}},
      {{"a.htm", "", "NOPR"}, "a.htm  NOPR ", {"A.HTM"}},
      {{"a.htm,b.htm PR"}, "a.htm,b.htm PR ", {"A.HTM", "B.HTM"}},
      {{"x.htm,", "@y.cmd"}, "x.htm, @y.cmd ", {"X.HTM", "@Y.CMD"}},
      {{at_a, "b.htm"}, at_a + " b.htm c.htm\n", {"C.HTM"}},
      {{}, "\n*** ERROR F201: INVALID COMMAND LINE SYNTAX\n    POS: 1\n    " + echo_start, {}},
      {{"@"}, "@ \n*** ERROR: MISSING ARGUMENT AFTER '@'\n", {}},
      {{"@", "web.cmd"}, "@ web.cmd \n*** ERROR: MISSING ARGUMENT AFTER '@'\n", {}},
  };
  for (const Case& c : cases) {
    Ended result = build(c.args);
    // Adds the expected output to any failure below, which tells the cases of the table apart.
    SCOPED_TRACE(c.out);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(input_names(), c.files);
  }
}

// Each "&" writes ">>" and reads one line, which replaces all that stood behind it: c.htm typed
// for "a.htm,&,b.htm" drops ",b.htm". A typed line may end in "&" and ask for another. When there
// is no input left, the "&" becomes a blank and the rest stays, so NOPR still applies. A last line
// without a line feed is read as well.
TEST(Invocation, ContinuationLines) {
  struct Case {
    std::vector<std::string> args;
    std::string typed;  // standard input
    std::string out;
    Names files;
    std::string echo;
  } cases[] = {
      {{"index.htm,", "logo.gif", "&"}, "TO web.c\n", "index.htm, logo.gif & >>",
       {"INDEX.HTM", "LOGO.GIF"}, "INDEX.HTM, LOGO.GIF TO WEB.C"},
      {{"a.htm,&,b.htm"}, "c.htm\r\n", "a.htm,&,b.htm >>", {"A.HTM", "C.HTM"}, "A.HTM, C.HTM"},
      {{"a.htm", "&"}, "PR &\nNOPR\nignored\n", "a.htm & >>>>", {"A.HTM"}, "A.HTM PR NOPR"},
      {{"a.htm", "&", "NOPR"}, "", "a.htm & NOPR >>", {"A.HTM"}, "A.HTM NOPR"},
      {{"a.htm", "&"}, "NOPR", "a.htm & >>", {"A.HTM"}, "A.HTM NOPR"},
  };
  for (const Case& c : cases) {
    // Declared before build() and kept to the end of the loop body, so standard input comes from
    // the typed text for the whole run.
    StdinFrom input(c.typed);
    Ended result = build(c.args);
    SCOPED_TRACE(c.out);
    ASSERT_FALSE(result.ended) << result.out;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(input_names(), c.files);
    EXPECT_EQ(echoed_command(), c.echo);
  }
}

TEST(Invocation, LongArgumentsAreKeptWhole) {
  // Beyond the 200000 bytes a command file may hold: arguments have no such bound.
  Ended result = build({std::string(100000, ' ') + "a.htm", std::string(100000, ' ') + "NOPR"});
  // Prints only the beginning, since the output holds the joined arguments, which are over 200000
  // characters long.
  ASSERT_FALSE(result.ended) << result.out.substr(0, 200);
  EXPECT_EQ(input_names(), Names{"A.HTM"});
  EXPECT_TRUE(Settings.no_print);
}

// Names are compared without regard to case and after ROOT has been applied, so page.htm and
// PAGE.HTM in the same directory are one file. The report gives the input's name as it was
// recorded: a quoted one keeps its spelling, others are upper-cased.
TEST(Invocation, PathThatNamesAnInputFileIsRefused) {
  ScopedTempDir dir;
  write_file(dir.file("Page.htm"), "<p>");
  const std::string page = dir.file("page.htm");
  const std::string upper_page = dir.file("PAGE.HTM");
  struct Case {
    std::vector<std::string> args;
    std::string file_line;
  } cases[] = {
      {{"a.htm", "TO", "a.htm"}, "A.HTM"},
      {{"index.htm", "TO", "'index.htm'"}, "INDEX.HTM"},
      {{"a.htm,b.htm", "TO", "a.htm", "PR(b.htm)"}, "B.HTM"},  // the listing is tested first
      {{"x.htm,'" + page + "'", "TO", "'" + upper_page + "'"}, page},
      {{"'" + page + "'", "PR(" + upper_page + ")"}, page},
      {{"page.htm", "TO", "'PAGE.htm'", "ROOT", "'" + dir.path() + "'"}, "PAGE.HTM"},
  };
  for (const Case& c : cases) {
    Ended result = build(c.args);
    SCOPED_TRACE(c.args.back());
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(error_number(result.out), 209) << result.out;
    EXPECT_NE(result.out.find("FILE USED IN CONFLICTING CONTEXTS\n    FILE: " + c.file_line + "\n"),
              std::string::npos)
        << result.out;
    // The refusal has to come before the output or listing is opened for writing, or the input
    // would already be emptied.
    EXPECT_EQ(testing_support::read_file(dir.file("Page.htm")), "<p>");
  }
  // The opposite case: the same directory and base name with another extension is no conflict.
  ASSERT_FALSE(build({"'" + page + "'", "TO", "'" + dir.file("page.c") + "'"}).ended);
}

}  // namespace
