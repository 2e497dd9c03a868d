// The run's output, grown in one temporary file of wpack's own beside it.
//
// After every file the temporary file is a complete C file of the files so
// far: the header with the count, the arrays, the table and the closing
// comment. A further file raises the count's digits in place, cuts the file
// at its table and appends its array, the table and the closing comment, so
// each array is written once. Where the count gains a digit (10, 100, 1000
// files) the header grows by a byte, and the file is written anew once into
// a second temporary file. The table's rows are kept here as a value and
// grow only when a file is complete, so a file that fails is undone by
// cutting the file at the table and writing the rows as they were.
#include "convert/output_file.h"

#include <memory>
#include <mutex>

#include "convert/array_writer.h"
#include "platform/platform.h"
#include "report/listing.h"

namespace {

struct OutputState {
  std::string target;                // where the output is put at the end
  std::string shown;                 // the output's name in messages
  OutputFrame frame;                 // the C text around the arrays
  platform::File temp;               // the growing output; closed before the first file
  platform::File next;               // the output written anew, while it is
  long long count = 0;               // files in the temporary file
  uint64_t arrays_at = 0;            // offset of the first array
  uint64_t table_at = 0;             // offset of the table's first line
  std::string rows;                  // the table's rows of the files in it
  bool lost = false;                 // the files so far could not be kept
  std::unique_ptr<OutputBuffer> out; // formatting buffer, made at the first file
} State;

// Guards which temporary files exist, against the interrupt thread, which
// removes them. Writing into them needs no lock: a removed file takes writes.
struct TemporaryGuard {
  std::mutex lock;
  bool ending = false;  // the process is ending: make no more
} Guard;

OutputBuffer& buffer() {
  if (!State.out) State.out = std::make_unique<OutputBuffer>();
  return *State.out;
}

// Makes a temporary file beside the target into `slot`; false when none
// could be made (the name tried is in `path`) or the process is ending.
bool create_temporary(platform::File& slot, std::string* path) {
  std::lock_guard<std::mutex> hold(Guard.lock);
  if (Guard.ending) return false;
  // A device name has no folder: its output grows in the working folder.
  slot = platform::create_temporary_beside(State.target, path);
  return slot.is_open();
}

// Removes one of the run's temporary files; the caller holds Guard.lock.
void drop(platform::File& file) {
  file.remove_created();
  file.close();
}

void discard(platform::File& file) {
  std::lock_guard<std::mutex> hold(Guard.lock);
  drop(file);
}

size_t digits(long long n) { return std::to_string(n).size(); }

// The header with `count`, at the start of the file.
void write_header(OutputBuffer& out, long long count) {
  out.append(State.frame.before_count);
  out.append(std::to_string(count));
  out.append(State.frame.after_count);
}

// Where the count's digits stand in the file.
uint64_t count_at() { return State.frame.before_count.size(); }

// Writes the table with `rows` and then `row`, and the end of the file, at
// the buffer's position and flushes; true when everything reached the file.
bool write_table(OutputBuffer& out, const std::string& rows, const std::string& row = {}) {
  out.append(State.frame.table_open);
  out.append(rows);
  out.append(row);
  out.append(State.frame.table_close);
  out.flush();
  return !out.failed();
}

// The temporary file back to the files before the one that failed.
bool restore() {
  platform::File& file = State.temp;
  OutputBuffer& out = buffer();
  std::string count = std::to_string(State.count);
  if (!file.truncate(State.table_at)) return false;
  out.attach(file, State.table_at);
  return write_table(out, State.rows) && file.write_at(count_at(), count.data(), count.size());
}

AddResult add_first(const ArrayFormatter& write_array) {
  std::string path;
  if (!create_temporary(State.temp, &path)) {
    // Before the first file there is only the output to speak of.
    report_cannot_open("output", State.shown);
    return AddResult::LeftOut;
  }
  OutputBuffer& out = buffer();
  out.attach(State.temp, 0);
  write_header(out, 1);
  uint64_t arrays_at = out.position();
  std::string row = write_array(out);
  uint64_t table_at = out.position();
  if (!write_table(out, row)) {
    report_cannot_open("output", State.shown);
    discard(State.temp);
    return AddResult::LeftOut;
  }
  State.count = 1;
  State.arrays_at = arrays_at;
  State.table_at = table_at;
  State.rows = row;
  return AddResult::Added;
}

AddResult add_in_place(const ArrayFormatter& write_array) {
  platform::File& file = State.temp;
  OutputBuffer& out = buffer();
  std::string count = std::to_string(State.count + 1);
  bool cut = file.truncate(State.table_at);
  out.attach(file, State.table_at);
  std::string row = write_array(out);
  uint64_t table_at = out.position();
  // The count last: until the rest is written the file stays as it was but
  // for what lies behind its table.
  if (cut && write_table(out, State.rows, row) &&
      file.write_at(count_at(), count.data(), count.size())) {
    State.count += 1;
    State.table_at = table_at;
    State.rows += row;
    return AddResult::Added;
  }
  report_cannot_open("temp", file.created_path());
  if (restore()) return AddResult::LeftOut;
  discard(State.temp);
  State.lost = true;
  return AddResult::Lost;
}

AddResult add_anew(const ArrayFormatter& write_array) {
  std::string path;
  if (!create_temporary(State.next, &path)) {
    report_cannot_open("temp", path);
    return AddResult::LeftOut;
  }
  platform::File& file = State.next;
  OutputBuffer& out = buffer();
  out.attach(file, 0);
  write_header(out, State.count + 1);
  out.flush();
  uint64_t arrays_at = out.position();
  uint64_t arrays_length = State.table_at - State.arrays_at;
  bool copied = !out.failed() && file.append_from(State.temp, State.arrays_at, arrays_length);
  out.attach(file, arrays_at + arrays_length);
  std::string row = write_array(out);
  uint64_t table_at = out.position();
  if (!copied || !write_table(out, State.rows, row)) {
    report_cannot_open("temp", path);
    discard(State.next);
    return AddResult::LeftOut;
  }
  {
    std::lock_guard<std::mutex> hold(Guard.lock);
    drop(State.temp);
    State.temp = std::move(State.next);
  }
  State.count += 1;
  State.arrays_at = arrays_at;
  State.table_at = table_at;
  State.rows += row;
  return AddResult::Added;
}

// A device takes the output as it comes: the grown file is copied to it.
bool copy_to_device() {
  platform::File device = platform::create_for_writing(State.target);
  int64_t length = State.temp.size();
  bool copied = device.is_open() && length >= 0 &&
                device.append_from(State.temp, 0, static_cast<uint64_t>(length)) && device.close();
  drop(State.temp);
  return copied;
}

}  // namespace

void output_begin(const std::string& target, const std::string& shown, OutputFrame frame) {
  State.target = target;
  State.shown = shown;
  State.frame = std::move(frame);
}

AddResult output_add_file(const ArrayFormatter& write_array) {
  if (State.lost) {
    report_cannot_open("output", State.shown);
    return AddResult::LeftOut;
  }
  if (!State.temp.is_open()) return add_first(write_array);
  if (digits(State.count + 1) != digits(State.count)) return add_anew(write_array);
  return add_in_place(write_array);
}

bool output_finish() {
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
  drop(State.temp);
  report_cannot_open("output", State.shown);
  return false;
}

void output_abandon() {
  std::lock_guard<std::mutex> hold(Guard.lock);
  Guard.ending = true;
  State.temp.remove_created();
  State.next.remove_created();
}

void report_cannot_open(const char* what, const std::string& path) {
  console_notice("Cannot open %s file: %s.\n\a", what, path.c_str());
}

void reset_output_file_for_test() {
  {
    std::lock_guard<std::mutex> hold(Guard.lock);
    drop(State.temp);
    drop(State.next);
    Guard.ending = false;
  }
  State.target.clear();
  State.shown.clear();
  State.frame = OutputFrame{};
  State.count = 0;
  State.arrays_at = State.table_at = 0;
  State.rows.clear();
  State.lost = false;
}
