// PERFORMANCE-CRITICAL: the array formatters and the buffer they write into.
// Nearly every byte of the output passes through here; `bench/run` measures
// them, and array_writer_test.cc holds them to a plain byte-by-byte writer.
//
// A formatter is handed its input a chunk at a time. Before each chunk the
// output buffer reserves the formatter's worst case for a chunk, and the
// formatter then writes without checking for room; the static_asserts in
// array_writer.cc tie every worst case to the buffer's size, and reserve()
// refuses any request larger than the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/platform.h"

/// The stream being written, formatted in one large buffer. It counts every
/// byte that reached the file, those written before it took over included,
/// and remembers whether any write fell short.
class OutputBuffer {
 public:
  static constexpr size_t kCapacity = 1 << 20;

  OutputBuffer();
  /// Starts writing `file`, which already holds `written` bytes.
  void attach(platform::File& file, uint64_t written);

  /// Room for `n` more bytes at the returned address; the caller stores at
  /// most n bytes there and calls commit(). Throws std::length_error for a
  /// request larger than the whole buffer. The byte before the returned
  /// address can always be read: it is the byte written last (0 at first).
  char* reserve(size_t n);
  void commit(char* end) { fill_ = static_cast<size_t>(end - data()); }
  void append(std::string_view text);
  /// Writes out what is buffered.
  void flush();
  /// Bytes of the file so far, buffered ones included.
  uint64_t position() const { return written_ + fill_; }
  bool failed() const { return failed_; }

 private:
  char* data() { return storage_.get() + 1; }

  std::unique_ptr<char[]> storage_;  // the byte written last, then the buffer
  platform::File* file_ = nullptr;
  size_t fill_ = 0;
  uint64_t written_ = 0;
  bool failed_ = false;
};

/// Where an array's bytes come from: the contents loaded for the file, or,
/// when there are none, the open input read in large blocks.
struct ArraySource {
  platform::File& input;
  const uint8_t* contents;  // the loaded bytes, or nullptr
  size_t size;              // their number
};

/// Writes a text file's string literals and the closing "};" and empty line.
/// Returns how many bytes the literals hold (the array's length without its
/// closing NUL): every CR dropped, every LF as CR LF.
uint64_t write_text_array(const ArraySource& source, OutputBuffer& out);
/// Writes a binary file's "0xHH," lines and the closing "};" and empty
/// line. Returns the number of bytes the file has.
uint64_t write_binary_array(const ArraySource& source, OutputBuffer& out);
