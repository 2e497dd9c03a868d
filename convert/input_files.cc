// Loading every input file whole into memory.
#include "convert/input_files.h"

#include "platform/platform.h"
#include "report/diagnostics.h"

uint32_t TotalInputBytes = 0;

namespace {

// Used by tests: runs between the open of an input file and its read.
void (*AfterOpenHook)(const std::string& path) = nullptr;

// Reads one input file whole into its record. Every failure is fatal and
// names the record.
void load_one(InputFile* record, const std::string& path) {
  // The size is the opened file's own: a file replaced after the open is
  // still read whole, never sized by its successor.
  uint64_t size = 0;
  platform::File file = platform::open_input_file(path, &size);
  if (!file.is_open()) fatal_error(210, Exception::NotFound, record->name);
  if (AfterOpenHook) AfterOpenHook(path);
  // In 64 bits, so a file of 4 GiB or more cannot wrap past the limit.
  if (uint64_t{TotalInputBytes} + size > kFileSystemLimit) fatal_error(220, record->name);
  record->size = static_cast<int32_t>(size);
  TotalInputBytes += static_cast<uint32_t>(size);
  auto* contents = static_cast<uint8_t*>(platform::allocate_for_run(size));
  if (!contents) fatal_error(216);
  record->contents = contents;
  if (file.read(contents, size) != size) fatal_error(210, Exception::None, record->name);
  file.close();
}

}  // namespace

void load_input_files() {
  FileNumber = 0;
  uint32_t k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    // By the name as typed, the same path the generator opens later.
    load_one(record, input_path(k));
  }
}

void set_after_open_hook_for_test(void (*hook)(const std::string& path)) { AfterOpenHook = hook; }

void reset_input_files_for_test() {
  reset_inputs_for_test();
  TotalInputBytes = 0;
}
