// The input file records, the pool they are carved from, the names as typed,
// and finding an input by a path.
#include "run/inputs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "run/settings.h"

InputFileListHead InputFileList;
std::vector<WebName> WebNameTable;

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

bool start_block() {
  auto* block = static_cast<uint8_t*>(std::calloc(1, kPoolBlockSize));
  if (!block) return false;
  Pool.blocks.push_back(block);
  Pool.current = block;
  return true;
}

}  // namespace

char* web_name_entry(uint32_t index) {
  if (index >= WebNameTable.size()) WebNameTable.resize(index + 1, WebName{});
  return WebNameTable[index].text;
}

bool found_in_folder(uint32_t k) { return k < WebNameTable.size() && !WebNameTable[k].path.empty(); }

std::string input_path(uint32_t k) {
  std::string path = Settings.root_dir;
  if (!path.empty()) path += '/';
  web_name_entry(k);
  path += found_in_folder(k) ? WebNameTable[k].path : std::string(WebNameTable[k].text);
  return path;
}

void* pool_alloc(uint16_t size) {
  // No block could ever hold such a request.
  if (size > kPoolBlockLimit) return nullptr;
  if (!Pool.current || block_count(Pool.current) + size > kPoolBlockLimit) {
    if (!start_block()) return nullptr;
  }
  uint16_t count = block_count(Pool.current);
  set_block_count(Pool.current, static_cast<uint16_t>(count + size));
  return Pool.current + kCountBytes + count;
}

InputFile* new_input_record(const std::string& name) {
  if (name.size() > kPoolBlockLimit - kInputFileHeader) return nullptr;
  auto bytes = static_cast<uint16_t>(kInputFileHeader + name.size());
  auto* record = static_cast<InputFile*>(pool_alloc(bytes));
  if (!record) return nullptr;
  // The pool hands out zeroed memory: link, size and contents start as none.
  record->name_length = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
  char* text = reinterpret_cast<char*>(record) + offsetof(InputFile, name);
  std::memcpy(text, name.c_str(), name.size() + 1);
  return record;
}

void append_input_record(InputFile* record) {
  record->link = nullptr;
  if (InputFileList.tail) {
    InputFileList.tail->link = record;
  } else {
    InputFileList.head = record;
  }
  InputFileList.tail = record;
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
  platform::FileStamp target;
  bool exists = platform::stamp_file(path, &target);
  uint32_t k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    std::string opened_by = input_path(k);
    if (record->name == path || opened_by == path) return record;
    if (!exists) continue;
    // What the run's first lookup of the path it is opened by told.
    if (platform::known_is_file(opened_by, WebNameTable[k].id, target)) return record;
    // The name as scanned is mostly the same name in capitals, found as the
    // very file opened: it is looked up (maybe reading a whole folder) only
    // where it is more than that.
    if (!platform::same_ignoring_case(opened_by, record->name) &&
        platform::known_is_file(record->name, platform::FileStamp{}, target)) {
      return record;
    }
  }
  return nullptr;
}

void reset_inputs_for_test() {
  for (InputFile* record = InputFileList.head; record; record = record->link) {
    platform::release_for_run(record->contents, static_cast<size_t>(record->size));
  }
  for (uint8_t* block : Pool.blocks) std::free(block);
  Pool = RecordPool{};
  InputFileList = InputFileListHead{};
  WebNameTable.clear();
}
