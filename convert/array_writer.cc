// PERFORMANCE-CRITICAL (see array_writer.h; measured by bench/run).
#include "convert/array_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Input bytes formatted between two checks for room in the output: small
// enough that their worst case fits the output buffer many times over.
constexpr size_t kChunk = 64 << 10;

// Inputs without loaded contents are read in blocks of this size.
constexpr size_t kReadBlock = 256 << 10;

// Literal positions up to this one never end at a blank.
constexpr unsigned kBlankBreak = 75;

// How each byte of a text file stands in a literal: the quote and the
// backslash escaped, CR dropped, every other byte as it is ("?" right behind
// another is handled apart).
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

// The high bit of each of the eight bytes of `word` that is `byte` (the
// classic test for a zero byte, applied to word ^ byte-in-every-lane; only
// whether any bit is set is exact).
constexpr uint64_t lanes_equal(uint64_t word, uint8_t byte) {
  uint64_t x = word ^ (0x0101010101010101ull * byte);
  return (x - 0x0101010101010101ull) & ~x;
}

// True when the eight bytes (first byte lowest) can be copied as they are
// behind the byte `before`: none needs an escape or is dropped, and no "?"
// follows another. A lane marked wrongly only ever sends a word the slow way.
constexpr bool word_is_plain(uint64_t word, char before) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t special =
      (lanes_equal(word, '"') | lanes_equal(word, '\\') | lanes_equal(word, '\r')) & kHigh;
  uint64_t question = lanes_equal(word, '?') & kHigh;
  return special == 0 && (question & (question << 8)) == 0 &&
         !((question & 0x80) != 0 && before == '?');
}

// Turns a text file into string literals. A literal ends at a LF (written as
// the escapes for CR LF) or before a blank that would be its 76th input byte
// or later. Each line is found with memchr; its first bytes, which no blank
// can break, are copied eight at a time where they need no escape. A "?"
// that would follow another "?" is written "\?", so that no two stand
// together for a strict compiler to read as a trigraph; whether one stands
// before is read from the output itself (OutputBuffer keeps the byte before
// its start), so no state is carried from byte to byte.
class TextArrayWriter {
 public:
  explicit TextArrayWriter(OutputBuffer& out) : out_(out) {}

  // Output room `chunk` input bytes may need at worst: 11 a byte, for a LF
  // that opens a literal and closes it ("   \"", the "\r\n" escapes, quote,
  // CR LF); the last two-byte store may reach one byte further.
  static constexpr size_t room(size_t chunk) { return chunk * 11 + 16; }

  void finish() {
    // An empty file still needs one literal: "{ }" is no valid array.
    if (!any_input_) out_.append("   \"\"\r\n");
    if (state_.count != 0) out_.append("\"\r\n");
    out_.append("};\r\n\r\n");
  }

  uint64_t length() const { return length_; }

  /// Formats the input bytes p..end at `at`; returns the end of the output.
  char* format(const uint8_t* p, const uint8_t* end, char* at) {
    if (p < end) any_input_ = true;
    // The state lives in a local while bytes are stored through `at`, which
    // as a char pointer could otherwise alias it and force a reload.
    Literal s = state_;
    uint64_t length = static_cast<uint64_t>(end - p);
    while (p < end) {
      auto* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const uint8_t* line_end = lf ? lf : end;
      while (p < line_end) {
        if (s.count == 0) at = open_literal(s, at);
        // Up to the 75th byte of the literal no blank can end it.
        size_t room = s.count < kBlankBreak ? kBlankBreak - s.count : 0;
        const uint8_t* safe_end = p + std::min(room, static_cast<size_t>(line_end - p));
        at = copy_escaped(s, p, safe_end, at);
        s.count += static_cast<unsigned>(safe_end - p);
        p = safe_end;
        // Beyond it, the next blank closes the literal and opens the next.
        while (p < line_end && *p != ' ') {
          at = put_byte(s, at, *p++);
          ++s.count;
        }
        if (p < line_end) {
          at = put(at, "\"\r\n");
          at = open_literal(s, at);
          at = put_byte(s, at, ' ');
          s.count = 1;
          ++p;
        }
      }
      if (lf) {
        if (s.count == 0) at = open_literal(s, at);
        at = put(at, "\\r\\n\"\r\n");
        // The LF stands for CR LF: one byte more than the file has.
        ++length;
        s.count = 0;
        p = lf + 1;
      }
    }
    length_ += length - s.dropped;
    s.dropped = 0;
    state_ = s;
    return at;
  }

 private:
  struct Literal {
    unsigned count = 0;    // input bytes in the open literal (0: none open)
    uint64_t dropped = 0;  // CR bytes dropped in this chunk
  };

  static char* open_literal(Literal&, char* at) { return put(at, "   \""); }

  static char* copy_escaped(Literal& s, const uint8_t* p, const uint8_t* end, char* at) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word_is_plain(word, at[-1])) {
        std::memcpy(at, p, 8);
        at += 8;
      } else {
        for (int i = 0; i < 8; ++i) at = put_byte(s, at, p[i]);
      }
      p += 8;
    }
    while (p < end) at = put_byte(s, at, *p++);
    return at;
  }

  static char* put_byte(Literal& s, char* at, uint8_t byte) {
    // at[-1] is the byte written last: a literal's opening quote at its
    // start, and across a dropped CR the byte before it.
    if (byte == '?' && at[-1] == '?') return put(at, "\\?");
    std::memcpy(at, kEscape.text[byte], 2);
    s.dropped += byte == '\r';
    return at + kEscape.length[byte];
  }

  template <size_t N>
  static char* put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
  }

  OutputBuffer& out_;
  Literal state_;            // between chunks
  bool any_input_ = false;   // the file has at least one byte
  uint64_t length_ = 0;      // bytes the literals hold so far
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

  // 80 bytes a full line of 15; a partial line at either end of the chunk
  // takes at most 75 more, and the last eight-byte store reaches 3 further.
  static constexpr size_t room(size_t chunk) { return chunk / 15 * 80 + 160; }

  void finish() {
    // An empty file still needs one byte: a C array cannot be empty.
    out_.append(length_ == 0 ? "   0x00,\r\n};\r\n\r\n" : "\r\n};\r\n\r\n");
  }

  uint64_t length() const { return length_; }

  /// Formats the input bytes p..end at `at`; returns the end of the output.
  char* format(const uint8_t* p, const uint8_t* end, char* at) {
    length_ += static_cast<uint64_t>(end - p);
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
  unsigned count_ = 0;   // entries on the open line
  uint64_t length_ = 0;  // input bytes so far
};

// The promise every formatter relies on: a whole chunk's worst case fits.
static_assert(TextArrayWriter::room(kChunk) <= OutputBuffer::kCapacity,
              "a text chunk's worst case must fit the output buffer");
static_assert(BinaryArrayWriter::room(kChunk) <= OutputBuffer::kCapacity,
              "a binary chunk's worst case must fit the output buffer");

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
uint64_t write_array(const ArraySource& source, OutputBuffer& out) {
  Writer writer(out);
  if (source.contents) {
    feed(writer, out, source.contents, source.size);
  } else {
    std::unique_ptr<uint8_t[]> block(new uint8_t[kReadBlock]);
    while (size_t n = source.input.read(block.get(), kReadBlock)) feed(writer, out, block.get(), n);
  }
  writer.finish();
  return writer.length();
}

}  // namespace

OutputBuffer::OutputBuffer() : storage_(new char[kCapacity + 1]) { storage_[0] = '\0'; }

void OutputBuffer::attach(platform::File& file, uint64_t written) {
  file_ = &file;
  fill_ = 0;
  written_ = written;
  failed_ = false;
}

char* OutputBuffer::reserve(size_t n) {
  if (n > kCapacity) throw std::length_error("output buffer request larger than the buffer");
  if (kCapacity - fill_ < n) flush();
  return data() + fill_;
}

void OutputBuffer::append(std::string_view text) {
  while (!text.empty()) {
    size_t n = std::min(text.size(), kCapacity);
    char* at = reserve(n);
    std::memcpy(at, text.data(), n);
    commit(at + n);
    text.remove_prefix(n);
  }
}

void OutputBuffer::flush() {
  if (fill_ != 0 && (!file_ || file_->write(data(), fill_) != fill_)) failed_ = true;
  // The byte before the buffer's start stays the byte written last.
  if (fill_ != 0) storage_[0] = data()[fill_ - 1];
  written_ += fill_;
  fill_ = 0;
}

uint64_t write_text_array(const ArraySource& source, OutputBuffer& out) {
  return write_array<TextArrayWriter>(source, out);
}

uint64_t write_binary_array(const ArraySource& source, OutputBuffer& out) {
  return write_array<BinaryArrayWriter>(source, out);
}
