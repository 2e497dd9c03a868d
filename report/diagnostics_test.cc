/*
 * Makes fatal_error end the run inside catch_end and compares the exact console text, the exit
 * code and the files left behind with what each message should give. The fixture keeps one command
 * echo and one ErrorContext; a test fills them in and then raises a number. Three parameter tables
 * cover the wording of each message, the choice of the EXCEPTION line and the removal of the
 * output file. Tests that need a listing call listing_open in the same lambda as the error, so the
 * report passes through the real listing writer. One test goes without catch_end and lets a child
 * process really exit.
 */
#include "report/diagnostics.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/report_fixture.h"
#include "testing/test_support.h"

namespace {

using testing_support::catch_end;
using testing_support::crlf;
using testing_support::Ended;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::ScopedTempDir;
using testing_support::write_file;

// A test fills context_ directly or through scanned(), then calls raise(). The context carries
// over from one raise to the next within a test, which the loops rely on when they change just one
// field.
class DiagnosticsTest : public report_test::ReportTest {
 protected:
  /// A command scanned up to `position`, echoed behind a program path.
  void scanned(const std::string& command, size_t position) {
    // The echo is stored in the fixture because context_.echo is only a view of it. Changing echo_
    // after this call without setting the view again would leave the view pointing at stale
    // characters.
    echo_ = "/BIN/WPACK " + command;
    // The position is set on its own and is not derived from the echo's length, so a test can pair
    // any position with any text.
    context_.position = position;
    context_.echo = echo_;
  }
  /// Raises `number` with the context set so far.
  Ended raise(uint16_t number) {
    // catch_end turns the end of the process into a value, so the test goes on and can look at the
    // files and at Listing afterwards.
    Ended end = catch_end([this, number] { fatal_error(number, context_); });
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so fit
    // only functions returning void.
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.code, 3);
    return end;
  }

  std::string echo_;
  ErrorContext context_;
};

// One row a message: the whole report as the console shows it.
struct ReportCase {
  uint16_t number;
  const char* report;
};
// A case as GoogleTest's messages show it.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << "F" << c.number; }
class DiagnosticsReport : public DiagnosticsTest,
                          public ::testing::WithParamInterface<ReportCase> {};

// Each message prints the parts of the context its kind has, and no other.
TEST_P(DiagnosticsReport, PrintsMessageAndDetail) {
  // The echo is 11 characters of program path and 12 of command, 23 in all. That is under the
  // 70-character limit, so the reports show it whole.
  scanned("INDEX.HTM TO", 10);
  // Position, echo, exception and file are all set for every row, whatever the message needs. A
  // message that printed a part foreign to its kind would therefore differ from its row.
  context_.exception = Exception::NotFound;
  context_.file = GetParam().number == 212 ? "INDEX.WPL" : "INDEX.HTM";
  EXPECT_EQ(raise(GetParam().number).out, GetParam().report);
}

// #n turns the number into text and the adjacent literals join into one string, so n has to be a
// plain literal such as 201. The string stops right after the echo, which keeps the missing line
// end under test.
#define POSITION_REPORT(n, text) \
  ReportCase { n, "\n*** ERROR F" #n ": " text "\n    POS: 10\n    /BIN/WPACK INDEX.HTM TO" }
// An unknown number prints neither position, exception nor file, although the test supplies them
// all.
#define UNKNOWN_REPORT(n) \
  ReportCase { n, "\n*** ERROR F" #n ": UNKNOWN\n" }

// The unknown numbers include the gaps between known ones (202, 207, 211), the neighbours of the
// range's ends (200 and 239) and the limits of uint16_t (0 and 65535).
INSTANTIATE_TEST_SUITE_P(
    Messages, DiagnosticsReport,
    ::testing::Values(
        POSITION_REPORT(201, "INVALID COMMAND LINE SYNTAX"),
        POSITION_REPORT(203, "EXPECTED ITEM MISSING"), POSITION_REPORT(204, "INVALID KEYWORD"),
        POSITION_REPORT(205, "CONSTANT TO LARGE"), POSITION_REPORT(206, "INVALID CONSTANT"),
        POSITION_REPORT(208, "INVALID FILENAME"),
        POSITION_REPORT(224, "DUPLICATE KEYWORD OR CONFLICTING CONTROL"),
        POSITION_REPORT(225, "ADDRESSES ARE NOT IN ASCENDING ORDER"),
        POSITION_REPORT(227, "PARAMETER OUT OF RANGE"),
        POSITION_REPORT(238, "BLOCK SIZE MUST BE WITHIN FLASH ADDRESS RANGEE"),
        ReportCase{209, "\n*** ERROR F209: FILE USED IN CONFLICTING CONTEXTS\n"
                        "    FILE: INDEX.HTM\n"},
        ReportCase{220, "\n*** ERROR F220: FILE SYSTEM SIZE LIMIT EXECEEDED\n"
                        "    FILE: INDEX.HTM\n"},
        ReportCase{210, "\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"
                        "    EXCEPTION 0021H: PATH OR FILE NOT FOUND\n"
                        "    FILE: INDEX.HTM\n"},
        ReportCase{212, "\n*** ERROR F212: I/O ERROR ON LISTING FILE:\n"
                        "    EXCEPTION 0021H: PATH OR FILE NOT FOUND\n"
                        "    FILE: INDEX.WPL\n"},
        ReportCase{216, "\n*** ERROR F216: INSUFFICIENT MEMORY\n"}, UNKNOWN_REPORT(200),
        UNKNOWN_REPORT(0), UNKNOWN_REPORT(199), UNKNOWN_REPORT(202), UNKNOWN_REPORT(207),
        UNKNOWN_REPORT(211), UNKNOWN_REPORT(239), UNKNOWN_REPORT(258), UNKNOWN_REPORT(259),
        UNKNOWN_REPORT(65535)),
    [](const ::testing::TestParamInfo<ReportCase>& info) {
      // GoogleTest wants names that are unique within the suite and made of letters, digits and
      // underscores. The number gives that as long as no number has two rows.
      return "F" + std::to_string(info.param.number);
    });

// The EXCEPTION line names the kind the raiser chose; any value but 2 and 4
// is the general I/O error.
struct ExceptionCase {
  uint16_t number;
  // Kept as an int so that a row can hold 3 or 5, which have no enumerator. Exception has int as
  // its fixed underlying type, so the cast in the test is well defined for them.
  int code;
  const char* line;
};
void PrintTo(const ExceptionCase& c, std::ostream* os) {
  *os << "F" << c.number << " code " << c.code;
}
class DiagnosticsException : public DiagnosticsTest,
                             public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(DiagnosticsException, SelectsLineByCode) {
  const ExceptionCase c = GetParam();
  std::string text = c.number == 210 ? "I/O ERROR ON INPUT FILE:" : "I/O ERROR ON LISTING FILE:";
  std::string file = c.number == 210 ? "PAGE.HTM" : "RUN.WPL";
  // This goes through the overload that takes kind and file name, so the fixture's context_ plays
  // no part here.
  Ended end = catch_end(
      [&] { fatal_error(c.number, static_cast<Exception>(c.code), file); });
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(end.out, "\n*** ERROR F" + std::to_string(c.number) + ": " + text + "\n    " +
                         c.line + "\n    FILE: " + file + "\n");
}

// Code 3 is 1 and 2 combined as bits, yet it must give the general line and not ACCESS TO FILE
// DENIED: the codes are compared as whole values.
INSTANTIATE_TEST_SUITE_P(
    Codes, DiagnosticsException,
    ::testing::Values(ExceptionCase{210, 0, "EXCEPTION 002AH: I/O-ERROR"},
                      ExceptionCase{210, 1, "EXCEPTION 002AH: I/O-ERROR"},
                      ExceptionCase{210, 2, "EXCEPTION 0029H: ACCESS TO FILE DENIED"},
                      ExceptionCase{210, 3, "EXCEPTION 002AH: I/O-ERROR"},
                      ExceptionCase{210, 4, "EXCEPTION 0021H: PATH OR FILE NOT FOUND"},
                      ExceptionCase{210, 5, "EXCEPTION 002AH: I/O-ERROR"},
                      ExceptionCase{212, 0, "EXCEPTION 002AH: I/O-ERROR"},
                      ExceptionCase{212, 1, "EXCEPTION 002AH: I/O-ERROR"},
                      ExceptionCase{212, 2, "EXCEPTION 0029H: ACCESS TO FILE DENIED"},
                      ExceptionCase{212, 4, "EXCEPTION 0021H: PATH OR FILE NOT FOUND"}),
    [](const ::testing::TestParamInfo<ExceptionCase>& info) {
      return "F" + std::to_string(info.param.number) + "Code" + std::to_string(info.param.code);
    });

// The excerpt is the echo's last 70 characters, the whole echo when shorter,
// and no line end follows it.
TEST_F(DiagnosticsTest, ExcerptIsTheLast70CharactersOfTheEcho) {
  // The lengths sit on both sides of the limit: 69 and 70 show the whole echo, while 71 is the
  // first to lose a character.
  for (size_t length : {1u, 69u, 70u, 71u, 300u}) {
    SCOPED_TRACE(length);
    std::string echo;
    // Cycling through the alphabet makes an excerpt that starts one character off visible. With
    // 300 characters the excerpt starts at index 230, which is 'W' (230 % 26 = 22).
    for (size_t i = 0; i < length; ++i) echo += static_cast<char>('A' + i % 26);
    context_.echo = echo;
    std::string excerpt = length > 70 ? echo.substr(length - 70) : echo;
    EXPECT_EQ(raise(204).out, "\n*** ERROR F204: INVALID KEYWORD\n    POS: 0\n    " + excerpt);
  }
}

TEST_F(DiagnosticsTest, ExcerptStopsAtTheFirstZeroByte) {
  // The zero byte is added as a char, because a literal with a zero inside would be cut there when
  // converted to a string.
  echo_ = std::string("/BIN/WPACK A.HTM") + '\0' + "STALE TEXT";
  // The view covers all 27 characters, zero byte and stale text included, so the cut must happen
  // in the report itself.
  context_.echo = echo_;
  EXPECT_EQ(raise(201).out, "\n*** ERROR F201: INVALID COMMAND LINE SYNTAX\n    POS: 0\n"
                            "    /BIN/WPACK A.HTM");
}

TEST_F(DiagnosticsTest, PositionIsTakenModulo65536) {
  // 65536 is the first distance that wraps to 0, and 65541 - 65536 leaves 5.
  for (auto [distance, shown] : {std::pair<size_t, int>{65535, 65535}, {65536, 0}, {65541, 5}}) {
    context_.position = distance;
    EXPECT_EQ(raise(201).out, "\n*** ERROR F201: INVALID COMMAND LINE SYNTAX\n    POS: " +
                                  std::to_string(shown) + "\n    ");
  }
}

// With a listing open the report is on the console and in the listing, which
// pages, wraps and ends lines with CR LF; the echoed wrap follows the line.
TEST_F(DiagnosticsTest, ReportAlsoLandsInOpenListing) {
  ScopedTempDir dir;
  Settings.listing.shown = dir.file("RUN.WPL");
  std::string name(200, 'N');
  // "    FILE: " takes 10 columns, so 110 characters of the name fill a 120-column line. The X at
  // index 110 is the first character that must land behind the ">> " mark.
  name.replace(110, 1, "X");
  Ended end = catch_end([&] {
    listing_open("");
    fatal_error(210, Exception::NotFound, name);
  });
  EXPECT_EQ(end.code, 3);
  std::string report =
      "\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"
      "    EXCEPTION 0021H: PATH OR FILE NOT FOUND\n"
      "    FILE: ";
  // listing_write echoes a whole piece before it walks through its characters, so the console gets
  // the name and its line end first and the wrap's own text after them.
  EXPECT_EQ(end.out, report + name + "\n" + "\n>> ");
  std::string listing = read_file(Settings.listing.shown);
  std::string tail = crlf(report + name.substr(0, 110) + "\n>> " + name.substr(110) + "\n");
  // Only the tail is compared, since the page header before it holds the current date. The size
  // check keeps the subtraction below from wrapping around.
  ASSERT_GE(listing.size(), tail.size());
  EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
  EXPECT_FALSE(Listing.file.is_open());
}

// With "CON" no file is opened, and listing_write returns right after its console write, so the
// report has just one way out.
TEST_F(DiagnosticsTest, ConsoleListingShowsReportOnce) {
  Settings.listing.shown = "CON";
  Ended end = catch_end([] {
    listing_open("");
    fatal_error(216);
  });
  EXPECT_EQ(end.out, "\n*** ERROR F216: INSUFFICIENT MEMORY\n");
}

// A listing write that fails during a report: the console shows the report
// up to the piece whose write failed, then the 212 report.
TEST_F(DiagnosticsTest, FailedWriteInsideReportEndsWith212) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Settings.listing.shown = "/dev/full";
  Settings.page_length = 65535;  // no header may cross the block first
  Ended end = catch_end([] {
    // The first loop adds 3 bytes a line (X, CR, LF) and stops at 2030 to 2032; the second adds
    // single bytes up to 2040. That leaves 8 free bytes, fewer than the 18 that the report's first
    // piece takes, so the block fills and the write fails inside that piece.
    listing_open("");
    while (Listing.fill < 2030) listing_write("X\n");
    while (Listing.fill < 2040) listing_write("X");
    fatal_error(216);
  });
  EXPECT_EQ(end.code, 3);
  // The first piece was echoed before its bytes reached the buffer, so it shows. The rest of the
  // 216 report never comes, because the 212 report ends the run.
  EXPECT_EQ(end.out,
            "\n*** ERROR F216: "
            "\n*** ERROR F212: I/O ERROR ON LISTING FILE:\n"
            "    EXCEPTION 002AH: I/O-ERROR\n"
            "    FILE: /dev/full\n");
}

TEST_F(DiagnosticsTest, EndsTheRealProcessWithCode3) {
  // In this style GoogleTest runs the test program anew for the child process and does not just
  // fork, which matters once threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatal_error(216), ::testing::ExitedWithCode(3), "");
}

// The output is removed after a report unless it names an input file: by
// its name as scanned, by the path it is opened under (root, "/", name as
// typed), or by another spelling of the same file.
struct RemovalCase {
  const char* what;
  const char* record;  // "$" stands for the scratch directory
  const char* typed;
  bool use_root;
  const char* output;
  // Says whether web.c is still there, not whether the file named by output is. In the rows whose
  // output is an input file, web.c stays because nothing is removed at all.
  bool output_kept;
};
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.what; }
class DiagnosticsRemoval : public DiagnosticsTest,
                           public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(DiagnosticsRemoval, RemovesOutputButNeverAnInput) {
  const RemovalCase c = GetParam();
  ScopedTempDir dir;
  auto in_dir = [&](std::string text) {
    // Only a leading "$" is replaced, so a relative name such as INDEX.HTM passes through
    // unchanged.
    if (!text.empty() && text[0] == '$') text.replace(0, 1, dir.path());
    return text;
  };
  write_file(dir.file("index.htm"), "<html>");
  write_file(dir.file("web.c"), "old output");
  // The null check has to come first, as a std::string cannot be made from a null pointer. The
  // size 6 is the length of "<html>" written above.
  if (c.record) add_record(in_dir(c.record), 6, c.typed);
  if (c.use_root) Settings.root_dir = dir.path();
  Settings.output.shown = in_dir(c.output);

  raise(216);
  EXPECT_EQ(file_exists(dir.file("web.c")), c.output_kept);
  EXPECT_EQ(read_file(dir.file("index.htm")), "<html>");
}

// "$//index.htm" differs as text from the path made of root, "/" and typed name, so that row
// passes a plain string comparison by and needs the files themselves compared.
INSTANTIATE_TEST_SUITE_P(
    Paths, DiagnosticsRemoval,
    ::testing::Values(
        RemovalCase{"NoInputs", nullptr, nullptr, false, "$/web.c", false},
        RemovalCase{"OtherThanInput", "$/index.htm", "index.htm", false, "$/web.c", false},
        RemovalCase{"EqualToName", "$/index.htm", "index.htm", false, "$/index.htm", true},
        RemovalCase{"EqualToOpenPath", "INDEX.HTM", "index.htm", true, "$/index.htm", true},
        RemovalCase{"SameFileOtherSpelling", "$/index.htm", "index.htm", false, "$/./index.htm",
                    true},
        RemovalCase{"SameFileAsOpenPath", "INDEX.HTM", "index.htm", true, "$//index.htm", true},
        RemovalCase{"SameFileOtherCase", "$/index.htm", "index.htm", false, "$/INDEX.HTM", true},
        RemovalCase{"Empty", "$/index.htm", "index.htm", false, "", true}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.what); });

// Nothing is put into the directory, and that is the hard case: std::remove and
// std::filesystem::remove both delete an empty directory.
TEST_F(DiagnosticsTest, RemovalNeverTakesADirectory) {
  ScopedTempDir dir;
  Settings.output.shown = dir.path();
  raise(216);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

}  // namespace
