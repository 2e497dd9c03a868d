// Reading the output an earlier file of the run left, to extend it: the
// count line and the table are recognised only at the start of a line, where
// the generator writes them, so text inside an array can never be taken for
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
