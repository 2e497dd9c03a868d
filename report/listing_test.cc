/*
 * Drives the listing writer through its public functions and compares the bytes in the file and
 * the text on the console with exact expectations. Most tests set Settings, run a sequence from
 * listing_open to listing_close inside catch_end, and then read the file back. Reading comes after
 * the close because text stays in a 2048-byte buffer until a block is full. Page and wrap
 * positions are worked out from the writer's column and line counters, so a change in how those
 * start or step shows up here. The last tests use a second thread or both output streams to check
 * the lock and the console line state.
 */
#include "report/listing.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/report_fixture.h"
#include "testing/test_support.h"

namespace {

using report_test::kMaskedDate;
using report_test::kTitle;
using testing_support::catch_end;
using testing_support::crlf;
using testing_support::mask_date_times;
using testing_support::read_file;
using testing_support::ScopedTempDir;

// Gives one part more than there are separators, so a text that ends with the separator yields a
// last, empty part. The separator must not be empty: the search would then never move on.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search moves on by one character, not by the length of the match, so overlapping matches
  // would each count.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Neighbouring characters always differ, so a character lost or doubled at a wrap changes the
// comparison.
std::string pattern(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// The scratch directory belongs to the fixture, and GoogleTest builds a new fixture for each test,
// so no listing is left over from another test.
class ListingTest : public report_test::ReportTest {
 protected:
  std::string path() const { return dir_.file("WEB.WPL"); }
  std::string listing() const { return read_file(path()); }
  /// The listing after the "INVOKED BY" block of an empty echo.
  std::string body() const {
    std::string text = listing();
    // With an empty echo the block is the "INVOKED BY" line end followed directly by two more. A
    // test that opens the listing with a command echo cannot use body(), because this text would
    // not be found.
    const std::string block_end = ", INVOKED BY:\r\n\r\n\r\n";
    size_t at = text.find(block_end);
    EXPECT_NE(at, std::string::npos) << mask_date_times(text.substr(0, 200), kMaskedDate);
    // A missing block has already failed the test above; the early return avoids calling substr
    // with a position beyond the end, which would throw.
    return at == std::string::npos ? "" : text.substr(at + block_end.size());
  }
  // The sizes add up to the 1801 bytes that run_sections passes to the summary. The summary prints
  // the figures it is given and does not add up the records.
  void two_files_with_root() {
    echo_ = "/USR/LOCAL/BIN/WPACK INDEX.HTM, LOGO.GIF TO WEB ROOT (SITE)";
    add_record("INDEX.HTM", 1234);
    add_record("LOGO.GIF", 567);
    Settings.root_text = "SITE";
  }
  // Runs the sections in the driver's order and returns what reached the console. The file is
  // complete only after the final listing_close, so listing() is read after this call.
  std::string run_sections() {
    return catch_end([this] {
             listing_open(echo_);
             listing_input_files();
             listing_root();
             listing_summary(2, 1801);
             listing_close();
           }).out;
  }

  ScopedTempDir dir_;
  std::string echo_;  // the invocation echo the listing opens with
};

TEST_F(ListingTest, TwoFilesWithRootMatchGolden) {
  Settings.listing.shown = path();
  two_files_with_root();
  std::string console = run_sections();

  std::string text = listing();
  // The header's blanks are the page width less the title and 32: 120 - 26 - 32 = 62.
  const std::string title = "WPACK FILE CONVERTER V1.00" + std::string(62, ' ');
  const std::string page = "  PAGE 1\r\n";
  // The date and time are checked here for their form, because the golden comparison below masks
  // them. They take 20 characters, from 88 to 107.
  EXPECT_TRUE(text.compare(0, title.size(), title) == 0 &&
              testing_support::is_date_time_at(text, title.size()) &&
              text.compare(title.size() + 20, page.size(), page) == 0)
      << text.substr(0, 120);
  EXPECT_EQ(mask_date_times(text, kMaskedDate), read_file(WPACK_SOURCE_DIR "/report/testdata/two_files_root.wpl"));
  // Only the summary appears: listing_summary switches the echo on, and the sections before it
  // were written with the echo off.
  EXPECT_EQ(console, "\n\nWPACK COMPLETE. 2 FILES WITH 1801 BYTES CONVERTED\n");
}

TEST_F(ListingTest, WithoutRootSummaryIsLine15AndZeroSizeListed) {
  Settings.listing.shown = path();
  add_record("EMPTY.HTM", 0);
  add_record("LOGO.GIF", 567);
  catch_end([] {
    listing_open("");
    listing_input_files();
    listing_summary(2, 567);
    listing_close();
  });
  std::vector<std::string> lines = split(listing(), "\r\n");
  ASSERT_EQ(lines.size(), 16u);  // 15 lines, then nothing after the last CR LF
  EXPECT_EQ(lines[8], "  EMPTY.HTM (0 BYTES)");
  EXPECT_EQ(lines[14], "WPACK COMPLETE. 2 FILES WITH 567 BYTES CONVERTED");
  EXPECT_EQ(lines[15], "");
}

// Page 1 holds L + 1 lines, every later page L, the form feed's line
// included; the header line is page_width - 5 + digits wide on page 1 and
// page_width - 7 + digits after the form feed.
struct PageCase {
  uint32_t width;
  uint32_t length;
};
// A case as the test's name and GoogleTest's messages show it.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.width << "x" << c.length; }
class ListingPages : public ListingTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ListingPages, PageBreaksAndHeaderWidths) {
  const PageCase c = GetParam();
  Settings.listing.shown = path();
  Settings.page_width = c.width;
  Settings.page_length = c.length;
  // Headers use up some lines of each page, so 11 page lengths of text are sure to pass page 10,
  // where the number gains a second digit and the header widens.
  const int kLines = static_cast<int>(c.length) * 11;  // reaches page 10
  catch_end([&] {
    listing_open("");
    for (int i = 0; i < kLines; ++i) listing_printf("LINE %d\n", i);
    listing_close();
  });
  std::string text = listing();
  ASSERT_NE(text[0], '\f');
  // Each part starts with its header, since the form feed is the first thing written on every page
  // but the first.
  std::vector<std::string> pages = split(text, "\f");
  ASSERT_GE(pages.size(), 10u);

  // The date is taken from page 1 and expected on all pages, because the writer formats it once,
  // at open.
  std::string date = text.substr(text.find("  PAGE ") - 20, 20);
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::string number = std::to_string(p + 1);
    // The title starts at column 0 on page 1. Later the line feed and the form feed have each been
    // counted, so it starts at column 2 and two blanks fewer follow: 62 and then 60 at width 120.
    size_t blanks = c.width - (sizeof kTitle - 1) - 32 - (p == 0 ? 0 : 2);
    std::string header = kTitle + std::string(blanks, ' ') + date + "  PAGE " + number;
    std::string first = pages[p].substr(0, pages[p].find("\r\n"));
    EXPECT_EQ(first, header);  // every header with the date taken at open
    // At width 120 this gives 116 on page 1, 114 on pages 2 to 9 and 115 on page 10.
    EXPECT_EQ(first.size(), c.width - (p == 0 ? 5 : 7) + number.size());
    // The last page is left out, as the text may end anywhere on it.
    if (p + 1 < pages.size()) {
      // The line counter starts at 0 on page 1 but is set to 1 by a form feed, and a page breaks
      // once the counter exceeds the length. Length 68 therefore gives 69 lines first and 68 on
      // each later page.
      EXPECT_EQ(count(pages[p], "\r\n"), c.length + (p == 0 ? 1 : 0));
      EXPECT_EQ(pages[p].substr(pages[p].size() - 2), "\r\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListingPages,
                         ::testing::Values(PageCase{120, 68}, PageCase{120, 10}, PageCase{79, 10},
                                           PageCase{132, 12}),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.length);
                         });

TEST_F(ListingTest, PageLength65535NeverBreaksAfterFirstHeader) {
  Settings.listing.shown = path();
  Settings.page_length = 65535;
  catch_end([] {
    listing_open("");
    // More than 65536 lines, so the 16-bit line counter really wraps to 0 during the test.
    for (int i = 0; i < 70000; ++i) listing_write("X\n");
    listing_close();
  });
  std::string text = listing();
  EXPECT_EQ(count(text, "\f"), 0u);
  EXPECT_EQ(count(text, "  PAGE "), 1u);
  EXPECT_EQ(count(text, "X\r\n"), 70000u);
}

// A line is page_width wide after a newline; every continuation holds ">> "
// and page_width - 3 more. A line of exactly page_width still wraps once.
struct WrapCase {
  uint32_t width;
  size_t length;
  // How many characters of the text each printed line holds, the ">> " mark not counted. They must
  // add up to length, which the test checks.
  std::vector<size_t> pieces;
};
void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << "width " << c.width << ", line " << c.length;
}
class ListingWrap : public ListingTest, public ::testing::WithParamInterface<WrapCase> {};

// The line feed before the text counts as one column, so the 120th character brings the counter to
// 121 and triggers the wrap. On a continuation the line feed and the mark take 4, which leaves 117
// characters.
TEST_P(ListingWrap, LongLineContinuesWithMark) {
  const WrapCase c = GetParam();
  Settings.listing.shown = path();
  Settings.page_width = c.width;
  std::string line = pattern(c.length);
  catch_end([&] {
    listing_open("");
    listing_write(line + "\n");
    listing_close();
  });
  std::string expected;
  size_t at = 0;
  for (size_t piece : c.pieces) {
    if (at != 0) expected += "\r\n>> ";
    expected += line.substr(at, piece);
    at += piece;
  }
  ASSERT_EQ(at, c.length);
  // The wrap comes with the last character, before the line end is seen, so a line of exactly the
  // page width is followed by a line that holds only the mark.
  if (c.length == c.width) expected += "\r\n>> ";
  EXPECT_EQ(body(), expected + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ListingWrap,
    ::testing::Values(WrapCase{120, 300, {120, 117, 63}}, WrapCase{79, 300, {79, 76, 76, 69}},
                      WrapCase{132, 300, {132, 129, 39}}, WrapCase{120, 119, {119}},
                      WrapCase{120, 120, {120}}, WrapCase{120, 121, {120, 1}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) {
      return "Width" + std::to_string(info.param.width) + "Line" +
             std::to_string(info.param.length);
    });

TEST_F(ListingTest, IndentIsTakenModulo256) {
  // 79 - 63 - 32 = -16: a title too wide for the page gives 240 blanks.
  ProgramTitle = std::string(63, 'T');
  Settings.listing.shown = path();
  Settings.page_width = 79;
  catch_end([] {
    listing_open("");
    listing_close();
  });
  std::string text = listing();
  std::string header = text.substr(0, text.find("\r\n\r\n\r\n"));
  std::string unwrapped;
  // The header is 331 characters long on a 79-column page and so wraps several times. Joining the
  // pieces comes before masking, since a wrap could fall inside the date.
  for (const std::string& piece : split(header, "\r\n>> ")) unwrapped += piece;
  EXPECT_EQ(mask_date_times(unwrapped, kMaskedDate),
            ProgramTitle + std::string(240, ' ') + kMaskedDate + "  PAGE 1");
}

TEST_F(ListingTest, BufferIsWrittenInWholeBlocks) {
  Settings.listing.shown = path();
  catch_end([] {
    listing_open("");
    // The 3300 bytes and the opening text exceed one block but not two, so one block is in the
    // file and the rest waits in the buffer.
    for (int i = 0; i < 300; ++i) listing_write("123456789\n");  // 11 bytes each
  });
  // Measured while the listing is still open; after the close the last, partly filled block would
  // be counted too.
  uint64_t before_close = std::filesystem::file_size(path());
  EXPECT_EQ(before_close % 2048, 0u);
  EXPECT_GT(before_close, 0u);
  catch_end([] { listing_close(); });
  std::string text = listing();
  EXPECT_GT(text.size(), before_close);
  EXPECT_EQ(count(text, "123456789\r\n"), 300u);
  // Together these two checks show that each LF got one CR and no more.
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
  EXPECT_EQ(count(text, "\n"), count(text, "\r\n"));
}

TEST_F(ListingTest, PrintfResultsAreNeverCut) {
  Settings.listing.shown = "CON";
  // Longer than listing_printf's 2048-byte local buffer, so the result has to come from the second
  // formatting into a string. "CON" keeps wraps out of the comparison.
  std::string name = pattern(5000);
  std::string out = catch_end([&] {
                      listing_open("");
                      listing_printf("  %s (%d BYTES)\n", name.c_str(), 7);
                    }).out;
  EXPECT_EQ(out, "  " + name + " (7 BYTES)\n");
}

class ListingConsole : public ListingTest, public ::testing::WithParamInterface<bool> {};

// "CON" is the console itself, unpaged and unwrapped; it wins over NOPRINT.
TEST_P(ListingConsole, ConWritesSectionsToConsoleOnly) {
  ScopedTempDir cwd;
  std::string previous = std::filesystem::current_path().string();
  // Working in an empty directory makes a file wrongly created under the name CON show up in the
  // check at the end.
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  Settings.listing.shown = "CON";
  Settings.no_print = GetParam();
  two_files_with_root();
  // Longer than a page line, so a wrap on the console would break the comparison.
  std::string long_name = pattern(200);
  add_record(long_name, 5);
  std::string console = run_sections();
  // The old directory is restored before the checks, because the scratch directory goes away with
  // cwd and later tests may use relative paths.
  ASSERT_EQ(chdir(previous.c_str()), 0);

  // There is no header or "INVOKED BY" block, as listing_open returns before writing them. The
  // summary shows once although it switches the echo on too, since one console write serves both
  // flags.
  EXPECT_EQ(console,
            "\nINPUT FILES:\n  INDEX.HTM (1234 BYTES)\n  LOGO.GIF (567 BYTES)\n  " + long_name +
                " (5 BYTES)\n\n\nROOT:\n  SITE \n\n\n\nWPACK COMPLETE. 2 FILES WITH 1801 BYTES "
                "CONVERTED\n");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

INSTANTIATE_TEST_SUITE_P(NoPrint, ListingConsole, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithNoPrint" : "Alone");
                         });

TEST_F(ListingTest, NoPrintWritesNoFileButSummaryReachesConsole) {
  Settings.listing.shown = path();
  Settings.no_print = true;
  two_files_with_root();
  // listing_open returns without opening a file, so the sections go nowhere. The summary still
  // shows because listing_write echoes before it looks at is_open.
  EXPECT_EQ(run_sections(), "\n\nWPACK COMPLETE. 2 FILES WITH 1801 BYTES CONVERTED\n");
  EXPECT_FALSE(testing_support::file_exists(path()));
}

TEST_F(ListingTest, EchoCarriesTextButNeverHeaders) {
  Settings.listing.shown = path();
  Settings.page_length = 10;
  std::string out = catch_end([] {
                      listing_open("");
                      // The summary is called early on purpose: it leaves the echo on, so the
                      // lines after it reach the console while pages break between them.
                      listing_summary(0, 0);
                      for (int i = 0; i < 30; ++i) listing_printf("L%d\n", i);
                      listing_close();
                    }).out;
  std::string expected = "\n\nWPACK COMPLETE. 0 FILES WITH 0 BYTES CONVERTED\n";
  for (int i = 0; i < 30; ++i) expected += "L" + std::to_string(i) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_GE(count(listing(), "\f"), 2u);  // the headers went to the file only
}

// The wrap's "\n" and ">> " travel through the writer, so the echo shows
// them after the text that caused them.
TEST_F(ListingTest, EchoedWrapFollowsTheLine) {
  Settings.listing.shown = path();
  std::string line = pattern(130);
  std::string out = catch_end([&] {
                      listing_open("");
                      // Set by hand to get an echo without a summary's text in the output.
                      Listing.echo = true;
                      listing_write(line + "\n");
                      listing_close();
                    }).out;
  EXPECT_EQ(out, line + "\n" + "\n>> ");
  EXPECT_EQ(body(), line.substr(0, 120) + "\r\n>> " + line.substr(120) + "\r\n");
}

// Covers both states without a file, before the open and after the close. Dropped text must not
// reach the console either, which holds because the echo is off.
TEST_F(ListingTest, CloseWithoutFileDoesNothingAndLaterTextIsDropped) {
  Settings.listing.shown = path();
  std::string out = catch_end([] {
                      listing_close();  // nothing open yet
                      listing_open("");
                      listing_write("KEPT\n");
                      listing_close();
                      listing_write("LOST\n");
                      listing_close();
                    }).out;
  EXPECT_EQ(out, "");
  std::string text = listing();
  EXPECT_NE(text.find("KEPT\r\n"), std::string::npos);
  EXPECT_EQ(text.find("LOST"), std::string::npos);
}

struct CreateCase {
  const char* what;
  // A function and not a string, because the scratch directory does not exist yet when the table
  // of cases is built.
  std::string (*path)(const ScopedTempDir&);
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.what; }
class ListingCreateFails : public ListingTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ListingCreateFails, Reports212AccessDeniedOnConsoleOnly) {
  Settings.listing.shown = GetParam().path(dir_);
  testing_support::Ended end = catch_end([] { listing_open(""); });
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(end.out,
            "\n*** ERROR F212: I/O ERROR ON LISTING FILE:\n"
            "    EXCEPTION 0029H: ACCESS TO FILE DENIED\n"
            "    FILE: " + Settings.listing.shown + "\n");
  // The writer marks itself open only after the file has been created, so the report of this
  // failure cannot try to go into the listing.
  EXPECT_FALSE(Listing.is_open);
  EXPECT_FALSE(std::filesystem::is_regular_file(Settings.listing.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ListingCreateFails,
    ::testing::Values(CreateCase{"Directory", [](const ScopedTempDir& d) { return d.path(); }},
                      CreateCase{"MissingDirectory",
                                 [](const ScopedTempDir& d) { return d.file("NO/SUCH.WPL"); }}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.what); });

// /dev/full takes nothing: the failed write stops the listing before the
// report, so the report reaches the console only.
class ListingFull : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    // A skip in SetUp keeps the test body from running, so the tests themselves need no check for
    // the device.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Settings.listing.shown = "/dev/full";
  }
  // The code is 002AH and not 0029H: the device can be opened, and only writing to it fails.
  static constexpr char kReport[] =
      "\n*** ERROR F212: I/O ERROR ON LISTING FILE:\n"
      "    EXCEPTION 002AH: I/O-ERROR\n"
      "    FILE: /dev/full\n";
};

TEST_F(ListingFull, FailedBlockWriteReports212) {
  testing_support::Ended end = catch_end([] {
    listing_open("");
    // These lines take 3300 bytes, so a block fills and the write fails in the middle of
    // listing_write, with no close needed.
    for (int i = 0; i < 300; ++i) listing_write("123456789\n");
  });
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(end.out, kReport);
  EXPECT_FALSE(Listing.is_open);
  EXPECT_FALSE(Listing.file.is_open());
}

TEST_F(ListingFull, FailedLastBlockAtCloseReports212) {
  testing_support::Ended end = catch_end([] {
    listing_open("");
    // The opening text is far shorter than a block, so this close makes the first write. The
    // report then closes the listing a second time from inside this call; is_open is false by
    // then, so the buffer is not written again and the file just closes.
    listing_close();
  });
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(end.out, kReport);
  EXPECT_FALSE(Listing.file.is_open());
}

// The interrupt thread's close waits for a write in progress: the file ends
// after a whole write, and nothing reaches it after the close.
TEST_F(ListingTest, CloseFromAnotherThreadNeverTearsAWrite) {
  Settings.listing.shown = path();
  // Keeps page headers out of the body, which must consist of nothing but whole lines.
  Settings.page_length = 65535;
  catch_end([] { listing_open(""); });
  std::thread writer([] {
    for (int i = 0; i < 20000; ++i) listing_write("LINE\n");
  });
  // Gives the writer time to get going. The checks hold wherever the close falls, even before the
  // first line or after the last, so the test does not depend on this timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  listing_close();
  std::string at_close = listing();
  // The file is read again only after the writer has finished, so text written after the close
  // would be noticed.
  writer.join();
  std::string text = listing();
  EXPECT_EQ(text, at_close);
  std::string rest = body();
  // "LINE" with CR LF is 6 bytes, so any remainder would mean a line cut by the close.
  EXPECT_EQ(rest.size() % 6, 0u);
  EXPECT_EQ(count(rest, "LINE\r\n") * 6, rest.size());
}

// The interrupt holds the lock from its message to the end of the process: a
// notice of the job's thread (a file that cannot be opened, a cut web name)
// must wait for it, not come out after "*** JOB ABORTED ***".
TEST_F(ListingTest, NoticesWaitForTheLockTheInterruptHolds) {
  ::testing::internal::CaptureStderr();
  // Atomic, because this thread reads it while the other may be setting it.
  std::atomic<bool> written{false};
  std::thread job;
  {
    // The inner block sets how long the lock is held. The join has to stay outside it: joining
    // here would wait for a thread that is itself waiting for this lock.
    std::lock_guard<std::recursive_mutex> hold(listing_lock());
    job = std::thread([&] {
      console_notice("Cannot open %s file: %s.\n", "input", "a.htm");
      written = true;
    });
    // Long enough for the job to reach the lock in a normal run. A slow start could let the check
    // pass without a wait, but never make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
  }
  job.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot open input file: a.htm.\n");
}

// A notice starts on a line of its own where both streams reach one
// terminal: after the echoed command, whose line is still open, it begins
// with a line end; after a finished line, or a second notice, it does not.
TEST_F(ListingTest, NoticeStartsOnAFreshConsoleLine) {
  struct Case {
    const char* console;  // written to standard output before the notices
    const char* err;      // what standard error gets for two notices
  };
  const Case cases[] = {
      {"", "one\ntwo\n"},
      {"index.htm TO web.c ", "\none\ntwo\n"},
      {"index.htm TO web.c\n", "one\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    // Clears the open-line state, so no case depends on the one before it.
    reset_listing_for_test();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    console_write(c.console);
    // The first notice ends an open line and clears the state, which is why the second never
    // starts with a line end.
    console_notice("one\n");
    console_notice("two\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    // The extra line end goes to standard error, so standard output keeps exactly the text written
    // to it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
  }
}

}  // namespace
