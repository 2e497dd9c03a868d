// Loading every input file whole into memory.
#include "convert/input_files.h"

#include <set>

#include "platform/platform.h"
#include "report/diagnostics.h"

uint32_t TotalInputBytes = 0;

namespace {

// Reads of a file that changes while it is read, before it is left out.
constexpr int kReadAttempts = 5;

// Records of files that kept changing while they were read.
std::set<const InputFile*> Changing;

// Used by tests: runs between the open of an input file and its read.
void (*AfterOpenHook)(const std::string& path) = nullptr;

// Reads one input file whole into its record. Every failure is fatal and
// names the record.
void load_one(InputFile* record, const std::string& path) {
  // The size is the opened file's own: a file replaced after the open is
  // still read whole, never sized by its successor.
  platform::FileStamp opened;
  platform::File file = platform::open_input_file(path, &opened);
  uint64_t size = opened.size;
  if (!file.is_open()) fatal_error(210, Exception::NotFound, record->name);
  if (AfterOpenHook) AfterOpenHook(path);
  if (platform::device_of(path) != platform::Device::None) {
    // A device holds nothing to convert.
    record->contents = static_cast<uint8_t*>(platform::allocate_for_run(0));
    if (!record->contents) fatal_error(216);
    record->size = 0;
    return;
  }
  // A file written to while it is read is read again, so that the bytes
  // converted are ones the file held at one moment: its size and time of
  // last write must be the same after the read as before it. One that
  // keeps changing is left out of the conversion.
  uint8_t* contents = nullptr;
  uint64_t capacity = 0;
  platform::FileStamp before = opened;
  for (int attempt = 0;; ++attempt) {
    // The first read starts from the stamp the open took.
    if (attempt > 0) {
      before = file.state();
      size = before.size;
    }
    // In 64 bits, so a file of 4 GiB or more cannot wrap past the limit.
    if (uint64_t{TotalInputBytes} + size > kFileSystemLimit) fatal_error(220, record->name);
    if (!contents || size != capacity) {
      platform::release_for_run(contents, static_cast<size_t>(capacity));
      contents = static_cast<uint8_t*>(platform::allocate_for_run(size));
      if (!contents) fatal_error(216);
      capacity = size;
    }
    record->size = static_cast<int32_t>(size);
    record->contents = contents;
    size_t got = file.read_at(0, contents, size);
    platform::FileStamp after = file.state();
    if (after == before && before.size == size) {
      if (got != size) fatal_error(210, Exception::None, record->name);
      break;
    }
    if (attempt + 1 == kReadAttempts) {
      Changing.insert(record);
      break;
    }
  }
  TotalInputBytes += static_cast<uint32_t>(size);
  file.close();
}

}  // namespace

void load_input_files() {
  uint32_t k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    // By the name as typed, the same path the generator opens later.
    load_one(record, input_path(k));
  }
}

bool kept_changing(const InputFile* record) { return Changing.count(record) != 0; }

void set_after_open_hook_for_test(void (*hook)(const std::string& path)) { AfterOpenHook = hook; }

void reset_input_files_for_test() {
  reset_inputs_for_test();
  TotalInputBytes = 0;
  Changing.clear();
}
