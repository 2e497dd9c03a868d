// The C source generator. The first file of a run creates the output; each
// further file is added by copying the earlier output into "__Cweb__.tmp"
// with the count raised, appending its array and a new table, and putting the
// temporary file in the output's place.
#include "convert/generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "cmdline/run_settings.h"
#include "convert/input_files.h"
#include "driver/program.h"

namespace {

constexpr char kTempName[] = "__Cweb__.tmp";
constexpr std::string_view kCountText = "#define FILECNT";
constexpr std::string_view kTableText = "const struct http_file FileTab[FILECNT]";
constexpr size_t kBufferSize = 1 << 20;
// Reads that look for one line in the earlier output start smaller: the count
// line and the table's rows are found in the first few kilobytes they read.
constexpr size_t kLineBlockSize = 64 << 10;
constexpr size_t kNameLimit = 29;

// Where the table begins in the output this run last wrote, so that the next
// file finds it without reading the arrays in front of it.
struct GeneratorState {
  uint64_t table_offset = 0;         // offset of the table line
  uint64_t output_length = 0;        // length of the whole output
  std::unique_ptr<char[]> input;     // read buffer for input files and scans
  std::unique_ptr<char[]> output;    // formatting buffer of the written stream
} State;

char* input_buffer() {
  if (!State.input) State.input.reset(new char[kBufferSize]);
  return State.input.get();
}

char* output_buffer() {
  if (!State.output) State.output.reset(new char[kBufferSize]);
  return State.output.get();
}

std::string hyphens(size_t count) { return std::string(count, '-'); }

// "/*", 75 hyphens and "*/": ends the declarations and every array block.
std::string separator_line() { return "/*" + hyphens(75) + "*/"; }

std::string closing_comment() {
  return "/*" + hyphens(76) + "\r\n * end of file\r\n *" + hyphens(75) + "*/\r\n";
}

std::string table_row(const char* web_name, int32_t size) {
  return "   { \"" + std::string(web_name) + "\", &" + ArrayName + ", " + std::to_string(size) +
         " },\r\n";
}

// The output file's name for the header: what follows the last "/".
std::string output_name(const std::string& output_path) {
  size_t slash = output_path.rfind('/');
  return slash == std::string::npos ? output_path : output_path.substr(slash + 1);
}

// Drops OutputPrefix and the one character after it from a name that begins
// with it; keeps at most 29 characters of the rest.
std::string strip_prefix(const char* name) {
  std::string_view rest(name);
  if (!OutputPrefix.empty() && rest.compare(0, OutputPrefix.size(), OutputPrefix) == 0) {
    // A name equal to the prefix has nothing after it to drop.
    rest.remove_prefix(std::min(rest.size(), OutputPrefix.size() + 1));
  }
  return std::string(rest.substr(0, kNameLimit));
}

// The stream being written, formatted in a large buffer. It counts every byte
// that reached the file, those copied in before it took over included, and
// remembers whether any write fell short.
class OutputBuffer {
 public:
  OutputBuffer(platform::File& file, uint64_t written) : file_(file), written_(written) {}

  // Room for at least n more bytes; the caller stores them and calls commit.
  char* reserve(size_t n) {
    if (kBufferSize - fill_ < n) flush();
    return data_ + fill_;
  }
  void commit(char* end) { fill_ = static_cast<size_t>(end - data_); }
  void append(std::string_view text) {
    while (!text.empty()) {
      char* at = reserve(1);
      size_t n = std::min(text.size(), kBufferSize - fill_);
      std::memcpy(at, text.data(), n);
      commit(at + n);
      text.remove_prefix(n);
    }
  }
  void flush() {
    if (file_.write(data_, fill_) != fill_) failed_ = true;
    written_ += fill_;
    fill_ = 0;
  }
  uint64_t position() const { return written_ + fill_; }
  bool failed() const { return failed_; }

 private:
  platform::File& file_;
  char* data_ = output_buffer();
  size_t fill_ = 0;
  uint64_t written_;
  bool failed_ = false;
};

// How each byte of a text file stands in a literal: the quote and the
// backslash escaped, CR dropped, every other byte as it is. One table
// lookup and one two-byte store a byte, with no branch on the byte.
struct EscapeTable {
  char text[256][2] = {};
  uint8_t length[256] = {};
  constexpr EscapeTable() {
    for (int b = 0; b < 256; ++b) {
      text[b][0] = static_cast<char>(b);
      length[b] = 1;
    }
    text['"'][0] = '\\';
    text['"'][1] = '"';
    length['"'] = 2;
    text['\\'][0] = '\\';
    text['\\'][1] = '\\';
    length['\\'] = 2;
    length['\r'] = 0;
  }
};
constexpr EscapeTable kEscape;

// True when one of the eight bytes of `word` is `byte` (the classic test for
// a zero byte, applied to word ^ byte-in-every-lane).
constexpr bool word_has(uint64_t word, uint8_t byte) {
  uint64_t x = word ^ (0x0101010101010101ull * byte);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Input bytes formatted between two checks for room in the output: small
// enough that their worst case fits the output buffer many times over.
constexpr size_t kChunk = 64 << 10;

// Literal positions up to this one never end at a blank.
constexpr unsigned kBlankBreak = 75;

// Turns a text file into string literals. A literal ends at a LF (written as
// the escapes for CR LF) or before a blank that would be its 76th input byte
// or later; `count_` is the number of input bytes in the open literal (0: no
// literal is open). Each line is found with memchr; its first bytes, which
// no blank can break, are copied eight at a time where they need no escape.
class TextArrayWriter {
 public:
  explicit TextArrayWriter(OutputBuffer& out) : out_(out) {}

  // Output room `chunk` input bytes may need at worst: 11 a byte, for a LF
  // closing one literal and opening the next ("\r\n" escapes, quote, CR LF,
  // then three blanks and a quote).
  static size_t room(size_t chunk) { return chunk * 11 + 16; }

  void finish() {
    if (count_ != 0) out_.append("\"\r\n");
    out_.append("};\r\n\r\n");
  }

  /// Formats the input bytes p..end at `at`; returns the end of the output.
  char* format(const uint8_t* p, const uint8_t* end, char* at) {
    while (p < end) {
      auto* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const uint8_t* line_end = lf ? lf : end;
      while (p < line_end) {
        if (count_ == 0) at = put(at, "   \"");
        // Up to the 75th byte of the literal no blank can end it.
        size_t room = count_ < kBlankBreak ? kBlankBreak - count_ : 0;
        const uint8_t* safe_end = p + std::min(room, static_cast<size_t>(line_end - p));
        at = copy_escaped(p, safe_end, at);
        count_ += static_cast<unsigned>(safe_end - p);
        p = safe_end;
        // Beyond it, the next blank closes the literal and opens the next.
        while (p < line_end && *p != ' ') {
          at = put_byte(at, *p++);
          ++count_;
        }
        if (p < line_end) {
          at = put(at, "\"\r\n   \" ");
          count_ = 1;
          ++p;
        }
      }
      if (lf) {
        if (count_ == 0) at = put(at, "   \"");
        at = put(at, "\\r\\n\"\r\n");
        count_ = 0;
        p = lf + 1;
      }
    }
    return at;
  }

 private:
  static char* copy_escaped(const uint8_t* p, const uint8_t* end, char* at) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (!word_has(word, '"') && !word_has(word, '\\') && !word_has(word, '\r')) {
        std::memcpy(at, p, 8);
        at += 8;
      } else {
        for (int i = 0; i < 8; ++i) at = put_byte(at, p[i]);
      }
      p += 8;
    }
    while (p < end) at = put_byte(at, *p++);
    return at;
  }

  static char* put_byte(char* at, uint8_t byte) {
    std::memcpy(at, kEscape.text[byte], 2);
    return at + kEscape.length[byte];
  }

  template <size_t N>
  static char* put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
  }

  OutputBuffer& out_;
  unsigned count_ = 0;
};

// "0xHH," for every byte, padded to eight so that one eight-byte copy writes
// an entry (the three bytes behind it are overwritten by what follows).
struct HexTable {
  char of[256][8] = {};
  constexpr HexTable() {
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      of[b][0] = '0';
      of[b][1] = 'x';
      of[b][2] = digits[b >> 4];
      of[b][3] = digits[b & 15];
      of[b][4] = ',';
    }
  }
};
constexpr HexTable kHex;

// Turns a binary file into lines of 15 "0x%02X," entries.
class BinaryArrayWriter {
 public:
  explicit BinaryArrayWriter(OutputBuffer& out) : out_(out) {}

  // 80 bytes a full line of 15, plus the slack of the eight-byte stores.
  static size_t room(size_t chunk) { return chunk / 15 * 80 + 128; }

  void finish() { out_.append("\r\n};\r\n\r\n"); }

  /// Formats the input bytes p..end at `at`; returns the end of the output.
  char* format(const uint8_t* p, const uint8_t* end, char* at) {
    while (p < end && count_ != 0) at = put_entry(at, *p++);
    while (end - p >= 15) {
      std::memcpy(at, "   ", 3);
      at += 3;
      for (int i = 0; i < 15; ++i) at = store(at, p[i]);
      std::memcpy(at, "\r\n", 2);
      at += 2;
      p += 15;
    }
    while (p < end) at = put_entry(at, *p++);
    return at;
  }

 private:
  char* put_entry(char* at, uint8_t byte) {
    if (count_ == 0) {
      std::memcpy(at, "   ", 3);
      at += 3;
    }
    at = store(at, byte);
    if (++count_ == 15) {
      std::memcpy(at, "\r\n", 2);
      at += 2;
      count_ = 0;
    }
    return at;
  }

  static char* store(char* at, uint8_t byte) {
    std::memcpy(at, kHex.of[byte], 8);
    return at + 5;
  }

  OutputBuffer& out_;
  unsigned count_ = 0;
};

// Where an array's bytes come from: the contents loaded for the file, or,
// when there are none, the open input read in large blocks.
struct ArraySource {
  platform::File& input;
  const uint8_t* contents;  // the loaded bytes, or nullptr
  int32_t size;             // their number
};

// Hands `n` input bytes to the writer a chunk at a time, each with room for
// its worst case reserved in the output first.
template <typename Writer>
void feed(Writer& writer, OutputBuffer& out, const uint8_t* data, size_t n) {
  while (n > 0) {
    size_t chunk = std::min(n, kChunk);
    char* at = out.reserve(Writer::room(chunk));
    out.commit(writer.format(data, data + chunk, at));
    data += chunk;
    n -= chunk;
  }
}

template <typename Writer>
void write_array(const ArraySource& source, OutputBuffer& out) {
  Writer writer(out);
  if (source.contents) {
    feed(writer, out, source.contents, static_cast<size_t>(source.size));
  } else {
    char* buffer = input_buffer();
    while (size_t n = source.input.read(buffer, kBufferSize)) {
      feed(writer, out, reinterpret_cast<const uint8_t*>(buffer), n);
    }
  }
  writer.finish();
}

void write_file_header(OutputBuffer& out, int32_t size, const std::string& output_path) {
  const std::string rule = " *" + hyphens(76) + "\r\n";
  out.append("/*" + hyphens(76) + "\r\n");
  out.append(" *      Generated by " + ProgramTitle + "\r\n");
  out.append(rule);
  out.append(" *      Name:    " + output_name(output_path) + "\r\n");
  out.append(" *      Purpose: HTTP Web page, generated by the user.\r\n");
  out.append(" *      Note:    This is a generated file, do not modify !!!\r\n");
  out.append(rule);
  out.append(" *      This code is part of the VX700 Run-Time Library.\r\n");
  out.append(" *      " + CopyrightText + "\r\n");
  out.append(" *" + hyphens(75) + "*/\r\n");
  out.append("\r\n#include <VT700_Config.h>\r\n");
  out.append("\r\n" + std::string(kCountText) + "   1\r\n");
  out.append("\r\nconst U16 FileCnt = FILECNT;\r\n");
  out.append("\r\n" + separator_line() + "\r\n\r\n");
  FileTabText = std::string(kTableText) + " = {\r\n" +
                table_row(web_name_entry(FileNumber), size) + "};\r\n";
}

// Reads a file line by line from an offset, a large block at a time.
class LineReader {
 public:
  LineReader(platform::File& file, uint64_t offset) : file_(file), offset_(offset) {}

  // The next line with its LF, or what is left before the end of the file.
  bool next(std::string* line) {
    line->clear();
    for (;;) {
      if (begin_ == end_ && !fill()) return !line->empty();
      const char* start = input_buffer() + begin_;
      const void* lf = std::memchr(start, '\n', end_ - begin_);
      size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : end_ - begin_;
      line->append(start, n);
      begin_ += n;
      if (lf) return true;
    }
  }

 private:
  bool fill() {
    offset_ += end_;
    begin_ = 0;
    end_ = file_.read_at(offset_, input_buffer(), kLineBlockSize);
    return end_ != 0;
  }

  platform::File& file_;
  uint64_t offset_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Offset of the first line at or after `from` (itself a line start) that
// begins with `text`, or the length of the file when none does.
uint64_t find_line_start(platform::File& file, uint64_t from, uint64_t length,
                         std::string_view text) {
  char* buffer = input_buffer();
  std::string probe(text.size(), '\0');
  auto begins_with_text = [&](uint64_t at, const char* in_buffer, size_t available) {
    if (available >= text.size()) return std::memcmp(in_buffer, text.data(), text.size()) == 0;
    return file.read_at(at, probe.data(), probe.size()) == probe.size() && probe == text;
  };
  if (from < length && file.read_at(from, probe.data(), probe.size()) == probe.size() &&
      probe == text) {
    return from;
  }
  size_t block_size = kLineBlockSize;
  for (uint64_t block = from; block < length; block_size = kBufferSize) {
    size_t n = file.read_at(block, buffer, block_size);
    if (n == 0) break;
    const char* end = buffer + n;
    const char* at = buffer;
    while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at)))) {
      ++at;  // the line starts behind its predecessor's LF
      uint64_t start = block + static_cast<uint64_t>(at - buffer);
      if (start >= length) return length;
      if (begins_with_text(start, at, static_cast<size_t>(end - at))) return start;
    }
    block += n;
  }
  return length;
}

// The count as the earlier output holds it: from the 17th character of the
// count line on, leading blanks skipped.
long long read_count(const std::string& line) {
  size_t at = kCountText.size() + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  long long n = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && n < 1000000000) {
    n = n * 10 + (line[at++] - '0');
  }
  return n;
}

// Where the table line starts: where this run last wrote it, when the output
// is still as it was left; otherwise the first line from `from` beginning
// with the table's text.
uint64_t find_table(platform::File& earlier, uint64_t from, uint64_t length) {
  if (length == State.output_length && State.table_offset > from &&
      State.table_offset < length) {
    std::string probe(kTableText.size() + 1, '\0');
    if (earlier.read_at(State.table_offset - 1, probe.data(), probe.size()) == probe.size() &&
        probe[0] == '\n' && std::string_view(probe).substr(1) == kTableText) {
      return State.table_offset;
    }
  }
  return find_line_start(earlier, from, length, kTableText);
}

// Rebuilds FileTabText from the earlier table at `offset`: its first line,
// the n earlier rows, then the new row; the earlier closing line is dropped.
void take_table(platform::File& earlier, uint64_t offset, long long rows, int32_t size) {
  LineReader reader(earlier, offset);
  std::string line;
  if (!reader.next(&FileTabText)) return;
  for (long long i = 0; i < rows; ++i) {
    if (!reader.next(&line)) return;
    FileTabText += line;
  }
  if (!reader.next(&line)) return;
  FileTabText += table_row(web_name_entry(FileNumber), size);
  FileTabText += "};\r\n";
}

// Copies the earlier output up to its table into the temporary file, with
// the count raised by one, and rebuilds FileTabText with the new row. Returns
// how many bytes the temporary file holds; `ok` turns false on a short write.
uint64_t copy_with_new_count(platform::File& earlier, platform::File& temp, int32_t size,
                             bool* ok) {
  FileTabText.clear();
  int64_t signed_length = earlier.size();
  uint64_t length = signed_length < 0 ? 0 : static_cast<uint64_t>(signed_length);
  uint64_t count_at = find_line_start(earlier, 0, length, kCountText);
  *ok = temp.append_from(earlier, 0, count_at);
  if (count_at == length) return count_at;

  std::string line;
  LineReader(earlier, count_at).next(&line);
  long long rows = read_count(line);
  std::string count_line = std::string(kCountText) + "   " + std::to_string(rows + 1) + "\r\n";
  *ok = temp.write(count_line.data(), count_line.size()) == count_line.size() && *ok;

  uint64_t after_count = count_at + line.size();
  uint64_t table_at = find_table(earlier, after_count, length);
  *ok = temp.append_from(earlier, after_count, table_at - after_count) && *ok;
  if (table_at < length) take_table(earlier, table_at, rows, size);
  return count_at + count_line.size() + (table_at - after_count);
}

void report(const char* what, const std::string& path) {
  std::fprintf(stderr, "Cannot open %s file: %s.\n\a", what, path.c_str());
}

// The array of the input, the separator, the table and the closing comment:
// what every file writes behind the header or the copied earlier text.
void write_file_body(const ArraySource& source, OutputBuffer& out, const std::string& input_path) {
  out.append("const U8 xhuge " + ArrayName + "[] = {\r\n");
  if (classify_file(input_path) == FileKind::Text) {
    write_array<TextArrayWriter>(source, out);
  } else {
    write_array<BinaryArrayWriter>(source, out);
  }
  out.append("\r\n" + separator_line() + "\r\n\r\n");
  State.table_offset = out.position();
  out.append(FileTabText);
  out.append("\r\n\r\n" + closing_comment());
  out.flush();
  State.output_length = out.position();
}

// The first file of the run: the output is created afresh.
int start_output(const std::string& input_path, const std::string& output_path, int32_t size,
                 const uint8_t* contents) {
  platform::File input = platform::open_input_file(input_path);
  if (!input.is_open()) {
    report("input", input_path);
    return 1;
  }
  platform::File output = platform::create_for_writing(output_path);
  if (!output.is_open()) {
    report("output", output_path);
    return 1;
  }
  OutputBuffer out(output, 0);
  write_file_header(out, size, output_path);
  write_file_body({input, contents, size}, out, input_path);
  if (!output.close() || out.failed()) {
    // A short file is no output: the next file starts it again.
    report("output", output_path);
    return 1;
  }
  return 0;
}

// A further file: the earlier output is copied through the temporary file,
// which then takes the output's place in one step.
int extend_output(const std::string& input_path, const std::string& output_path, int32_t size,
                  const uint8_t* contents) {
  uint64_t kept_table = State.table_offset;
  uint64_t kept_length = State.output_length;
  platform::File earlier = platform::open_for_reading(output_path);
  if (!earlier.is_open()) {
    report("output", output_path);
    return 1;
  }
  // Creating the temporary file must not empty the very output it copies.
  platform::File temp;
  if (!platform::same_existing_file(kTempName, output_path)) {
    temp = platform::create_for_writing(kTempName);
  }
  if (!temp.is_open()) {
    report("temp", kTempName);
    return 1;
  }
  bool copied = false;
  uint64_t written = copy_with_new_count(earlier, temp, size, &copied);
  earlier.close();
  platform::File input = platform::open_input_file(input_path);
  if (!input.is_open()) {
    report("input", input_path);
    return 1;
  }
  OutputBuffer out(temp, written);
  write_file_body({input, contents, size}, out, input_path);
  input.close();
  bool complete = temp.close() && copied && !out.failed();
  if (!complete || !platform::replace_file(kTempName, output_path)) {
    // The earlier output stands as it was, and so does what we know of it.
    State.table_offset = kept_table;
    State.output_length = kept_length;
    report(complete ? "output" : "temp", complete ? output_path : kTempName);
    return 1;
  }
  return 0;
}

}  // namespace

FileKind classify_file(const std::string& input_path) {
  static const char* const kTextExtensions[] = {
      "htm", "HTM", "html", "HTML", "cgi", "CGI", "inc", "INC", "css", "CSS",
      "js",  "JS",  "xml",  "XML",  "xsl", "XSL", "xslt", "XSLT", "cgx", "CGX"};
  size_t dot = input_path.rfind('.');
  if (dot == std::string::npos) return FileKind::Binary;
  std::string_view extension = std::string_view(input_path).substr(dot + 1);
  for (const char* text : kTextExtensions) {
    if (extension == text) return FileKind::Text;
  }
  return FileKind::Binary;
}

void set_output_prefix(const std::string& output_path) {
  size_t backslash = output_path.rfind('\\');
  size_t p = backslash == std::string::npos ? 0 : std::min(backslash, kNameLimit);
  OutputPrefix = output_path.substr(0, p);
}

void make_web_name(const char* typed_name) {
  std::string web = strip_prefix(typed_name);
  for (char& c : web) {
    if (c == '\\') c = '/';
  }
  // The typed name may live in the very entry being rewritten.
  std::strcpy(web_name_entry(FileNumber), web.c_str());
}

void make_array_name(const char* web_name) {
  ArrayName = strip_prefix(web_name);
  for (char& c : ArrayName) {
    if (c == '.' || c == '/' || c == '\\') c = '_';
  }
}

namespace {

// One file, its bytes taken from `contents` when they were loaded (the input
// is still opened, as a missing input must be reported), else from the file.
int convert_one(const std::string& input_path, const std::string& output_path, int32_t size,
                const uint8_t* contents) {
  set_output_prefix(output_path);
  make_web_name(web_name_entry(FileNumber));
  make_array_name(web_name_entry(FileNumber));
  int result = OutputStarted ? extend_output(input_path, output_path, size, contents)
                             : start_output(input_path, output_path, size, contents);
  if (result == 0) OutputStarted = true;
  return result;
}

}  // namespace

int convert_file(const std::string& input_path, const std::string& output_path, int32_t size) {
  return convert_one(input_path, output_path, size, nullptr);
}

void convert_all_files() {
  for (InputFile* record = InputFileList.head; record; record = record->link) {
    if (convert_one(input_path(FileNumber), Settings.output_path, record->size,
                    record->contents) == 0) {
      ++FilesConverted;
      BytesConverted += static_cast<uint32_t>(record->size);
    }
    ++FileNumber;
  }
}

void reset_generator_for_test() {
  FilesConverted = 0;
  BytesConverted = 0;
  OutputPrefix.clear();
  ArrayName.clear();
  FileTabText.clear();
  OutputStarted = false;
  State.table_offset = 0;
  State.output_length = 0;
}
