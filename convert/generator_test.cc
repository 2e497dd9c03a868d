#include "convert/generator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/input_files.h"
#include "convert/names.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "report/listing.h"
#include "run/settings.h"
#include "testing/array_writer_reference.h"
#include "testing/input_records.h"
#include "testing/run_state.h"
#include "testing/test_support.h"
#include "testing/worked_example.h"

namespace {

using namespace std::string_literals;
using testing_support::crlf;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::ScopedTempDir;
using testing_support::write_file;
using platform::system::Calls;

const std::string kOutput = "WEB.C";
const std::string kTemp = "__Cweb__.tmp";
const std::string kSeparator = "/*" + std::string(75, '-') + "*/";

// The two files of the worked example.
const std::string& kIndex = testing_support::kIndexHtm;
const std::string& kLogo = testing_support::kLogoGif;

// Every test works in a scratch directory of its own, which is also where
// the temporary file goes.
class GeneratorTest : public ::testing::Test {
 public:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    reset();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    reset();
  }

  // A new run: nothing converted, no input files, default settings.
  void reset() {
    testing_support::reset_run_state();
    Settings.output.shown = kOutput;
    ProgramTitle = "WPACK FILE CONVERTER V1.31";
    CopyrightText = "(C) 2026 THE WPACK AUTHORS";
  }

  /// An input file as the grammar and loading leave it: the record (named
  /// as scanned) with the file's size, the name as typed in its entry.
  void add(const std::string& typed, const std::string& bytes) {
    write_file(typed, bytes);
    add_missing(typed, static_cast<int32_t>(bytes.size()));
  }
  void add_missing(const std::string& typed, int32_t size) {
    testing_support::add_input_record(platform::to_upper(typed), typed.c_str(), size);
  }

  /// Runs the conversion, puts the output in place as the run's end does,
  /// and returns what it wrote to the error stream.
  std::string convert_all() {
    ::testing::internal::CaptureStderr();
    convert_all_files();
    finish_output();
    return ::testing::internal::GetCapturedStderr();
  }

  /// Converts `bytes` alone as the file `name` and returns its array's body:
  /// the lines between the opening line and the closing "};" and empty line.
  std::string array_of(const std::string& name, const std::string& bytes) {
    reset();
    add(name, bytes);
    convert_all();
    std::string out = read_file(kOutput);
    // The one array's opening line, whatever its name.
    const std::string open = "[] = {\r\n";
    std::string close = "};\r\n\r\n\r\n" + kSeparator;
    size_t begin = out.find(open, out.find("const U8 xhuge "));
    size_t end = out.find(close);
    if (begin == std::string::npos || end == std::string::npos) return "<no array>";
    begin += open.size();
    return out.substr(begin, end - begin);
  }

 private:
  ScopedTempDir dir_;
  std::filesystem::path saved_cwd_;
};

/// Lines `first` to `last` (counted from 1) of a CR LF text, with their ends.
std::string lines(const std::string& text, int first, int last) {
  std::string out;
  size_t at = 0;
  for (int line = 1; line <= last && at < text.size(); ++line) {
    size_t end = text.find("\r\n", at) + 2;
    if (line >= first) out += text.substr(at, end - at);
    at = end;
  }
  return out;
}

// Temporary files of wpack's own left in the working folder.
std::vector<std::string> temporary_files() { return testing_support::temporary_files("."); }

std::string golden() {
  return read_file(std::string(WPACK_SOURCE_DIR) + "/convert/testdata/worked_example.golden");
}

// The output after the first file of the worked example.
std::string golden_first_file() {
  std::string g = golden();
  return lines(g, 1, 13) + "#define FILECNT   1\r\n" + lines(g, 15, 27) + lines(g, 36, 37) +
         lines(g, 39, 44);
}

TEST_F(GeneratorTest, WorkedExampleFileByFile) {
  ASSERT_EQ(golden().size(), 1452u) << "the golden lost its CR LF line ends";
  add("index.htm", kIndex);
  add("logo.gif", kLogo);

  write_file(kOutput, "earlier");
  EXPECT_EQ(convert_file(0, input_path(0), kOutput, 16), 0);
  EXPECT_STREQ(web_name_entry(0), "index.htm");
  // The output is put in place once, when the run ends; the file is
  // written beside it until then, each byte once: the header counts both
  // files, and the table comes at the end.
  ASSERT_EQ(temporary_files().size(), 1u);
  // On Windows nobody else can open wpack's own file, this test included.
  if (!testing_support::kWindows) {
    EXPECT_EQ(read_file(temporary_files()[0]), lines(golden(), 1, 27));
  }
  EXPECT_EQ(read_file(kOutput), "earlier");

  EXPECT_EQ(convert_file(1, input_path(1), kOutput, 17), 0);
  EXPECT_EQ(read_file(kOutput), "earlier");
  finish_output();
  EXPECT_EQ(read_file(kOutput), golden());
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// Every run starts its output afresh, whatever an earlier run left.
TEST_F(GeneratorTest, EachRunStartsTheOutputAfresh) {
  add("index.htm", kIndex);
  add("logo.gif", kLogo);
  EXPECT_EQ(convert_all(), "");
  EXPECT_EQ(read_file(kOutput), golden());
  EXPECT_EQ(FilesConverted, 2u);
  EXPECT_EQ(BytesConverted, 33u);

  reset();
  add("logo.gif", kLogo);
  EXPECT_EQ(convert_all(), "");
  std::string g = golden();
  EXPECT_EQ(read_file(kOutput), lines(g, 1, 13) + "#define FILECNT   1\r\n" + lines(g, 15, 19) +
                                    lines(g, 28, 36) + lines(g, 38, 44));
}

TEST_F(GeneratorTest, TextArrays) {
  const std::string x74(74, 'x'), x75(75, 'x'), x76(76, 'x');
  struct Case {
    const char* what;
    std::string input;
    std::string array;  // CR LF after each line
  };
  const Case cases[] = {
      {"empty file: one empty literal, as {} is no valid array", "", "   \"\"\n"},
      {"quotes and backslashes escaped, everything else raw",
       "a\\b\"c\td\x01\x7f\x80\xff\0e"s, "   \"a\\\\b\\\"c\td\x01\x7f\x80\xff\0e\"\n"s},
      {"LF alone and CR LF both end a literal", "one\ntwo\r\n",
       "   \"one\\r\\n\"\n   \"two\\r\\n\"\n"},
      {"CR alone disappears", "x\ry", "   \"xy\"\n"},
      {"CR after the last LF leaves an empty literal", "a\n\r", "   \"a\\r\\n\"\n   \"\"\n"},
      {"blanks at bytes 50 and 80 of 100: broken at 80",
       std::string(49, 'a') + ' ' + std::string(29, 'b') + ' ' + std::string(20, 'c') + "\r\n",
       "   \"" + std::string(49, 'a') + ' ' + std::string(29, 'b') + "\"\n   \" " +
           std::string(20, 'c') + "\\r\\n\"\n"},
      {"blank as the 75th byte stays", x74 + " y", "   \"" + x74 + " y\"\n"},
      {"blank as the 76th byte starts the next literal", x75 + " y",
       "   \"" + x75 + "\"\n   \" y\"\n"},
      {"blanks past the 76th byte go on in the next literal", x76 + "   ",
       "   \"" + x76 + "\"\n   \"   \"\n"},
      {"an escaped byte counts once", std::string(75, '"') + " y",
       "   \"" + [] { std::string s; for (int i = 0; i < 75; ++i) s += "\\\""; return s; }() +
           "\"\n   \" y\"\n"},
      {"a dropped CR counts once", std::string(75, '\r') + " y", "   \"\"\n   \" y\"\n"},
      {"a line without blanks is never broken", std::string(300, 'q') + "\n",
       "   \"" + std::string(300, 'q') + "\\r\\n\"\n"},
      // No two "?" stand together, where a strict compiler reads trigraphs.
      {"?? escaped", "a?" "?=b?" "?/c?" "?(", "   \"a?\\?=b?\\?/c?\\?(\"\n"},
      {"a run of ?", "????", "   \"?\\?\\?\\?\"\n"},
      {"a dropped CR joins two ?", "?\r?", "   \"?\\?\"\n"},
      {"an escape between two ? separates them", "?\"?", "   \"?\\\"?\"\n"},
      {"a new literal starts afresh", "a?\n?b", "   \"a?\\r\\n\"\n   \"?b\"\n"},
      {"? counts once for the line rule", std::string(75, '?') + " y",
       "   \"?" + [] { std::string t; for (int i = 0; i < 74; ++i) t += "\\?"; return t; }() +
           "\"\n   \" y\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(array_of("t.htm", c.input), crlf(c.array));
  }
}

TEST_F(GeneratorTest, BinaryArrays) {
  std::string fifteen, sixteen;
  for (int b = 0; b < 15; ++b) fifteen += static_cast<char>(b);
  sixteen = fifteen + "\xAB"s;
  const std::string full_line =
      "   0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,\n";
  struct Case {
    const char* what;
    std::string input;
    std::string array;
  };
  const Case cases[] = {
      {"empty file: one 0x00, as a C array cannot be empty", "", "   0x00,\n"},
      {"exactly 15 bytes: a full line, then an empty line", fifteen, full_line + "\n"},
      {"a partial last line is ended", sixteen, full_line + "   0xAB,\n"},
      {"upper-case digits", "\xff\x9f", "   0xFF,0x9F,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(array_of("b.gif", c.input), crlf(c.array));
  }
}

TEST_F(GeneratorTest, KindComesFromTheExtensionWithItsCaseAsWritten) {
  struct Case {
    const char* path;
    FileKind kind;
  };
  const Case cases[] = {
      {"index.htm", FileKind::Text},        {"index.HTM", FileKind::Text},
      {"style.css", FileKind::Text},        {"a.html", FileKind::Text},
      {"a.CGI", FileKind::Text},            {"a.inc", FileKind::Text},
      {"a.JS", FileKind::Text},             {"a.xml", FileKind::Text},
      {"a.XSL", FileKind::Text},            {"a.xslt", FileKind::Text},
      {"a.cgx", FileKind::Text},            {"index.Htm", FileKind::Binary},
      {"README", FileKind::Binary},         {"page.htm.bak", FileKind::Binary},
      {"page.", FileKind::Binary},          {"my.site/README", FileKind::Binary},
      {"a.txt", FileKind::Binary},          {"a.jsx", FileKind::Binary},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_file(c.path), c.kind) << c.path;
  }
}

TEST_F(GeneratorTest, WebAndArrayNames) {
  struct Case {
    const char* output;
    const char* typed;
    const char* prefix;
    const char* web;
    const char* array;
  };
  const Case cases[] = {
      {"WEB.C", "index.htm", "", "index.htm", "index_htm"},
      {"D:\\PROJ\\WEB\\WEB.C", "D:\\PROJ\\WEB\\IMG\\LOGO.GIF", "D:\\PROJ\\WEB", "IMG/LOGO.GIF",
       "IMG_LOGO_GIF"},
      {"D:\\PROJ\\WEB\\WEB.C", "d:\\proj\\web\\img\\logo.gif", "D:\\PROJ\\WEB",
       "d:/proj/web/img/logo.gif", "d__proj_web_img_logo_gif"},
      {"D:\\www/OUT.C", "index.htm", "D:", "index.htm", "index_htm"},
      {"\\OUT.C", "\\x.htm", "", "/x.htm", "_x_htm"},
      {"site/WEB.C", "img/a.gif", "", "img/a.gif", "img_a_gif"},
      // The character after the prefix goes, whatever it is.
      {"WEB\\OUT.C", "WEBSITE.HTM", "WEB", "ITE.HTM", "ITE_HTM"},
      // Nothing follows the prefix: empty names, and no read past the end.
      {"WEB\\OUT.C", "WEB", "WEB", "", "_"},
      {"WEB\\OUT.C", "WEB\\", "WEB", "", "_"},
      // The array name drops the prefix from the web name once more.
      {"WEB\\OUT.C", "WEB\\WEB\\x.htm", "WEB", "WEB/x.htm", "x_htm"},
      // A directory of more than 29 characters: its first 29 are the prefix,
      // and a name inside it loses 30.
      {"A123456789\\B123456789\\C123456789\\OUT.C", "A123456789\\B123456789\\C123456789\\p.htm",
       "A123456789\\B123456789\\C123456", "89/p.htm", "_89_p_htm"},
      {"WEB.C", "abcdefghijklmnopqrstuvwxyz0123456789.htm", "",
       "abcdefghijklmnopqrstuvwxyz012", "abcdefghijklmnopqrstuvwxyz012"},
      // What cannot stand in a C identifier becomes "_"; a digit first gets one
      // in front. Web names keep every character.
      {"WEB.C", "my-page 1:x.htm", "", "my-page 1:x.htm", "my_page_1_x_htm"},
      {"WEB.C", "404.html", "", "404.html", "_404_html"},
      {"WEB.C", "jquery-3.7.1.min.js", "", "jquery-3.7.1.min.js", "jquery_3_7_1_min_js"},
      {"WEB.C", "caf\xc3\xa9.htm", "", "caf\xc3\xa9.htm", "caf___htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.typed);
    const std::string prefix = output_prefix(c.output);
    EXPECT_EQ(prefix, c.prefix);
    const WebNameMade web = make_web_name(c.typed, prefix);
    EXPECT_EQ(web.name, c.web);
    EXPECT_EQ(make_array_name(web.name.c_str(), prefix), c.array);
  }
}

TEST_F(GeneratorTest, NameLineShowsWhatFollowsTheLastSlash) {
  struct Case {
    const char* output;
    const char* name;
  };
  const Case cases[] = {
      {"WEB.C", "WEB.C"},
      // No drive letters: on Windows "D:" would be a drive, not a folder here.
      {"PROJ\\WEB.C", "PROJ\\WEB.C"},
      {"site/WEB.C", "WEB.C"},
      {"www\\sub/OUT.C", "OUT.C"},
  };
  std::filesystem::create_directories("PROJ");
  std::filesystem::create_directories("www/sub");
  std::filesystem::create_directories("site");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    reset();
    Settings.output.shown = c.output;
    add("a.gif", "x");
    ASSERT_EQ(convert_all(), "");
    std::string out = read_file(platform::resolve_path(c.output));
    EXPECT_EQ(lines(out, 4, 4), " *      Name:    "s + c.name + "\r\n");
  }
}

// Text that looks like the count line or the table's first line, inside a
// text file, is part of a literal and must not be taken for the real ones.
const std::string kTrap =
    "#define FILECNT   9\nconst struct http_file FileTab[FILECNT] = {\n};\n";
const std::string kTrapArray = crlf(
    "   \"#define FILECNT   9\\r\\n\"\n"
    "   \"const struct http_file FileTab[FILECNT] = {\\r\\n\"\n"
    "   \"};\\r\\n\"\n");

TEST_F(GeneratorTest, TableTextInsideATextFileDoesNotCutTheOutput) {
  add("trap.htm", kTrap);
  add("logo.gif", kLogo);
  add("trap2.htm", kTrap);
  ASSERT_EQ(convert_all(), "");
  std::string out = read_file(kOutput);
  EXPECT_NE(out.find("\r\n#define FILECNT   3\r\n"), std::string::npos);
  EXPECT_NE(out.find("trap_htm[] = {\r\n" + kTrapArray), std::string::npos);
  EXPECT_NE(out.find("trap2_htm[] = {\r\n" + kTrapArray), std::string::npos);
  std::string table = "\r\nconst struct http_file FileTab[FILECNT] = {\r\n";
  ASSERT_NE(out.rfind(table), std::string::npos);
  EXPECT_EQ(out.substr(out.rfind(table) + 2),
            crlf("const struct http_file FileTab[FILECNT] = {\n"
                 "   { \"trap.htm\", &trap_htm, 70 },\n"
                 "   { \"logo.gif\", &logo_gif, 17 },\n"
                 "   { \"trap2.htm\", &trap2_htm, 70 },\n"
                 "};\n\n\n") +
                lines(golden(), 42, 44));
}

// Nobody else's file is written: an output edited, replaced or hard-linked
// during the run keeps its bytes (and a reader of it sees them), and at the
// end the run's own output simply takes the name.
TEST_F(GeneratorTest, OutputTouchedDuringTheRunIsReplacedNotWritten) {
  const std::string bytes[] = {kTrap, kLogo, kIndex, kLogo};
  const char* names[] = {"trap.htm", "logo.gif", "index.htm", "logo2.gif"};
  for (int i = 0; i < 4; ++i) add(names[i], bytes[i]);
  ASSERT_EQ(convert_all(), "");
  const std::string expected = read_file(kOutput);

  // 4: nobody touches it.
  for (int touched_after = 0; touched_after <= 4; ++touched_after) {
    SCOPED_TRACE(touched_after);
    reset();
    write_file(kOutput, "earlier");
    std::filesystem::remove("linked.c");
    std::filesystem::create_hard_link(kOutput, "linked.c");
    for (int i = 0; i < 4; ++i) add(names[i], bytes[i]);
    for (int i = 0; i < 4; ++i) {
      const uint32_t k = static_cast<uint32_t>(i);
      ASSERT_EQ(convert_file(k, input_path(k), kOutput, static_cast<int32_t>(bytes[i].size())), 0);
      if (i == touched_after) write_file(kOutput, "// edited\r\n");
    }
    // Only the editor writes into the file the link shares.
    const std::string linked = touched_after < 4 ? "// edited\r\n" : "earlier";
    EXPECT_EQ(read_file("linked.c"), linked);
    finish_output();
    EXPECT_EQ(read_file(kOutput), expected);
    EXPECT_EQ(read_file("linked.c"), linked);
  }

  // A file of the user's linked in as the output during the run.
  reset();
  write_file("mine.c", "mine");
  for (int i = 0; i < 4; ++i) add(names[i], bytes[i]);
  for (int i = 0; i < 4; ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    ASSERT_EQ(convert_file(k, input_path(k), kOutput, static_cast<int32_t>(bytes[i].size())), 0);
    if (i == 1) {
      std::filesystem::remove(kOutput);
      std::filesystem::create_hard_link("mine.c", kOutput);
    }
  }
  finish_output();
  EXPECT_EQ(read_file(kOutput), expected);
  EXPECT_EQ(read_file("mine.c"), "mine");
}

// The output a plain writer gives for `files` (web name, array name, the
// bytes, text or not), all of them at once: the specified file.
struct ReferenceFile {
  std::string web;
  std::string array;
  std::string bytes;
  bool text;
};
std::string reference_output(const std::vector<ReferenceFile>& files) {
  std::string g = golden();
  std::string out = lines(g, 1, 13) + "#define FILECNT   " + std::to_string(files.size()) + "\r\n" +
                    lines(g, 15, 19);
  std::string rows;
  for (const ReferenceFile& f : files) {
    uint64_t size = f.bytes.size();
    out += "const U8 xhuge " + f.array + "[] = {\r\n";
    out += f.text ? array_writer_reference::reference_text(f.bytes, &size)
                  : array_writer_reference::reference_binary(f.bytes);
    out += "\r\n" + kSeparator + "\r\n\r\n";
    rows += "   { \"" + f.web + "\", &" + f.array + ", " + std::to_string(size) + " },\r\n";
  }
  return out + lines(g, 36, 36) + rows + lines(g, 39, 44);
}

// A write that fails, as on a full disk, when what it writes holds
// `FailAt` (once when `FailOnce`), and writes at an offset that fail (the
// count's mend) while `FailMend`.
std::string FailAt;
bool FailOnce = false;
bool FailMend = false;

int64_t write_failing(platform::system::Handle file, const void* data, size_t n) {
  if (!FailAt.empty() && std::string_view(static_cast<const char*>(data), n).find(FailAt) !=
                             std::string_view::npos) {
    if (FailOnce) FailAt.clear();
    return -1;
  }
  return platform::system::kSystemCalls.write(file, data, n);
}

int64_t write_at_failing(platform::system::Handle file, uint64_t offset, const void* data, size_t n) {
  if (FailMend) return -1;
  return platform::system::kSystemCalls.write_at(file, offset, data, n);
}

// The header counts the files of the list, the table comes once at the end,
// and the count is mended where files were left out after all (in place, or
// with the header's new length where its digits change); the result must be
// what writing the whole file at once gives. Runs on both sides of 10, 100
// and 1000 files, with files missing, a full disk at one file or at the
// table, a name used twice and empty files.
TEST_F(GeneratorTest, OutputIsWhatWritingTheWholeFileGives) {
  std::vector<std::string> names, contents;
  for (int i = 0; i < 1001; ++i) {
    std::string bytes;
    for (int b = 0; b < (37 * i + 5) % 300; ++b) bytes += static_cast<char>("ab \"\n?\r\\x"[(b * 7 + i) % 9]);
    names.push_back("f" + std::to_string(i) + (i % 3 ? ".htm" : ".gif"));
    contents.push_back(bytes);
  }
  names[17] = names[4];
  contents[17] = contents[4];
  contents[30].clear();
  contents[31].clear();
  struct Case {
    size_t count;
    std::set<size_t> missing;  // files (from 0) gone before the conversion
    size_t full_at = 0;        // the disk is full at this file (from 1); 0: never
    bool full_at_table = false;
    bool mend_fails = false;   // and the count cannot be mended: nothing is kept
  };
  const Case cases[] = {
      {1, {}},          {9, {}},          {10, {}},         {11, {}},
      {99, {}},         {100, {}},        {101, {}},        {999, {}},
      {1000, {}},       {1001, {}},       {11, {0}},        {10, {}, 1},
      {11, {}, 10},     {10, {}, 10},     {101, {12, 98}},  {100, {}, 100},
      {100, {}, 0, true}, {11, {}, 0, true}, {1000, {}, 1000}, {1001, {12}, 1001},
      {100, {}, 100, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " files, full at " + std::to_string(c.full_at) +
                 (c.full_at_table ? ", full at the table" : "") + (c.mend_fails ? ", no mend" : ""));
    reset();
    write_file(kOutput, "earlier");
    std::vector<ReferenceFile> expected;
    std::set<std::string> arrays;
    std::string full_array;  // the array of the file the disk is full at
    for (size_t i = 0; i < c.count; ++i) {
      std::string array = names[i];
      array[array.find('.')] = '_';
      bool twice = !arrays.insert(array).second;
      if (c.missing.count(i)) {
        std::filesystem::remove(names[i]);
        add_missing(names[i], 5);
        continue;
      }
      add(names[i], contents[i]);
      if (twice) array += "_2";
      if (i + 1 == c.full_at) {
        full_array = array;
        continue;
      }
      expected.push_back({names[i], array, contents[i], names[i].find(".htm") != std::string::npos});
    }
    if (c.full_at_table) expected.pop_back();
    // The file found twice (the 18th) cannot be served by its name.
    uint32_t not_served = static_cast<uint32_t>(
        std::count_if(expected.begin(), expected.end(), [](const ReferenceFile& f) {
          return f.array == "f4_htm_2";
        }));
    Calls calls = platform::system::kSystemCalls;
    calls.write = write_failing;
    calls.write_at = write_at_failing;
    FailAt = c.full_at ? "xhuge " + full_array + "[]" : "";
    if (c.full_at_table) FailAt = "const struct http_file FileTab";
    FailOnce = c.full_at_table;
    FailMend = c.mend_fails;
    std::string messages;
    {
      platform::system::ScopedCalls faulty(calls);
      messages = convert_all();
    }
    FailAt.clear();
    FailMend = false;
    size_t failed = c.full_at || c.full_at_table ? 1 : 0;
    if (c.mend_fails) {
      EXPECT_EQ(read_file(kOutput), "earlier");
      EXPECT_EQ(FilesConverted, 0u);
      EXPECT_EQ(FilesLeftOut, c.count);
    } else {
      EXPECT_EQ(read_file(kOutput), reference_output(expected));
      EXPECT_EQ(FilesConverted, expected.size());
      EXPECT_EQ(FilesLeftOut, c.missing.size() + failed);
      EXPECT_EQ(FilesNotServed, not_served) << messages;
    }
    for (size_t i : c.missing) {
      EXPECT_NE(messages.find("Cannot open input file: " + names[i] + ".\n\a"), std::string::npos);
    }
    const char* full_message = c.full_at == 1 ? "Cannot open output file: WEB.C.\n\a"
                                              : "Cannot open temp file: __Cweb__";
    EXPECT_EQ(messages.find(full_message) != std::string::npos, failed == 1 || c.mend_fails)
        << messages;
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  }
}

// A file that cannot be converted is reported and left out; the others and
// the summary's figures are as if it had not been named, and no temporary
// file stays behind.
TEST_F(GeneratorTest, FailuresAreReportedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    std::function<void(GeneratorTest&)> setup;
    const char* messages;
    std::string output;  // empty: no output file
    uint32_t files;
    uint32_t bytes;
    uint32_t left_out;
    std::string output_path = kOutput;
  };
  const std::string g = golden();
  const Case cases[] = {
      {"first input missing: the next file starts the output",
       [](GeneratorTest& t) {
         t.add_missing("missing.htm", 5);
         t.add("index.htm", kIndex);
         t.add("logo.gif", kLogo);
       },
       "Cannot open input file: missing.htm.\n\a", g, 2, 33, 1},
      {"further input missing: the earlier output stays",
       [](GeneratorTest& t) {
         t.add("index.htm", kIndex);
         t.add_missing("missing.gif", 5);
         t.add("logo.gif", kLogo);
       },
       "Cannot open input file: missing.gif.\n\a", g, 2, 33, 1},
      {"output is a folder: the run's end says so, and the folder stays",
       [](GeneratorTest& t) {
         std::filesystem::create_directory(kOutput);
         t.add("index.htm", kIndex);
         t.add("logo.gif", kLogo);
       },
       "Cannot open output file: WEB.C.\n\a", "", 0, 0, 2},
      {"output folder missing: the temporary file cannot be made there",
       [](GeneratorTest& t) {
         t.add("index.htm", kIndex);
         t.add("logo.gif", kLogo);
       },
       "Cannot open output file: nodir/WEB.C.\n\aCannot open output file: nodir/WEB.C.\n\a",
       "", 0, 0, 2, "nodir/WEB.C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(kOutput);
    reset();
    Settings.output.shown = c.output_path;
    c.setup(*this);
    EXPECT_EQ(convert_all(), c.messages);
    if (c.output.empty()) {
      EXPECT_FALSE(std::filesystem::is_regular_file(c.output_path));
    } else {
      EXPECT_EQ(read_file(c.output_path), c.output);
    }
    EXPECT_EQ(FilesConverted, c.files);
    EXPECT_EQ(BytesConverted, c.bytes);
    EXPECT_EQ(FilesLeftOut, c.left_out);
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    if (c.output.empty() && c.output_path == kOutput) {
      EXPECT_TRUE(std::filesystem::is_directory(kOutput));
    }
  }
}

// The temporary file has a name no file has: an input or an output called
// like the old fixed name is an ordinary file.
TEST_F(GeneratorTest, TemporaryFileNeverTakesAnExistingName) {
  add("__Cweb__.tmp", kIndex);
  add("logo.gif", kLogo);
  ASSERT_EQ(convert_all(), "");
  EXPECT_EQ(read_file("__Cweb__.tmp"), kIndex);
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  EXPECT_NE(read_file(kOutput).find("   { \"__Cweb__.tmp\", &__Cweb___tmp, 16 },"),
            std::string::npos);

  reset();
  Settings.output.shown = "__Cweb__.tmp";
  std::filesystem::remove("__Cweb__.tmp");
  add("index.htm", kIndex);
  add("logo.gif", kLogo);
  ASSERT_EQ(convert_all(), "");
  std::string expected = golden();
  expected.replace(expected.find(kOutput), kOutput.size(), "__Cweb__.tmp");
  EXPECT_EQ(read_file("__Cweb__.tmp"), expected);
}

// A symbolic link given as the output stays a link; the file it points to
// gets the output, and the temporary file is made beside that file.
TEST_F(GeneratorTest, OutputThroughASymbolicLinkKeepsTheLink) {
  std::error_code error;
  std::filesystem::create_directory("real");
  write_file("real/site.c", "old");
  std::filesystem::create_symlink("real/site.c", "link.c", error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  Settings.output.shown = "link.c";
  add("index.htm", kIndex);
  add("logo.gif", kLogo);
  ASSERT_EQ(convert_all(), "");
  EXPECT_TRUE(std::filesystem::is_symlink("link.c"));
  std::string expected = golden();
  expected.replace(expected.find(kOutput), kOutput.size(), "link.c");
  EXPECT_EQ(read_file("real/site.c"), expected);
}

// Someone removes the temporary file during the run (a clean-up of
// leftover files): what it held is gone, so the output stays as it was and
// every file counts as left out.
TEST_F(GeneratorTest, TemporaryFileRemovedDuringTheRun) {
  write_file(kOutput, "earlier");
  add("index.htm", kIndex);
  add("logo.gif", kLogo);
  ASSERT_EQ(convert_file(0, input_path(0), kOutput, 16), 0);
  ++FilesConverted;
  ASSERT_EQ(temporary_files().size(), 1u);
  const std::string temp = temporary_files()[0];
  // On Windows nobody else can remove wpack's own file while it is open.
  std::error_code refused;
  std::filesystem::remove(temp, refused);
  if (testing_support::kWindows && refused) GTEST_SKIP() << "the temporary file is wpack's alone";
  EXPECT_EQ(convert_file(1, input_path(1), kOutput, 17), 0);
  ++FilesConverted;
  ::testing::internal::CaptureStderr();
  finish_output();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot open temp file: " + temp + ".\n\a");
  EXPECT_EQ(read_file(kOutput), "earlier");
  EXPECT_EQ(FilesConverted, 0u);
  EXPECT_EQ(FilesLeftOut, 2u);
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// Loading refuses a named pipe; one put in a loaded file's place before its
// conversion must not hold the run up either.
TEST_F(GeneratorTest, InputThatBecameANamedPipeIsNotWaitedFor) {
  add("index.htm", kIndex);
  if (!testing_support::make_named_pipe("logo.gif")) GTEST_SKIP() << "no named pipes";
  add_missing("logo.gif", 17);
  testing_support::watchdog(20);  // a conversion that waits here ends the test binary instead
  EXPECT_EQ(convert_all(), "Cannot open input file: logo.gif.\n\a");
  testing_support::watchdog(0);
  EXPECT_EQ(read_file(kOutput), golden_first_file());
}

// The generated file compiled by the system's C compiler against a stand-in
// configuration header, and a checker that compares every array and row
// with the file it came from.
TEST_F(GeneratorTest, GeneratedFileCompilesAndHoldsEveryFile) {
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
  std::string bytes256;
  for (int b = 0; b < 256; ++b) bytes256 += static_cast<char>(b);
  std::string big_text, big_binary;
  for (int i = 0; big_text.size() < (1u << 20) + 1000; ++i) {
    big_text += "line " + std::to_string(i) + std::string(i % 97, i % 3 ? 'w' : ' ') +
                (i % 5 ? "\r\n" : "\n");
  }
  for (uint32_t i = 0; big_binary.size() < (1u << 20) + 100; ++i) {
    big_binary += static_cast<char>((i * 2654435761u) >> 24);
  }
  struct Fixture {
    const char* name;
    char kind;  // 't' text, 'b' binary
    const char* array;
    std::string bytes;
  };
  const Fixture files[] = {
      {"index.htm", 't', "index_htm",
       "<html>\r\n\t<a href=\"x\\y\">caf\xc3\xa9 \xff\x80</a>\r\n" + std::string(200, 'n') +
           "\r\n" + [] { std::string s; for (int i = 0; i < 40; ++i) s += "word "; return s; }() +
           "\r\n\x01\x7f end"},
      {"style.CSS", 't', "style_CSS", "body { color: \"red\"; }\n\n\r\nlast\n\r"},
      {"empty.htm", 't', "empty_htm", ""},
      {"only_cr.js", 't', "only_cr_js", "\r"},
      {"trap.xml", 't', "trap_xml", kTrap},
      {"logo.gif", 'b', "logo_gif", bytes256 + bytes256 + bytes256},
      {"empty.bin", 'b', "empty_bin", ""},
      {"fifteen.png", 'b', "fifteen_png", bytes256.substr(100, 15)},
      {"img/pic.png", 'b', "img_pic_png", bytes256.substr(0, 31)},
      {"notes.txt", 'b', "notes_txt", "plain \"text\"\r\n"},
      {"big.xml", 't', "big_xml", big_text},
      {"big.bin", 'b', "big_bin", big_binary},
      // What sites made on Linux by today's tools hold.
      {"lf-only.html", 't', "lf_only_html", "<p>\n  one\n  two\n</p>\n"},
      {"lone_cr.css", 't', "lone_cr_css", "a\rb\r\nc\r"},
      {"min.js", 't', "min_js", "a?" "?=b;c?" "?(d)?" "?/x;e=f?" "?g:\"?" "?)\";?" "?" "?" "?\n"},
      {"404.html", 't', "_404_html", "<h1>404</h1>\n"},
      {"jquery-3.7.1.min.js", 't', "jquery_3_7_1_min_js", "!function(){}\n"},
      {"abcdefghijklmnopqrstuvwxyz012_one.htm", 't', "abcdefghijklmnopqrstuvwxyz012", "one"},
      {"abcdefghijklmnopqrstuvwxyz012_two.htm", 't', "abcdefghijklmnopqrstuvwxyz012_2", "two"},
      {"int", 'b', "int_2", "\x01"},
  };
  // Once from the files themselves, once from the contents loading left in
  // memory, as a real run converts. Both must write the same bytes, so the
  // second output is compared with the first and only the first compiled.
  std::string from_files;
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "from loaded contents" : "from the files");
    reset();
    std::string sizes = "#include \"WEB.C\"\nconst unsigned long ArraySizes[] = {\n";
    std::string arguments;
    for (const Fixture& f : files) {
      add(f.name, f.bytes);
      sizes += "  sizeof " + std::string(f.array) + ",\n";
      arguments += " "s + f.kind + ":" + f.name;
    }
    sizes += "};\n";
    if (loaded) load_input_files();
    // Two names cut to the same 29 characters: the notices say so.
    const std::string cut = "abcdefghijklmnopqrstuvwxyz012";
    EXPECT_EQ(convert_all(),
              "Web name cut to 29 characters: " + cut + "_one.htm is served as \"" + cut + "\"\n"
              // What to do, once a run, however many names were cut.
              "  Pages ask for the whole name: keep names to 29 characters (for a bundler's "
              "output, see \"From a bundler\" in wpack's README.md)\n"
              "Web name cut to 29 characters: " + cut + "_two.htm is served as \"" + cut + "\"\n"
              "Web name used twice: " + cut + "_two.htm is served as \"" + cut +
                  "\", which an earlier file has\n");
    EXPECT_EQ(FilesNotServed, 2u);
    ASSERT_EQ(FilesConverted, std::size(files));
    if (loaded) {
      EXPECT_TRUE(read_file(kOutput) == from_files) << "loaded contents give another output";
      continue;
    }
    from_files = read_file(kOutput);
    write_file("sizes.c", sizes);

    // Strict ISO C, where "??=" would be a trigraph. Literals longer than
    // the 4095 characters ISO C asks every compiler to take are the format's
    // own (a page is one string), so only that warning is let pass.
    // The configuration header wpack installs for host builds.
    const std::string client = std::string(WPACK_SOURCE_DIR) + "/convert/testdata/client";
    const std::string header = std::string(WPACK_SOURCE_DIR) + "/cmake/host";
    for (const char* standard : {"c99", "c11"}) {
      SCOPED_TRACE(standard);
      std::string compile = "cc -std="s + standard +
                            " -pedantic -Wall -Wextra -Werror -Wno-overlength-strings -I" +
                            header + " sizes.c " + client + "/checker.c -o checker >compile.txt 2>&1";
      ASSERT_EQ(std::system(compile.c_str()), 0) << read_file("compile.txt");
      EXPECT_EQ(std::system(("./checker" + arguments + " >check.txt 2>&1").c_str()), 0)
          << read_file("check.txt");
    }
  }
}

}  // namespace
