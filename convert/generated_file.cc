#include "convert/generated_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

// Files are read in blocks of this size.
constexpr size_t kBlockSize = 1 << 20;

constexpr std::string_view kCountText = "#define FILECNT";
constexpr std::string_view kIncludeLine = "#include <VT700_Config.h>";
constexpr std::string_view kFileCntLine = "const U16 FileCnt = FILECNT;";
constexpr std::string_view kArrayStart = "const U8 xhuge ";
constexpr std::string_view kArrayEnd = "[] = {";
constexpr std::string_view kTableStart = "const struct http_file FileTab[FILECNT] = {";

// The value of a hexadecimal digit; 0x100 (a bit no digit has) for any
// other byte.
struct HexValues {
  int16_t of[256] = {};
  constexpr HexValues() {
    for (int b = 0; b < 256; ++b) of[b] = 0x100;
    for (int d = 0; d < 10; ++d) of['0' + d] = static_cast<int16_t>(d);
    for (int d = 0; d < 6; ++d) {
      of['A' + d] = static_cast<int16_t>(10 + d);
      of['a' + d] = static_cast<int16_t>(10 + d);
    }
  }
};
constexpr HexValues kHexValue;

// The byte two hexadecimal digits stand for, indexed by the two characters
// as a little-endian 16-bit number; 0x100 set when either is no digit.
const uint16_t* hex_pairs() {
  static const std::unique_ptr<uint16_t[]> table = [] {
    std::unique_ptr<uint16_t[]> t(new uint16_t[65536]);
    for (unsigned i = 0; i < 65536; ++i) {
      int high = kHexValue.of[i & 0xFF];
      int low = kHexValue.of[i >> 8];
      t[i] = static_cast<uint16_t>((high | low) & 0x100 ? 0x100 : high << 4 | low);
    }
    return t;
  }();
  return table.get();
}

// Bytes that end a run of plain bytes in a string literal.
struct LiteralStops {
  bool of[256] = {};
  constexpr LiteralStops() {
    of[static_cast<unsigned char>('"')] = true;
    of[static_cast<unsigned char>('\\')] = true;
    of[static_cast<unsigned char>('?')] = true;
    of[static_cast<unsigned char>('\r')] = true;
  }
};
constexpr LiteralStops kLiteralStop;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The byte an escape wpack writes stands for ("\\r" and so on, by the
// character behind the backslash); -1 for any other escape.
int escaped_byte(char c) {
  switch (c) {
    case 'r': return '\r';
    case 'n': return '\n';
    case '"': case '\\': case '?': return c;
    default: return -1;
  }
}

bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string_view skip_blanks(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return s.substr(n);
}

// The start of a line for a message, with anything unprintable as "?".
std::string shown(std::string_view line) {
  std::string out = "\"";
  for (size_t i = 0; i < line.size() && i < 48; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return out + (line.size() > 48 ? "...\"" : "\"");
}

struct NotGenerated {
  std::string what;
};

// The lines of a text in memory, or of a file read a block at a time into a
// buffer that grows to hold the longest line (a text literal without blanks
// is as long as its file's line). A line is valid until the next one.
class LineSource {
 public:
  explicit LineSource(std::string_view text) : data_(text.data()), fill_(text.size()) {}
  LineSource(platform::File& file, uint64_t limit) : file_(&file), limit_(limit) {}

  // The next line with its LF, without it at the end of the text.
  bool next(std::string_view* line) {
    for (;;) {
      const void* lf =
          fill_ > scanned_ ? std::memchr(data_ + scanned_, '\n', fill_ - scanned_) : nullptr;
      if (lf) {
        size_t end = static_cast<size_t>(static_cast<const char*>(lf) - data_) + 1;
        *line = std::string_view(data_ + start_, end - start_);
        start_ = scanned_ = end;
        return true;
      }
      scanned_ = fill_;
      if (!file_ || !refill()) {
        if (start_ == fill_) return false;
        *line = std::string_view(data_ + start_, fill_ - start_);
        start_ = scanned_ = fill_;
        return true;
      }
    }
  }

 private:
  // Moves the unfinished line to the front and reads behind it.
  bool refill() {
    size_t keep = fill_ - start_;
    if (!buffer_ || keep * 2 > capacity_) {
      size_t capacity = std::max(kBlockSize, capacity_ * 2);
      std::unique_ptr<char[]> bigger(new char[capacity]);
      if (keep) std::memcpy(bigger.get(), data_ + start_, keep);
      buffer_ = std::move(bigger);
      capacity_ = capacity;
    } else if (keep) {
      std::memmove(buffer_.get(), data_ + start_, keep);
    }
    data_ = buffer_.get();
    start_ = 0;
    scanned_ = fill_ = keep;
    size_t n = file_->read_at(offset_, buffer_.get() + fill_,
                              static_cast<size_t>(std::min<uint64_t>(capacity_ - fill_, limit_ - offset_)));
    offset_ += n;
    fill_ += n;
    char more;
    if (n == 0 && offset_ == limit_ && file_->read_at(offset_, &more, 1) == 1) {
      throw NotGenerated{larger_than_generated("more than " + std::to_string(offset_), limit_)};
    }
    return n != 0;
  }

  const char* data_ = nullptr;
  size_t start_ = 0;     // the next line's first byte
  size_t scanned_ = 0;   // no LF before this
  size_t fill_ = 0;      // bytes in data_
  platform::File* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  uint64_t offset_ = 0;  // of the file's next unread byte
  uint64_t limit_ = 0;   // no byte at or after this is read
};

class GeneratedReader {
 public:
  // `capacity`: the bytes of the text, which its arrays never exceed.
  GeneratedReader(LineSource& source, GeneratedFile* file, size_t capacity)
      : source_(source), file_(*file) {
    file_.storage = GeneratedFile::Storage(capacity);
    if (capacity > 0 && !file_.storage.data) throw std::bad_alloc();
    out_ = file_.storage.data;
    out_end_ = out_ + capacity;
  }

  void read() {
    while (next_line()) {
      std::string_view line = line_;
      if (skip_blanks(line).empty()) continue;
      if (starts_with(line, "/*")) {
        skip_comment();
      } else if (table_seen_) {
        fail("text after the table: " + shown(line));
      } else if (line == kIncludeLine) {
        continue;
      } else if (starts_with(line, kCountText)) {
        read_count_line(line);
      } else if (line == kFileCntLine) {
        if (count_ < 0) fail("FileCnt before the count line");
      } else if (starts_with(line, kArrayStart)) {
        read_array(line);
      } else if (line == kTableStart) {
        if (count_ < 0) fail("the table before the count line");
        read_table();
      } else {
        fail("not a line wpack writes: " + shown(line));
      }
    }
    ++line_number_;
    if (!table_seen_) fail("the end of the file, and no table FileTab");
  }

  [[noreturn]] void fail(const std::string& what) {
    throw NotGenerated{"line " + std::to_string(line_number_) + ": " + what};
  }

 private:
  // The next line without its line end (LF or CR LF).
  bool next_line() {
    if (!source_.next(&line_)) return false;
    ++line_number_;
    if (!line_.empty() && line_.back() == '\n') line_.remove_suffix(1);
    if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
    return true;
  }

  // A comment opened at the line's start ends at the end of a line.
  void skip_comment() {
    size_t from = 2;
    for (;;) {
      size_t end = line_.find("*/", from);
      if (end != std::string_view::npos) {
        if (end + 2 != line_.size()) fail("text after a comment: " + shown(line_));
        return;
      }
      if (!next_line()) fail("a comment that never ends");
      from = 0;
    }
  }

  // "#define FILECNT" blanks digits
  void read_count_line(std::string_view line) {
    if (count_ >= 0) fail("a second count line");
    std::string_view rest = line.substr(kCountText.size());
    std::string_view digits = skip_blanks(rest);
    // A leading 0 would make the number octal to a compiler.
    if (digits.size() == rest.size() || digits.empty() || digits.size() > 9 ||
        (digits.size() > 1 && digits[0] == '0')) {
      fail("not a count line: " + shown(line));
    }
    long long n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') fail("not a count line: " + shown(line));
      n = n * 10 + (c - '0');
    }
    count_ = n;
  }

  // array = "const U8 xhuge " name "[] = {" line { line } "};"
  void read_array(std::string_view line) {
    std::string_view name = line.substr(kArrayStart.size());
    if (name.size() < kArrayEnd.size() ||
        name.substr(name.size() - kArrayEnd.size()) != kArrayEnd) {
      fail("not an array's first line: " + shown(line));
    }
    name.remove_suffix(kArrayEnd.size());
    if (!is_identifier(name)) fail("an array name that is no C identifier: " + shown(name));
    if (!array_index_.emplace(std::string(name), file_.arrays.size()).second) {
      fail("a second array " + std::string(name));
    }
    file_.arrays.push_back(GeneratedArray{std::string(name), false, {}});
    GeneratedArray& array = file_.arrays.back();
    size_t first_line = line_number_;
    char* start = out_;
    bool any = false;
    for (;;) {
      if (!next_line()) fail("the end of the file inside array " + array.name);
      std::string_view rest = skip_blanks(line_);
      if (rest.empty()) continue;
      if (rest == "};") break;
      // A line never holds more bytes than characters; only a file that grew
      // while it was read can hold more than its size said.
      if (rest.size() > static_cast<size_t>(out_end_ - out_)) fail("the file grew while it was read");
      bool literal = rest[0] == '"';
      if (!literal && !starts_with(rest, "0x") && !starts_with(rest, "0X")) {
        fail("not a line of array " + array.name + ": " + shown(line_));
      }
      if (any && literal != array.text) {
        fail("string literals and bytes mixed in array " + array.name);
      }
      array.text = literal;
      any = true;
      if (literal) {
        read_literal(rest.substr(1));
      } else {
        read_bytes(rest);
      }
    }
    array.bytes = std::string_view(start, static_cast<size_t>(out_ - start));
    if (!any) {
      line_number_ = first_line;
      fail("array " + array.name + " has no bytes");
    }
  }

  // The rest of a string literal after its opening quote, up to the closing
  // quote, which must end the line. Two "?" never stand together: a strict
  // compiler would read them as the start of a trigraph.
  void read_literal(std::string_view rest) {
    const char* p = rest.data();
    const char* end = p + rest.size();
    for (;;) {
      const char* q = p;
      while (q < end && !kLiteralStop.of[static_cast<unsigned char>(*q)]) ++q;
      std::memcpy(out_, p, static_cast<size_t>(q - p));
      out_ += q - p;
      if (q == end) fail("a string literal without its closing quote");
      if (*q == '"') {
        if (q + 1 != end) fail("text after a string literal: " + shown(line_));
        return;
      }
      if (*q == '\r') fail("a carriage return inside a string literal");
      if (*q == '?') {
        if (q + 1 < end && q[1] == '?') fail("\"??\" in a string literal (a trigraph)");
        *out_++ = '?';
        p = q + 1;
        continue;
      }
      if (q + 1 == end) fail("a backslash at the end of a line");
      int byte = escaped_byte(q[1]);
      if (byte < 0) {
        fail(std::string("an escape wpack does not write: \\") +
             (static_cast<unsigned char>(q[1]) >= 0x20 ? q[1] : '?'));
      }
      if (byte == '?' && q + 2 < end && q[2] == '?') fail("\"??\" in a string literal (a trigraph)");
      *out_++ = static_cast<char>(byte);
      p = q + 2;
    }
  }

  // "0xHH," entries, nothing between them. A line is checked whole and its
  // bytes stored in one pass; only a line that fails is looked at again, to
  // name what is wrong.
  void read_bytes(std::string_view rest) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rest.data());
    size_t n = rest.size() / 5;
    bool ok = n * 5 == rest.size();
    uint64_t bad = 0;
    char* out = out_;
    out_ += n;
    const uint16_t* pair = hex_pairs();
    // All entries but the last are read eight bytes at a time (the next
    // entry's first three come along and are ignored): the fixed "0x" and
    // "," in one compare, the two digits in one lookup.
    size_t i = 0;
    for (; i + 1 < n; ++i, p += 5) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      bad |= ((word | 0x2000) & 0xFF0000FFFFull) ^ (uint64_t{','} << 32 | 'x' << 8 | '0');
      unsigned value = pair[(word >> 16) & 0xFFFF];
      bad |= value & 0x100;
      out[i] = static_cast<char>(value);
    }
    for (; i < n; ++i, p += 5) {
      int high = kHexValue.of[p[2]];
      int low = kHexValue.of[p[3]];
      bad |= static_cast<unsigned>((p[0] ^ '0') | ((p[1] | 0x20) ^ 'x') | (p[4] ^ ',') |
                                   ((high | low) & 0x100));
      out[i] = static_cast<char>(high << 4 | (low & 15));
    }
    ok = ok && bad == 0;
    if (ok) return;
    p = reinterpret_cast<const unsigned char*>(rest.data());
    const unsigned char* end = p + rest.size();
    while (end - p >= 5 && p[0] == '0' && (p[1] | 0x20) == 'x' && kHexValue.of[p[2]] < 0x100 &&
           kHexValue.of[p[3]] < 0x100 && p[4] == ',') {
      p += 5;
    }
    fail("not a byte 0xHH,: " +
         shown(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p))));
  }

  // table = "const struct http_file FileTab[FILECNT] = {" row { row } "};"
  void read_table() {
    table_seen_ = true;
    size_t first_line = line_number_;
    for (;;) {
      if (!next_line()) fail("the end of the file inside the table");
      std::string_view rest = skip_blanks(line_);
      if (rest.empty()) continue;
      if (rest == "};") break;
      read_row(rest);
    }
    if (file_.rows.empty() || static_cast<long long>(file_.rows.size()) != count_) {
      line_number_ = first_line;
      fail("the table has " + std::to_string(file_.rows.size()) + " rows, the count line says " +
           std::to_string(count_));
    }
  }

  // row = "{ \"" web name "\", &" array ", " size " },"
  void read_row(std::string_view rest) {
    const std::string bad = "not a table row { \"web name\", &array, size }: " + shown(line_);
    if (!starts_with(rest, "{ \"")) fail(bad);
    GeneratedRow row;
    size_t at = 3;
    for (;;) {
      if (at >= rest.size()) fail(bad);
      char c = rest[at];
      if (c == '"') break;
      if (c == '\\') {
        if (at + 1 >= rest.size()) fail(bad);
        int byte = escaped_byte(rest[at + 1]);
        if (byte < 0) fail("an escape wpack does not write in a web name: " + shown(line_));
        row.web_name += static_cast<char>(byte);
        at += 2;
      } else {
        row.web_name += c;
        ++at;
      }
      // A strict compiler would read "??" as the start of a trigraph.
      if (row.web_name.back() == '?' && at < rest.size() && rest[at] == '?') {
        fail("\"??\" in a web name (a trigraph): " + shown(line_));
      }
    }
    rest.remove_prefix(at + 1);
    if (!starts_with(rest, ", &")) fail(bad);
    rest.remove_prefix(3);
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) fail(bad);
    std::string name(rest.substr(0, comma));
    rest.remove_prefix(comma);
    if (!starts_with(rest, ", ") || rest.size() < 5 || rest.substr(rest.size() - 3) != " },") {
      fail(bad);
    }
    std::string_view digits = rest.substr(2, rest.size() - 5);
    if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == '0')) fail(bad);
    for (char c : digits) {
      if (c < '0' || c > '9') fail(bad);
      row.size = row.size * 10 + static_cast<uint64_t>(c - '0');
    }
    auto found = array_index_.find(name);
    if (found == array_index_.end()) {
      fail("a row of array " + name + ", which no array before the table defines");
    }
    row.array = found->second;
    std::string_view bytes = file_.arrays[row.array].bytes;
    if (row.size > bytes.size()) {
      fail("a row of " + std::to_string(row.size) + " bytes, but array " + name + " holds " +
           std::to_string(bytes.size()));
    }
    file_.rows.push_back(std::move(row));
  }

  LineSource& source_;
  GeneratedFile& file_;
  char* out_ = nullptr;              // where the next array byte goes
  char* out_end_ = nullptr;          // the end of the storage
  size_t line_number_ = 0;           // of line_, from 1
  std::string_view line_;            // the current line without its line end
  long long count_ = -1;             // FILECNT, -1 before the count line
  bool table_seen_ = false;
  std::unordered_map<std::string, size_t> array_index_;  // array name -> index
};

}  // namespace

namespace {
// From this size on the storage is the platform's mapping in large pages
// (a 16 MiB array then costs a few page faults, not thousands) and is
// unmapped when it goes; smaller blocks come from the heap, as the
// platform would carve them from chunks it reuses only once every block
// of a run is given back, and a server reads its file again and again.
constexpr size_t kMappedStorage = 4u << 20;

void release_storage(char* data, size_t size) {
  if (size >= kMappedStorage) {
    platform::release_for_run(data, size);
  } else {
    std::free(data);
  }
}
}  // namespace

GeneratedFile::Storage::Storage(size_t n)
    : data(static_cast<char*>(n >= kMappedStorage ? platform::allocate_for_run(n)
                                                   : std::malloc(n ? n : 1))),
      size(n) {}

GeneratedFile::Storage::Storage(Storage&& other) noexcept : data(other.data), size(other.size) {
  other.data = nullptr;
  other.size = 0;
}

GeneratedFile::Storage& GeneratedFile::Storage::operator=(Storage&& other) noexcept {
  if (this != &other) {
    release_storage(data, size);
    data = other.data;
    size = other.size;
    other.data = nullptr;
    other.size = 0;
  }
  return *this;
}

GeneratedFile::Storage::~Storage() { release_storage(data, size); }

namespace {

bool read_from(LineSource& source, size_t capacity, GeneratedFile* file, std::string* error) {
  *file = GeneratedFile();
  try {
    GeneratedReader(source, file, capacity).read();
  } catch (const NotGenerated& e) {
    *error = e.what;
    *file = GeneratedFile();
    return false;
  }
  return true;
}

}  // namespace

bool read_generated_file(std::string_view text, GeneratedFile* file, std::string* error) {
  LineSource source(text);
  return read_from(source, text.size(), file, error);
}

std::string larger_than_generated(const std::string& size, uint64_t max_bytes) {
  return size + " bytes, larger than any file wpack writes (" + std::to_string(max_bytes) +
         " bytes at most)";
}

bool read_generated_file(platform::File& input, GeneratedFile* file, std::string* error,
                         uint64_t max_bytes) {
  int64_t size = input.size();
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) {
    *file = GeneratedFile();
    *error = "line 1: the file cannot be read";
    return false;
  }
  if (static_cast<uint64_t>(size) > max_bytes) {
    *file = GeneratedFile();
    *error = larger_than_generated(std::to_string(size), max_bytes);
    return false;
  }
  LineSource source(input, max_bytes);
  return read_from(source, static_cast<size_t>(size), file, error);
}
