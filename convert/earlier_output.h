// Reading a file wpack wrote. Two readers share the lines it is made of:
// copy_with_new_count takes an earlier output of the run apart to extend it
// (the count line and the table are recognised only at the start of a line,
// where the generator writes them, so text inside an array can never be
// taken for them); read_generated_file reads a whole output as a C compiler
// reads it, every array's bytes and every row of the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

constexpr std::string_view kCountText = "#define FILECNT";
constexpr std::string_view kTableText = "const struct http_file FileTab[FILECNT]";

/// Where the table stood in the output this run last wrote, so the next file
/// finds it without reading the arrays in front of it. A hint only: it is
/// checked against the file before it is used.
struct TableHint {
  uint64_t table_offset = 0;   // offset of the table's first line
  uint64_t output_length = 0;  // length of the whole output
};

/// What copy_with_new_count found and wrote.
struct CopiedOutput {
  uint64_t written = 0;        // bytes now in the temporary file
  bool ok = true;              // false when a write or copy fell short
  std::string table;           // the earlier table's first line and its rows
  bool table_complete = false; // the rows and the closing line were all there
  uint64_t count_at = 0;       // offset of the count line in both files
  long long count = 0;         // the earlier count (0 without a count line)
  uint64_t table_at = 0;       // offset of the earlier table's first line
};

/// Copies the earlier output into `temp` up to its table, with the count
/// line's number raised by one, and takes the earlier table's first line and
/// its rows (as many as the count said). Copying stops where the earlier
/// output ends, if it ends before its table.
CopiedOutput copy_with_new_count(platform::File& earlier, platform::File& temp,
                                 const TableHint& hint);

/// The count as a count line holds it: from its 17th character on, leading
/// blanks skipped. Exposed for tests.
long long read_count(std::string_view line);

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

/// Reads the text of a file wpack wrote. Every line must be one that wpack
/// writes (CR LF or LF line ends), a row's array must come before it and
/// hold at least the row's size, and the count must match the rows. False
/// otherwise, with `error` set to "line N: what is wrong".
bool read_generated_file(std::string_view text, GeneratedFile* file, std::string* error);
/// The same for an open file, read from its start a block at a time.
bool read_generated_file(platform::File& input, GeneratedFile* file, std::string* error);
