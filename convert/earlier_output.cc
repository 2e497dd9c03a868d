#include "convert/earlier_output.h"

#include <cstring>
#include <memory>

namespace {

// The count line and the table's rows lie in the first few kilobytes read;
// a search through arrays (an output changed behind our back) reads on in
// blocks of the same size.
constexpr size_t kBlockSize = 64 << 10;

// Reads a file line by line from an offset, a block at a time, with a buffer
// of its own.
class LineReader {
 public:
  LineReader(platform::File& file, uint64_t offset)
      : file_(file), offset_(offset), buffer_(new char[kBlockSize]) {}

  // The next line with its LF, or what is left before the end of the file.
  bool next(std::string* line) {
    line->clear();
    for (;;) {
      if (begin_ == end_ && !fill()) return !line->empty();
      const char* start = buffer_.get() + begin_;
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
    end_ = file_.read_at(offset_, buffer_.get(), kBlockSize);
    return end_ != 0;
  }

  platform::File& file_;
  uint64_t offset_;                 // file offset of the buffer's first byte
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;                // next unread byte in the buffer
  size_t end_ = 0;                  // bytes in the buffer
};

// Finds lines that begin with a given text, block by block, with a buffer of
// its own.
class LineStartFinder {
 public:
  LineStartFinder(platform::File& file, uint64_t length)
      : file_(file), length_(length), buffer_(new char[kBlockSize]) {}

  // Offset of the first line at or after `from` (itself a line start) that
  // begins with `text`, or the length of the file when none does.
  uint64_t find(uint64_t from, std::string_view text) {
    if (begins_with(from, text)) return from;
    for (uint64_t block = from; block < length_;) {
      size_t n = file_.read_at(block, buffer_.get(), kBlockSize);
      if (n == 0) break;
      const char* end = buffer_.get() + n;
      const char* at = buffer_.get();
      while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))))) {
        ++at;  // the line starts behind its predecessor's LF
        uint64_t start = block + static_cast<uint64_t>(at - buffer_.get());
        if (start >= length_) return length_;
        bool match = static_cast<size_t>(end - at) >= text.size()
                         ? std::memcmp(at, text.data(), text.size()) == 0
                         : begins_with(start, text);
        if (match) return start;
      }
      block += n;
    }
    return length_;
  }

  bool begins_with(uint64_t at, std::string_view text) {
    if (at >= length_) return false;
    std::string probe(text.size(), '\0');
    return file_.read_at(at, probe.data(), probe.size()) == probe.size() && probe == text;
  }

 private:
  platform::File& file_;
  uint64_t length_;
  std::unique_ptr<char[]> buffer_;
};

// Where the table line starts: where this run last wrote it, when the output
// is still as it was left; otherwise the first line from `from` that begins
// with the table's text.
uint64_t find_table(platform::File& earlier, LineStartFinder& finder, uint64_t from,
                    uint64_t length, const TableHint& hint) {
  if (length == hint.output_length && hint.table_offset > from && hint.table_offset < length) {
    char before = 0;
    if (earlier.read_at(hint.table_offset - 1, &before, 1) == 1 && before == '\n' &&
        finder.begins_with(hint.table_offset, kTableText)) {
      return hint.table_offset;
    }
  }
  return finder.find(from, kTableText);
}

}  // namespace

long long read_count(std::string_view line) {
  size_t at = kCountText.size() + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  long long n = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && n < 1000000000) {
    n = n * 10 + (line[at++] - '0');
  }
  return n;
}

CopiedOutput copy_with_new_count(platform::File& earlier, platform::File& temp,
                                 const TableHint& hint) {
  CopiedOutput result;
  int64_t signed_length = earlier.size();
  uint64_t length = signed_length < 0 ? 0 : static_cast<uint64_t>(signed_length);
  LineStartFinder finder(earlier, length);

  uint64_t count_at = finder.find(0, kCountText);
  result.ok = temp.append_from(earlier, 0, count_at);
  result.written = count_at;
  if (count_at == length) return result;

  std::string line;
  LineReader(earlier, count_at).next(&line);
  long long rows = read_count(line);
  result.count_at = count_at;
  result.count = rows;
  std::string count_line = std::string(kCountText) + "   " + std::to_string(rows + 1) + "\r\n";
  result.ok = temp.write(count_line.data(), count_line.size()) == count_line.size() && result.ok;

  uint64_t after_count = count_at + line.size();
  uint64_t table_at = find_table(earlier, finder, after_count, length, hint);
  result.ok = temp.append_from(earlier, after_count, table_at - after_count) && result.ok;
  result.written = count_at + count_line.size() + (table_at - after_count);
  result.table_at = table_at;
  if (table_at == length) return result;

  // The table's first line and the earlier rows are taken; the earlier
  // closing line is dropped.
  LineReader reader(earlier, table_at);
  if (!reader.next(&result.table)) return result;
  for (long long i = 0; i < rows; ++i) {
    if (!reader.next(&line)) return result;
    result.table += line;
  }
  result.table_complete = reader.next(&line);
  return result;
}
