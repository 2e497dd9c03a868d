#include "convert/generated_file.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "testing/test_support.h"

namespace {

using namespace std::string_literals;
using testing_support::crlf;
using testing_support::read_file;
using testing_support::ScopedTempDir;
using testing_support::write_file;

// A site with what real files hold and what is hard to read back: "??"
// runs, quotes and backslashes, LF, CR and CR LF ends, empty files, every
// byte value, lines broken at blanks, names the table cuts and doubles, and
// names that hold quotes, "??", line ends or C.
void write_site(const std::string& dir) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  std::string long_line;
  for (int i = 0; i < 60; ++i) long_line += "word? ";
  std::string big_text;
  for (int i = 0; big_text.size() < (300u << 10); ++i) {
    big_text += "line " + std::to_string(i) + std::string(i % 90, i % 3 ? '?' : ' ') +
                (i % 4 ? "\r\n" : "\n");
  }
  std::string big_binary;
  for (uint32_t i = 0; big_binary.size() < (200u << 10) + 7; ++i) {
    big_binary += static_cast<char>((i * 2654435761u) >> 24);
  }
  write_file(dir + "/index.html", "<p class=\"a\">\\x\\\\</p>\r\n<b>?" "?=?" "?/?" "?" "?</b>\n\rlast\r");
  write_file(dir + "/trigraphs.js", "a?" "?=b;c?" "?(d)?" "?/x;e=f?" "?g:\"?" "?)\";?" "?" "?" "?\n?");
  write_file(dir + "/empty.htm", "");
  write_file(dir + "/empty.bin", "");
  write_file(dir + "/only_cr.css", "\r\r");
  write_file(dir + "/lf.css", "\n\n\n");
  write_file(dir + "/long.txt.htm", long_line + "\n" + long_line);
  write_file(dir + "/controls.xml", "\x01\x7f\xff\x80 \t\f\v" + "\x00"s + "z");
  write_file(dir + "/all.png", all_bytes + all_bytes);
  write_file(dir + "/fifteen.gif", all_bytes.substr(1, 15));
  write_file(dir + "/big.htm", big_text);
  write_file(dir + "/big.bin", big_binary);
  write_file(dir + "/trap.htm", "#define FILECNT   9\nconst struct http_file FileTab[FILECNT] = {\n};\n/*\n");
  // Names a file system allows and a C literal does not hold as they are.
  write_file(dir + "/q\"uote.htm", "quote");
  write_file(dir + "/what?" "?=?" "?" "?.css", "trigraph");
  write_file(dir + "/line\nend\r.png", "ends");
  write_file(dir + "/x\",0,0},{\"y.js", "C of its own");
  write_file(dir + "/assets/abcdefghijklmnopqrstuv_one.woff2", "one");
  write_file(dir + "/assets/abcdefghijklmnopqrstuv_two.woff2", "two");
}

// The generated file, compiled by the C compiler with a client that dumps
// every row and its array, and read by the reader: the same bytes.
TEST(GeneratedFileReader, ReadsWhatTheCompilerReads) {
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
  ScopedTempDir dir;
  write_site(dir.file("site"));
  testing_support::RunResult run = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir.path());
  // Cut and doubled names make the run say so (and exit 2); the file holds
  // every file all the same.
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 2) << run.out << run.err;
  std::string text = read_file(dir.file("web.c"));

  GeneratedFile file;
  std::string error;
  ASSERT_TRUE(read_generated_file(text, &file, &error)) << error;
  ASSERT_EQ(file.rows.size(), 19u);

  std::string sizes = "#include \"web.c\"\nconst unsigned long ArraySizes[] = {\n";
  for (const GeneratedRow& row : file.rows) sizes += "  sizeof " + file.arrays[row.array].name + ",\n";
  write_file(dir.file("sizes.c"), sizes + "};\n");
  const std::string client = std::string(WPACK_SOURCE_DIR) + "/convert/testdata/client";
  const std::string header = std::string(WPACK_SOURCE_DIR) + "/cmake/host";
  for (const char* standard : {"c99", "c11"}) {
    SCOPED_TRACE(standard);
    // Only warnings: a text file's NUL byte is kept in its literal, which
    // compilers warn about.
    std::string compile = "cd '" + dir.path() + "' && cc -std="s + standard +
                          " -pedantic -I'" + header +
                          "' sizes.c '" + client + "/dumper.c' -o dumper >compile.txt 2>&1 && ./dumper >rows.txt";
    ASSERT_EQ(std::system(compile.c_str()), 0) << read_file(dir.file("compile.txt"));
    std::istringstream rows(read_file(dir.file("rows.txt")));
    for (size_t i = 0; i < file.rows.size(); ++i) {
      const GeneratedRow& row = file.rows[i];
      const GeneratedArray& array = file.arrays[row.array];
      SCOPED_TRACE(row.web_name);
      size_t index = 0;
      uint64_t size = 0;
      rows >> index >> size;
      EXPECT_EQ(index, i);
      EXPECT_EQ(read_file(dir.file("name_" + std::to_string(i))), row.web_name);
      EXPECT_EQ(size, row.size);
      // A text array ends with the literals' NUL.
      std::string compiled = read_file(dir.file("array_" + std::to_string(i)));
      EXPECT_EQ(compiled, std::string(array.bytes) + (array.text ? "\0"s : ""));
    }
  }
  // And the bytes the rows serve are the files' own (text as the device
  // sends it: CR dropped, LF as CR LF).
  const GeneratedRow* index_row = nullptr;
  std::set<std::string> names;
  for (const GeneratedRow& row : file.rows) {
    if (row.web_name == "index.html") index_row = &row;
    names.insert(row.web_name);
  }
  // Each hard name is served as the file's own.
  for (const std::string name : {"q\"uote.htm", "what?" "?=?" "?" "?.css", "line\nend\r.png",
                                 "x\",0,0},{\"y.js"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  ASSERT_NE(index_row, nullptr);
  EXPECT_EQ(index_row->body(file.arrays), "<p class=\"a\">\\x\\\\</p>\r\n<b>?" "?=?" "?/?" "?" "?</b>\r\nlast");
}

const std::string kHead = crlf(
    "/*---\n * a header\n *---*/\n\n#include <VT700_Config.h>\n\n#define FILECNT   1\n\n"
    "const U16 FileCnt = FILECNT;\n\n/*---*/\n\n");
const std::string kArray = crlf("const U8 xhuge a_htm[] = {\n   \"ab\\\"\\\\\\?\\r\\n\"\n};\n\n");
const std::string kTable = crlf("const struct http_file FileTab[FILECNT] = {\n   { \"a.htm\", &a_htm, 7 },\n};\n");
const std::string kEnd = crlf("\n/*---\n * end of file\n *---*/\n");

TEST(GeneratedFileReader, ReadsTheSmallestFileAndItsEmptyForms) {
  GeneratedFile file;
  std::string error;
  ASSERT_TRUE(read_generated_file(kHead + kArray + kTable + kEnd, &file, &error)) << error;
  ASSERT_EQ(file.rows.size(), 1u);
  EXPECT_EQ(file.rows[0].web_name, "a.htm");
  EXPECT_EQ(file.rows[0].body(file.arrays), "ab\"\\?\r\n");
  EXPECT_TRUE(file.arrays[0].text);

  // Empty files (a text's "" and a binary's one 0x00), LF line ends, a web
  // name that is empty.
  std::string empties =
      "#define FILECNT 2\nconst U8 xhuge t[] = {\n   \"\"\n};\nconst U8 xhuge b[] = {\n   0x00,\n};\n"
      "const struct http_file FileTab[FILECNT] = {\n   { \"\", &t, 0 },\n   { \"b\", &b, 0 },\n};\n";
  ASSERT_TRUE(read_generated_file(empties, &file, &error)) << error;
  EXPECT_EQ(file.arrays[0].bytes, "");
  EXPECT_EQ(file.arrays[1].bytes, "\0"s);
  EXPECT_EQ(file.rows[0].web_name, "");
  EXPECT_EQ(file.rows[1].body(file.arrays), "");
}

// Anything wpack does not write is refused, naming the line.
TEST(GeneratedFileReader, RefusesWhatWpackDoesNotWrite) {
  auto with_array = [](const std::string& body) {
    return kHead + crlf("const U8 xhuge a_htm[] = {\n" + body + "};\n") + kTable;
  };
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1: the end of the file, and no table FileTab"},
      {"hello\r\n", "line 1: not a line wpack writes: \"hello\""},
      {"/* open\r\n", "line 1: a comment that never ends"},
      {"/* a */ b\r\n", "line 1: text after a comment: \"/* a */ b\""},
      {kHead + "#define FILECNT 2\r\n", "line 13: a second count line"},
      // Octal to a compiler.
      {"#define FILECNT 01\r\n", "line 1: not a count line: \"#define FILECNT 01\""},
      {kHead + kArray + crlf("const struct http_file FileTab[FILECNT] = {\n   { \"a.htm\", &a_htm, 07 },\n};\n"),
       "line 18: not a table row { \"web name\", &array, size }: \"   { \"a.htm\", &a_htm, 07 },\""},
      {kArray + kTable, "line 5: the table before the count line"},
      {with_array("   \"a\\tb\\r\\n\"\n"), "line 14: an escape wpack does not write: \\t"},
      {with_array("   \"a?" "?=\"\n"), "line 14: \"??\" in a string literal (a trigraph)"},
      {with_array("   \"a\\?" "?\"\n"), "line 14: \"??\" in a string literal (a trigraph)"},
      {with_array("   \"abc\n"), "line 14: a string literal without its closing quote"},
      {with_array("   \"abc\" x\n"), "line 14: text after a string literal: \"   \"abc\" x\""},
      {with_array("   0x41,0x4G,\n"), "line 14: not a byte 0xHH,: \"0x4G,\""},
      {with_array("   0x41\n"), "line 14: not a byte 0xHH,: \"0x41\""},
      {with_array("   \"ab\"\n   0x41,\n"), "line 15: string literals and bytes mixed in array a_htm"},
      {with_array(""), "line 13: array a_htm has no bytes"},
      {with_array("   \"abc\"\n"), "line 17: a row of 7 bytes, but array a_htm holds 3"},
      {kHead + kArray + kArray + kTable, "line 17: a second array a_htm"},
      {kHead + kTable, "line 14: a row of array a_htm, which no array before the table defines"},
      {kHead + kArray + crlf("const struct http_file FileTab[FILECNT] = {\n};\n"),
       "line 17: the table has 0 rows, the count line says 1"},
      {kHead + kArray + crlf("const struct http_file FileTab[FILECNT] = {\n   { \"q\"x\", &a_htm, 7 },\n};\n"),
       "line 18: not a table row { \"web name\", &array, size }: \"   { \"q\"x\", &a_htm, 7 },\""},
      {kHead + kArray + crlf("const struct http_file FileTab[FILECNT] = {\n   { \"a?\\?" "?=\", &a_htm, 7 },\n};\n"),
       "line 18: \"??\" in a web name (a trigraph): \"   { \"a?\\?" "?=\", &a_htm, 7 },\""},
      {kHead + kArray + kTable + "int x;\r\n", "line 20: text after the table: \"int x;\""},
      {kHead + kArray + crlf("const struct http_file FileTab[FILECNT] = {\n   { \"a.htm\", &a_htm, 7 },\n"),
       "line 18: the end of the file inside the table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GeneratedFile file;
    std::string error;
    EXPECT_FALSE(read_generated_file(c.text, &file, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(file.rows.empty());
  }
}

// A file that grows after its size was taken (or whose size the system
// gives wrong) is read no further than the bound: one line without an end,
// longer than the bound, is refused, not read whole.
std::atomic<uint64_t> BytesRead{0};

int64_t small_size(platform::system::Handle) { return 10; }

int64_t counted_read_at(platform::system::Handle file, uint64_t offset, void* buffer, size_t n) {
  int64_t got = platform::system::kSystemCalls.read_at(file, offset, buffer, n);
  if (got > 0) BytesRead += static_cast<uint64_t>(got);
  return got;
}

TEST(GeneratedFileReader, ReadsNoBytePastTheBound) {
  testing_support::ScopedTempDir dir;
  write_file(dir.file("long.c"), std::string(100000, 'x'));
  platform::File input = platform::open_for_reading(dir.file("long.c"));
  ASSERT_TRUE(input.is_open());
  platform::system::Calls calls = platform::system::kSystemCalls;
  calls.size = small_size;
  calls.read_at = counted_read_at;
  platform::system::ScopedCalls faulty(calls);
  GeneratedFile file;
  std::string error;
  EXPECT_FALSE(read_generated_file(input, &file, &error, 4096));
  EXPECT_EQ(error, "more than 4096 bytes, larger than any file wpack writes (4096 bytes at most)");
  EXPECT_LE(BytesRead.load(), 4097u);
}

}  // namespace
