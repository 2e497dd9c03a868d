// The reader of the earlier output on fuzzed files, held to a plain reading
// of the same rule (the count line and the table's first line are found
// only at the start of a line): what it copies, the table it takes, and
// what it reports. The first eight input bytes choose a table hint: the
// table's true offset, or any offset with another length of the file (which
// says the file changed): the result must not depend on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "convert/earlier_output.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

using fuzz_support::read_whole;
using fuzz_support::scratch_folder;

// The first line start at or after `from` (itself a line start) whose line
// begins with `text`; the length when there is none.
size_t line_starting(const std::string& file, size_t from, std::string_view text) {
  for (size_t at = from; at < file.size();) {
    if (file.compare(at, text.size(), text) == 0) return at;
    size_t lf = file.find('\n', at);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return file.size();
}

// The line at `at` with its LF, or the rest of the file.
std::string line_at(const std::string& file, size_t at) {
  size_t lf = file.find('\n', at);
  return file.substr(at, lf == std::string::npos ? std::string::npos : lf + 1 - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint32_t offset, choice;
  std::memcpy(&offset, data, 4);
  std::memcpy(&choice, data + 4, 4);
  const std::string earlier_text(reinterpret_cast<const char*>(data + 8), size - 8);

  const std::string earlier_path = scratch_folder() + "/earlier";
  const std::string temp_path = scratch_folder() + "/temp";
  {
    std::ofstream(earlier_path, std::ios::binary) << earlier_text;
  }

  // Read plainly.
  std::string expected;
  std::string table;
  bool complete = false;
  size_t true_table_at = earlier_text.size();
  long long expected_count = 0;
  size_t expected_count_at = 0;
  size_t count_at = line_starting(earlier_text, 0, kCountText);
  if (count_at == earlier_text.size()) {
    expected = earlier_text;
  } else {
    std::string count_line = line_at(earlier_text, count_at);
    long long rows = read_count(count_line);
    expected = earlier_text.substr(0, count_at) + std::string(kCountText) + "   " +
               std::to_string(rows + 1) + "\r\n";
    size_t after_count = count_at + count_line.size();
    size_t table_at = line_starting(earlier_text, after_count, kTableText);
    expected += earlier_text.substr(after_count, table_at - after_count);
    if (table_at < earlier_text.size()) {
      size_t at = table_at;
      table = line_at(earlier_text, at);
      at += table.size();
      long long i = 0;
      for (; i < rows && at < earlier_text.size(); ++i) {
        std::string row = line_at(earlier_text, at);
        table += row;
        at += row.size();
      }
      complete = i == rows && at < earlier_text.size();
      if (i < rows) complete = false;
    }
    true_table_at = table_at;
    expected_count = rows;
    expected_count_at = count_at;
  }

  TableHint hint;
  if (choice & 1) {
    hint.table_offset = true_table_at;
    hint.output_length = earlier_text.size();
  } else {
    hint.table_offset = offset % (earlier_text.size() + 2);
    hint.output_length = earlier_text.size() + 1 + choice % 7;
  }
  platform::File earlier = platform::open_for_reading(earlier_path);
  platform::File temp = platform::create_for_writing(temp_path);
  CopiedOutput got = copy_with_new_count(earlier, temp, hint);
  if (!got.ok || !temp.close()) std::abort();
  const std::string copied = read_whole(temp_path);
  if (got.count != expected_count || got.count_at != expected_count_at) std::abort();
  if (true_table_at < earlier_text.size() && got.table_at != true_table_at) std::abort();
  if (copied != expected || got.written != copied.size()) std::abort();
  if (got.table != table || got.table_complete != complete) std::abort();
  return 0;
}
