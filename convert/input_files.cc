// The input file records, the pool they are carved from, and loading every
// input file whole into memory.
#include "convert/input_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/platform.h"
#include "report/diagnostics.h"

namespace {

// The record pool. A block starts with a 16-bit count of the bytes handed out,
// followed by its data area; a block that stops being current stays put, so
// the records in it stay valid.
struct RecordPool {
  uint8_t* current = nullptr;       // block requests are served from, or none yet
  std::vector<uint8_t*> blocks;     // every block obtained, released only by tests
} Pool;

constexpr size_t kCountBytes = sizeof(uint16_t);

uint16_t block_count(const uint8_t* block) {
  uint16_t count;
  std::memcpy(&count, block, sizeof count);
  return count;
}

void set_block_count(uint8_t* block, uint16_t count) { std::memcpy(block, &count, sizeof count); }

void start_block() {
  auto* block = static_cast<uint8_t*>(std::calloc(1, kPoolBlockSize));
  if (!block) fatal_error(216);
  Pool.blocks.push_back(block);
  Pool.current = block;
}

// Reads of a file that changes while it is read, before it is left out.
constexpr int kReadAttempts = 5;

// Records of files that kept changing while they were read.
std::set<const InputFile*> Changing;

// Used by tests: runs between the open of an input file and its read.
void (*AfterOpenHook)(const std::string& path) = nullptr;

void append_to_list(InputFile* record) {
  if (InputFileList.tail) {
    InputFileList.tail->link = record;
  } else {
    InputFileList.head = record;
  }
  InputFileList.tail = record;
}

// Reads one input file whole into its record. Every failure is fatal and
// names the record through CurrentInputFile.
void load_one(InputFile* record, const std::string& path) {
  // The size is the opened file's own: a file replaced after the open is
  // still read whole, never sized by its successor.
  uint64_t size = 0;
  platform::File file = platform::open_input_file(path, &size);
  if (!file.is_open()) {
    ExceptionCode = NotFound;
    fatal_error(210);
  }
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
  for (int attempt = 0;; ++attempt) {
    platform::FileStamp before = file.stamp();
    if (attempt > 0) size = before.size;
    // In 64 bits, so a file of 4 GiB or more cannot wrap past the limit.
    if (uint64_t{TotalInputBytes} + size > kFileSystemLimit) fatal_error(220);
    if (!contents || size != capacity) {
      platform::release_for_run(contents, static_cast<size_t>(capacity));
      contents = static_cast<uint8_t*>(platform::allocate_for_run(size));
      if (!contents) fatal_error(216);
      capacity = size;
    }
    record->size = static_cast<int32_t>(size);
    record->contents = contents;
    size_t got = file.read_at(0, contents, size);
    platform::FileStamp after = file.stamp();
    if (after == before && before.size == size) {
      if (got != size) {
        ExceptionCode = NoException;
        fatal_error(210);
      }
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

void* pool_alloc(uint16_t size) {
  // No block could ever hold such a request.
  if (size > kPoolBlockLimit) fatal_error(216);
  if (!Pool.current || block_count(Pool.current) + size > kPoolBlockLimit) start_block();
  uint16_t count = block_count(Pool.current);
  set_block_count(Pool.current, static_cast<uint16_t>(count + size));
  return Pool.current + kCountBytes + count;
}

InputFile* add_input_file(uint8_t length, const char* text) {
  auto bytes = static_cast<uint16_t>(kInputFileHeader + length);
  auto* record = static_cast<InputFile*>(pool_alloc(bytes));
  // The pool hands out zeroed memory: link, size and contents start as none.
  record->name_length = length;
  char* name = reinterpret_cast<char*>(record) + offsetof(InputFile, name);
  std::memcpy(name, text, length);
  name[length] = '\0';
  append_to_list(record);
  return record;
}

InputFile* new_input_record(const std::string& name) {
  if (name.size() > kPoolBlockLimit - kInputFileHeader) fatal_error(216);
  auto bytes = static_cast<uint16_t>(kInputFileHeader + name.size());
  auto* record = static_cast<InputFile*>(pool_alloc(bytes));
  record->name_length = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
  char* text = reinterpret_cast<char*>(record) + offsetof(InputFile, name);
  std::memcpy(text, name.c_str(), name.size() + 1);
  return record;
}

InputFile* find_input_file(const char* name) {
  for (InputFile* record = InputFileList.head; record; record = record->link) {
    if (std::strcmp(record->name, name) == 0) return record;
  }
  return nullptr;
}

InputFile* find_input_file_path(const std::string& path) {
  // The path is looked up once: a lookup without regard to case may read a
  // whole folder, and a run may have thousands of input files.
  platform::FileStamp target, id;
  bool exists = platform::identify_file(path, &target);
  uint32_t k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    std::string opened_by = input_path(k);
    if (record->name == path || opened_by == path) return record;
    if (!exists) continue;
    if (platform::identify_file(opened_by, &id) && id == target) return record;
    // The name as scanned is mostly the same name in capitals, found as the
    // very file opened: it is looked up (maybe reading a whole folder) only
    // where it is more than that.
    if (!platform::same_ignoring_case(opened_by, record->name) &&
        platform::identify_file(record->name, &id) && id == target) {
      return record;
    }
  }
  return nullptr;
}

void load_input_files() {
  FileNumber = 0;
  uint32_t k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    CurrentInputFile = record;
    // By the name as typed, the same path the generator opens later.
    load_one(record, input_path(k));
  }
  CurrentInputFile = nullptr;
}

bool kept_changing(const InputFile* record) { return Changing.count(record) != 0; }

void set_after_open_hook_for_test(void (*hook)(const std::string& path)) { AfterOpenHook = hook; }

void reset_input_files_for_test() {
  for (InputFile* record = InputFileList.head; record; record = record->link) {
    platform::release_for_run(record->contents, static_cast<size_t>(record->size));
  }
  for (uint8_t* block : Pool.blocks) std::free(block);
  Pool = RecordPool{};
  InputFileList = InputFileListHead{};
  CurrentInputFile = nullptr;
  TotalInputBytes = 0;
  Changing.clear();
  WebNameTable.clear();
  FileNumber = 0;
}
