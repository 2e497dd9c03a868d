// Reading a file wpack wrote as a C compiler reads it: every array's bytes
// and every row of the table FileTab. Anything wpack does not write is
// refused, naming the line, rather than guessed at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

/// One array of a generated file, as a C compiler reads it.
struct GeneratedArray {
  std::string name;   // the C identifier
  bool text = false;  // string literals (true) or 0xHH bytes
  std::string_view bytes;  // the array's bytes (a text array's closing NUL
                           // left out), in GeneratedFile::storage
};

/// One row of the table: { "web name", &array, size }.
struct GeneratedRow {
  std::string web_name;
  size_t array = 0;   // index into GeneratedFile::arrays
  uint64_t size = 0;  // bytes the device sends, from the array's start
  /// The bytes the device sends for this row.
  std::string_view body(const std::vector<GeneratedArray>& arrays) const {
    return arrays[array].bytes.substr(0, size);
  }
};

struct GeneratedFile {
  std::vector<GeneratedArray> arrays;  // in the order of the file
  std::vector<GeneratedRow> rows;      // in the table's order
  /// Every array's bytes, one after another: one block, as large as the
  /// text (no array byte takes less than a character), of which only the
  /// part written is ever touched; in large pages where the system has them.
  struct Storage {
    char* data = nullptr;
    size_t size = 0;
    Storage() = default;
    explicit Storage(size_t n);
    Storage(Storage&& other) noexcept;
    Storage& operator=(Storage&& other) noexcept;
    ~Storage();
  };
  Storage storage;
};

/// No file wpack writes is larger: its inputs total at most 16 MiB, and no
/// input byte takes more than 11 bytes of the output (a text file's line
/// end: "\r\n\"", the line end and the next literal's opening "   \""),
/// 176 MiB; the rest is room for the declarations and rows of some hundred
/// thousand files. A larger file is refused before a byte of it is read.
constexpr uint64_t kMaxGeneratedFileBytes = 256ull << 20;

/// Reads the text of a file wpack wrote. Every line must be one that wpack
/// writes (CR LF or LF line ends), a row's array must come before it and
/// hold at least the row's size, and the count must match the rows. False
/// otherwise, with `error` set to "line N: what is wrong".
bool read_generated_file(std::string_view text, GeneratedFile* file, std::string* error);
/// The same for an open file, read from its start a block at a time; one
/// larger than `max_bytes` is refused unread, and no byte past that bound
/// is ever read (a file that grows while it is read).
bool read_generated_file(platform::File& input, GeneratedFile* file, std::string* error,
                         uint64_t max_bytes = kMaxGeneratedFileBytes);
/// The message for a file of `size` bytes ("1073741824"), larger than
/// `max_bytes`, the most wpack writes.
std::string larger_than_generated(const std::string& size,
                                  uint64_t max_bytes = kMaxGeneratedFileBytes);
