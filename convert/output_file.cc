// The run's output, written once into a temporary file of wpack's own
// beside it.
//
// Nobody sees the temporary file before the run puts it in place, so it is
// written in the order that writes each byte once: the header with the count
// of the files the run means to add, each file's array as it comes, and at
// the end the table and the closing comment. Where files were left out after
// all, the count is mended then: in place when it has as many digits, else
// by moving what follows the header to the header's new end within the file
// (which needs no room on a full disk, unlike a copy). A file whose array
// fails to reach the file is undone by cutting the file where it began.
#include "convert/output_file.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "convert/array_writer.h"
#include "platform/platform.h"
#include "report/listing.h"

namespace {

struct OutputState {
  std::string target;                // where the output is put at the end
  std::string shown;                 // the output's name in messages
  OutputFrame frame;                 // the C text around the arrays
  long long planned = 0;             // the count the header was written with
  platform::File temp;               // the output being written; closed before the first file
  long long count = 0;               // files whose arrays are in the temporary file
  uint64_t end = 0;                  // end of the last array: where the next one goes
  uint64_t last_at = 0;              // where the last file's array begins
  std::string rows;                  // the table's rows of the files in it
  size_t last_row_at = 0;            // where the last file's row begins in `rows`
  bool lost = false;                 // the files so far could not be kept
  std::unique_ptr<OutputBuffer> out; // formatting buffer, made at the first file
} State;

// Guards which temporary file exists, against the interrupt thread, which
// removes it. Writing into it needs no lock: a removed file takes writes.
struct TemporaryGuard {
  std::mutex lock;
  bool ending = false;  // the process is ending: make no more
} Guard;

OutputBuffer& buffer() {
  if (!State.out) State.out = std::make_unique<OutputBuffer>();
  return *State.out;
}

// Makes the temporary file beside the target; false when none could be
// made (the name tried is in `path`) or the process is ending.
bool create_temporary(std::string* path) {
  std::lock_guard<std::mutex> hold(Guard.lock);
  if (Guard.ending) return false;
  // A device name has no folder: its output is written in the working folder.
  State.temp = platform::create_temporary_beside(State.target, path);
  return State.temp.is_open();
}

// Removes the temporary file; the caller holds Guard.lock.
void drop_temporary() {
  State.temp.remove_created();
  State.temp.close();
}

void discard_temporary() {
  std::lock_guard<std::mutex> hold(Guard.lock);
  drop_temporary();
}

std::string header(long long count) {
  return State.frame.before_count + std::to_string(count) + State.frame.after_count;
}

// Appends one file's array at the buffer's position; true when all of it
// reached the file.
bool append_array(const ArrayFormatter& write_array, OutputBuffer& out) {
  uint64_t at = out.position();
  std::string row = write_array(out);
  out.flush();
  if (out.failed()) return false;
  State.count += 1;
  State.last_at = at;
  State.end = out.position();
  State.last_row_at = State.rows.size();
  State.rows += row;
  return true;
}

AddResult add_first(const ArrayFormatter& write_array) {
  std::string path;
  if (!create_temporary(&path)) {
    // Before the first file there is only the output to speak of.
    report_cannot_open("output", State.shown);
    return AddResult::LeftOut;
  }
  OutputBuffer& out = buffer();
  out.attach(State.temp, 0);
  out.append(header(State.planned));
  if (!append_array(write_array, out)) {
    report_cannot_open("output", State.shown);
    discard_temporary();
    return AddResult::LeftOut;
  }
  return AddResult::Added;
}

AddResult add_next(const ArrayFormatter& write_array) {
  OutputBuffer& out = buffer();
  out.attach(State.temp, State.end);
  if (append_array(write_array, out)) return AddResult::Added;
  report_cannot_open("temp", State.temp.created_path());
  if (State.temp.truncate(State.end)) return AddResult::LeftOut;
  discard_temporary();
  State.lost = true;
  return AddResult::Lost;
}

// Writes the table and the closing comment behind the last array.
bool write_table() {
  OutputBuffer& out = buffer();
  out.attach(State.temp, State.end);
  out.append(State.frame.table_open);
  out.append(State.rows);
  out.append(State.frame.table_close);
  out.flush();
  return !out.failed();
}

// Moves the `length` bytes at `from` to `to` within the temporary file (the
// ranges may overlap) and ends the file behind them.
bool move_within(uint64_t from, uint64_t to, uint64_t length) {
  std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
  platform::File& file = State.temp;
  uint64_t done = 0;
  while (done < length) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, block.size()));
    // Toward the start the blocks go front to back, toward the end back to
    // front, so that none is overwritten before it is moved.
    uint64_t at = to < from ? done : length - done - n;
    if (file.read_at(from + at, block.data(), n) != n || !file.write_at(to + at, block.data(), n))
      return false;
    done += n;
  }
  return file.truncate(to + length);
}

// The header's count made the number of files in the file.
bool mend_count() {
  if (State.count == State.planned) return true;
  std::string planned = header(State.planned);
  std::string actual = header(State.count);
  if (actual.size() != planned.size()) {
    int64_t length = State.temp.size();
    if (length < 0 || static_cast<uint64_t>(length) < planned.size() ||
        !move_within(planned.size(), actual.size(), static_cast<uint64_t>(length) - planned.size()))
      return false;
  }
  return State.temp.write_at(0, actual.data(), actual.size());
}

// The table and the count: the temporary file becomes the C file. Where the
// table does not fit, the last file makes room for it.
bool complete_temporary(bool* last_left_out) {
  if (!write_table()) {
    report_cannot_open("temp", State.temp.created_path());
    *last_left_out = true;
    State.count -= 1;
    State.end = State.last_at;
    State.rows.resize(State.last_row_at);
    if (!State.temp.truncate(State.end)) return false;
    if (State.count == 0) {
      // Nothing is left to put in place: the output stays as it was.
      discard_temporary();
      return true;
    }
    if (!write_table()) return false;
  }
  if (mend_count()) return true;
  report_cannot_open("temp", State.temp.created_path());
  return false;
}

// A device takes the output as it comes: the finished file is copied to it.
bool copy_to_device() {
  platform::File device = platform::create_for_writing(State.target);
  int64_t length = State.temp.size();
  bool copied = device.is_open() && length >= 0 &&
                device.append_from(State.temp, 0, static_cast<uint64_t>(length)) && device.close();
  drop_temporary();
  return copied;
}

}  // namespace

void output_begin(const std::string& target, const std::string& shown, OutputFrame frame,
                  long long count) {
  State.target = target;
  State.shown = shown;
  State.frame = std::move(frame);
  State.planned = count;
}

AddResult output_add_file(const ArrayFormatter& write_array) {
  if (State.lost) {
    report_cannot_open("output", State.shown);
    return AddResult::LeftOut;
  }
  if (!State.temp.is_open()) return add_first(write_array);
  return add_next(write_array);
}

bool output_finish(bool* last_left_out) {
  *last_left_out = false;
  if (!State.temp.is_open()) return true;
  // Written outside the lock: an interrupt meanwhile removes the file, and
  // what is written into it then goes nowhere.
  if (!complete_temporary(last_left_out)) {
    discard_temporary();
    return false;
  }
  std::lock_guard<std::mutex> hold(Guard.lock);
  if (!State.temp.is_open()) return true;
  if (Guard.ending) return false;
  if (platform::device_of(State.target) != platform::Device::None) {
    if (copy_to_device()) return true;
    report_cannot_open("output", State.shown);
    return false;
  }
  // Someone removed or replaced the temporary file: what it held is gone,
  // and the output must not take whatever now has its name.
  platform::FileStamp mine = State.temp.stamp();
  platform::FileStamp there;
  std::string path = State.temp.created_path();
  if (!platform::identify_file(path, &there) || there.volume != mine.volume ||
      there.index != mine.index) {
    State.temp.close();
    report_cannot_open("temp", path);
    return false;
  }
  if (State.temp.move_to(State.target)) return true;
  drop_temporary();
  report_cannot_open("output", State.shown);
  return false;
}

void output_abandon() {
  std::lock_guard<std::mutex> hold(Guard.lock);
  Guard.ending = true;
  State.temp.remove_created();
}

void report_cannot_open(const char* what, const std::string& path) {
  console_notice("Cannot open %s file: %s.\n\a", what, path.c_str());
}

void reset_output_file_for_test() {
  {
    std::lock_guard<std::mutex> hold(Guard.lock);
    drop_temporary();
    Guard.ending = false;
  }
  State.target.clear();
  State.shown.clear();
  State.frame = OutputFrame{};
  State.planned = 0;
  State.count = 0;
  State.end = State.last_at = 0;
  State.rows.clear();
  State.last_row_at = 0;
  State.lost = false;
}
