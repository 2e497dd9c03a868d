/*
 * Runs short command texts through the scanner and compares tokens, terminators, echo, read
 * position and table entries with exact expected values. The scanner works on globals (Scan,
 * InvocationEcho, EchoLength and the name table), so a test resets them before it scans and reads
 * them back afterwards. Scan holds bare pointers into the text, which must therefore outlive the
 * calls. Cases that end the run go through catch_end, whose result carries the exit code and the
 * report.
 */
#include "cmdline/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/inputs.h"
#include "testing/command_helpers.h"
#include "testing/test_support.h"

using cmdline_test::error_number;
using cmdline_test::error_pos;
using cmdline_test::reset_all;
using testing_support::catch_end;

namespace {

// Built from EchoLength, not from the first 0x00: a line end adds a counted 0x00 byte to the echo,
// which a C string comparison would miss.
std::string echo_text() { return std::string(InvocationEcho, EchoLength); }

using Tokens = std::vector<std::pair<std::string, char>>;

// Scans `line` (a line feed is added) token by token until the line is over.
Tokens scan_all(const std::string& line, bool file_names = false) {
  // Static because Scan.start and Scan.position still point into the text after the return.
  static std::string text;
  text = line + "\n";
  reset_all(text.c_str());
  Tokens tokens;
  // The bound keeps a scanner that stops advancing from hanging the test; a line of more than 20
  // tokens would be cut here.
  for (int i = 0; i < 20; ++i) {
    if (file_names) {
      scan_file_name(Scan.token.text);
    } else {
      scan_token(Scan.token.text);
    }
    // Both conditions are needed: an empty token before a comma is a real result, and a last word
    // such as "B" also ends with '\n'.
    if (Scan.token.length == 0 && Scan.terminator == '\n') break;
    tokens.emplace_back(std::string(Scan.token.text, Scan.token.length), Scan.terminator);
  }
  return tokens;
}

std::string echo_of(const std::string& line, bool file_names = false) {
  scan_all(line, file_names);
  return echo_text();
}

TEST(Scanner, WorkedExampleCallByCall) {
  const char* text = "index.htm, logo.gif to web.c pw(100) \n";
  reset_all(text);
  enum Call { kFile, kWord };
  struct Step {
    Call call;
    // Becomes Scan.entry before the call. Number 2 serves several calls in a row, and each
    // overwrites what the one before left there, down to the empty string of the last call.
    uint32_t file_number;
    const char* token;
    char terminator;
    const char* entry;
    std::string echoed;
    bool pending_blank;
  } steps[] = {
      {kFile, 0, "INDEX.HTM", ',', "index.htm", "INDEX.HTM, ", false},
      {kFile, 1, "LOGO.GIF", ' ', "logo.gif", "LOGO.GIF ", false},
      {kWord, 2, "TO", ' ', "to", "TO ", false},
      {kFile, 2, "WEB.C", ' ', "web.c", "WEB.C ", false},
      {kWord, 2, "PW", '(', "pw", "PW (", false},
      {kWord, 2, "100", ')', "100", "100)", true},
      {kWord, 2, "", '\n', "", "", true},
  };
  for (const Step& s : steps) {
    Scan.entry = s.file_number;
    size_t before = EchoLength;
    if (s.call == kFile) {
      scan_file_name(Scan.token.text);
    } else {
      scan_token(Scan.token.text);
    }
    SCOPED_TRACE(s.token);
    EXPECT_EQ(std::string(Scan.token.text, Scan.token.length), s.token);
    EXPECT_EQ(Scan.terminator, s.terminator);
    EXPECT_STREQ(web_name_entry(s.file_number), s.entry);
    EXPECT_EQ(std::string(InvocationEcho + before, EchoLength - before), s.echoed);
    EXPECT_EQ(Scan.pending_blank, s.pending_blank);
  }
  // All 38 characters are consumed, line feed included: outside a quote the line end is read as a
  // delimiter.
  EXPECT_EQ(Scan.position - Scan.start, 38);
  EXPECT_STREQ(InvocationEcho, "INDEX.HTM, LOGO.GIF TO WEB.C PW (100)");
}

TEST(Scanner, TokensAndTerminators) {
  const std::string a255(255, 'A');
  // The 255-character cut explains the last rows. 254 A's and 'xyz' give a token ending in x with
  // terminator ' '; the open quote is forgotten, so yz is read as plain text and becomes YZ. With
  // 255 A's before ",b", the comma is left over and yields an empty token of its own.
  struct Case {
    std::string line;
    bool file_names;
    Tokens tokens;
  } cases[] = {
      {"A-B+X=D!.HTM", true, {{"A-B+X=D!.HTM", '\n'}}},
      {"A-B", false, {{"A", '-'}, {"B", '\n'}}},
      {"A  ,B", false, {{"A", ','}, {"B", '\n'}}},
      {"A  B", false, {{"A", ' '}, {"B", '\n'}}},
      {"A  (1)", false, {{"A", '('}, {"1", ')'}}},
      {"A\tB", false, {{"A\tB", '\n'}}},  // a tab ends no token
      {"\t abc", false, {{"ABC", '\n'}}},
      {"\x80z\xff", false, {{"\x80Z\xff", '\n'}}},
      {"ab'Cd'e", false, {{"ABCdE", '\n'}}},
      {"'it''s'", false, {{"it's", '\n'}}},
      {"\"a\"\"b\"", false, {{"a\"b", '\n'}}},
      {"'a\"b'", false, {{"a\"b", '\n'}}},
      {"A''B", false, {{"AB", '\n'}}},
      {"'a,b c'", false, {{"a,b c", '\n'}}},
      {"'abc", false, {{"abc", '\n'}}},  // the line end stays unread
      {"abc\x1A", false, {{"ABC", '\n'}}},
      {"abc\rdef", false, {{"ABC", '\n'}, {"DEF", '\n'}}},
      {"abc  \rx", false, {{"ABC", '\r'}, {"X", '\n'}}},
      {"'ab\rcd'", false, {{"ab", '\n'}}},  // a CR in a quote is a line end
      {std::string(300, 'A'), false, {{a255, ' '}, {std::string(45, 'A'), '\n'}}},
      {a255 + ",b", false, {{a255, ' '}, {"", ','}, {"B", '\n'}}},
      {std::string(254, 'A') + "'xyz'", false, {{a255.substr(1) + "x", ' '}, {"YZ", '\n'}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_all(c.line, c.file_names), c.tokens) << c.line;
  }
}

TEST(Scanner, TableEntryKeepsTheTypedFormOfAWholeToken) {
  const std::string long_name = std::string(200, 'x') + ".Htm";
  std::string text = "ab'Cd'e " + long_name + "\n";
  reset_all(text.c_str());
  scan_token(Scan.token.text);
  EXPECT_STREQ(web_name_entry(0), "abCde");
  Scan.entry = 7;  // the table grows to reach any entry
  scan_file_name(Scan.token.text);
  EXPECT_EQ(web_name_entry(7), long_name);
}

// The first call moves past the line feed to the closing 0x00. Later calls take the branch for
// that byte, which never advances, and scan_token returns before it echoes.
TEST(Scanner, CallsAfterTheLineEndYieldNothing) {
  const char* text = "abc\n";
  reset_all(text);
  scan_token(Scan.token.text);
  size_t echo_length = EchoLength;
  const char* position = Scan.position;
  for (int i = 0; i < 3; ++i) {
    scan_token(Scan.token.text);
    EXPECT_EQ(Scan.token.length, 0u);
    EXPECT_EQ(Scan.terminator, '\n');
    EXPECT_EQ(Scan.position, position);
    EXPECT_EQ(EchoLength, echo_length);
  }
}

TEST(Scanner, EchoSpacing) {
  using namespace std::string_literals;
  // A trailing \0 in an expected echo is the line end that closed a non-empty token. "DW (1, 2,
  // 3)" has none: its last token ended at ")", and the empty token after it is not echoed.
  struct Case {
    const char* line;
    bool file_names;
    std::string echo;
  } cases[] = {
      {"pw(100)nopr", false, "PW (100) NOPR\0"s},
      {"dw(1,2,3)", false, "DW (1, 2, 3)"},
      {"a,b", true, "A, B\0"s},
      {"x!y", false, "X ! Y\0"s},
      {"x~y", false, "X ~ Y\0"s},
      {"fs(0-100)", false, "FS (0-100)"},
      {"a{b}c", false, "A {B} C\0"s},
      {"a=b;c", false, "A=B;C\0"s},
      {",a", false, ", A\0"s},         // an empty token before a comma
      {"  abc  \rx", false, "ABC\rX\0"s},  // a CR after blanks is echoed as it is
      {"index.htm ,logo.gif TO web.c PW ( 100 )", true,
       "INDEX.HTM, LOGO.GIF TO WEB.C PW (100)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(echo_of(c.line, c.file_names), c.echo) << c.line;
  }
}

TEST(Scanner, ParenthesisedArgument) {
  using namespace std::string_literals;
  const std::string long_argument(300, 'q');
  struct Case {
    std::string rest;  // what follows the "("
    std::string stored;
    char terminator;
    std::string echoed;
    // Tells the two paths apart. A quoted name goes through scan_file_name, which leaves the blank
    // after ")" pending; an unquoted argument goes through echo_append, which writes that blank at
    // once.
    bool pending_blank;
  } cases[] = {
      {" Out.Lst  )", "Out.Lst", ')', "Out.Lst) ", false},
      {"a(b)c)x", "a(b)c", ')', "a(b)c) ", false},
      {"it's)", "it's", ')', "it's) ", false},
      {" a\t )", "a\t", ')', "a\t) ", false},  // only blanks are trimmed
      {"\"My File.lst\")", "My File.lst", ')', "My File.lst)", true},
      {"abc", "abc", '\n', "abc\0"s, false},
      {"(a)", "(a)", '\n', "(a)\0"s, false},
      {long_argument + ")", long_argument, ')', long_argument + ") ", false},
  };
  for (const Case& c : cases) {
    std::string text = c.rest + "\n";
    reset_all(text.c_str());
    // Old contents show that the argument replaces the string and is not appended to it.
    std::string destination = "old";
    scan_paren_argument(destination);
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(destination, c.stored);
    EXPECT_EQ(Scan.token.length, c.stored.size());
    EXPECT_EQ(Scan.terminator, c.terminator);
    EXPECT_EQ(echo_text(), c.echoed);
    EXPECT_EQ(Scan.pending_blank, c.pending_blank);
  }
}

TEST(Scanner, EmptyParenthesisedArgumentIsSyntaxError) {
  for (const char* text : {"PRINT()\n", "PRINT(  )\n"}) {
    reset_all(text);
    auto result = catch_end([] {
      scan_token(Scan.token.text);
      std::string destination;
      scan_paren_argument(destination);
    });
    ASSERT_TRUE(result.ended) << text;
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(error_number(result.out), 201) << result.out;
    // The ")" is consumed before the error is raised, so POS counts everything but the line feed:
    // 7 for "PRINT()".
    EXPECT_EQ(error_pos(result.out), static_cast<int>(std::string(text).size() - 1));
    EXPECT_EQ(result.out.substr(result.out.size() - 11), "    PRINT (") << result.out;
  }
}

TEST(Scanner, EchoBound) {
  // "ABC" and the counted 0x00 of the line end: four bytes.
  for (size_t start : {kEchoLimit - 4, kEchoLimit - 3}) {
    std::string echo_start(start, 'e');
    reset_all("abc\n");
    // Replaces the echo with the long prefix, so it has to follow reset_all.
    reset_scanner_for_test("abc\n", echo_start.c_str());
    auto result = catch_end([] { scan_token(Scan.token.text); });
    bool fits = start + 4 <= kEchoLimit;
    EXPECT_EQ(result.ended, !fits) << start;
    if (fits) {
      EXPECT_EQ(EchoLength, kEchoLimit);
    } else {
      EXPECT_EQ(error_number(result.out), 216);
      EXPECT_NE(result.out.find("INSUFFICIENT MEMORY"), std::string::npos);
      EXPECT_LE(EchoLength, kEchoLimit);
    }
  }
}

TEST(Scanner, EchoStartsWithTheProgramPathUpperCased) {
  create_invocation_echo("/opt/Wpack-1/bin/wpack");
  EXPECT_STREQ(InvocationEcho, "/OPT/WPACK-1/BIN/WPACK ");
  // 22 path characters and the blank; the closing 0x00 is not counted.
  EXPECT_EQ(EchoLength, 23u);
  // Leaves no echo buffer behind; reset_scanner_for_test allocates a new one when it finds none.
  release_invocation_echo();
  EXPECT_EQ(InvocationEcho, nullptr);
}

}  // namespace
