// The input files of one run: their records in command order, the pool the
// records live in, the names as typed, and loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// One input file. Records are packed into the RecordPool without alignment,
/// never moved or freed; `name` is the token as the scanner delivered it.
#pragma pack(push, 1)
struct InputFile {
  InputFile* link;          // next record in command order
  int32_t size;             // bytes; 0 until loaded
  uint8_t* contents;        // the file's bytes once loaded
  uint8_t name_length;      // 0..255 (255 also for a longer name found in a folder)
  char name[1];             // the characters, then 0x00
};
#pragma pack(pop)
/// Pool bytes a record takes besides its name's characters.
constexpr size_t kInputFileHeader = offsetof(InputFile, name) + 1;

struct InputFileListHead {
  InputFile* head = nullptr;
  InputFile* tail = nullptr;
};
extern InputFileListHead InputFileList;

/// The record the FILE line of an error report names, or nullptr.
extern InputFile* CurrentInputFile;
/// Sum of the sizes of the loaded files (limit 16777216).
extern uint32_t TotalInputBytes;
constexpr uint32_t kFileSystemLimit = 16777216;
/// Files written completely into the output in this run, and the sum of
/// their sizes: the figures of the summary line.
extern uint32_t FilesConverted;
extern uint32_t BytesConverted;

/// Entry k: the k-th input file's name as typed (case kept, quotes removed),
/// later its web name. Grows so every FileNumber reached has an entry, and an
/// entry keeps a whole token (up to 255 characters).
/// A file found in a folder given as an input holds its path relative to the
/// folder in `text` instead (its first 255 characters: its web name is cut
/// far shorter), and the whole path it is opened by in `path`.
struct WebName {
  char text[256];
  std::string path;        // found in a folder: folder as typed, "/", relative path; else ""
  size_t relative_at = 0;  // found in a folder: where the relative path begins in `path`
};
extern std::vector<WebName> WebNameTable;
extern uint32_t FileNumber;
/// The entry of FileNumber, created when the table does not reach it yet.
char* web_name_entry(uint32_t index);

/// Record pool: 65008-byte zero-filled blocks, a 16-bit count of bytes handed
/// out; a request that would take the count past 64998 starts a new block.
constexpr size_t kPoolBlockSize = 65008;
constexpr size_t kPoolBlockLimit = 64998;
void* pool_alloc(uint16_t size);

/// True when entry k is a file found in a folder: named by its relative path
/// alone, with no output prefix to drop.
bool found_in_folder(uint32_t k);

/// Appends a record for Token (length, characters, NUL) and returns it.
InputFile* add_input_file(uint8_t length, const char* text);
/// A record for `name` that is on no list yet. A name found in a folder may
/// be longer than a token: its length field then says 255, and the name
/// runs to its 0x00 byte.
InputFile* new_input_record(const std::string& name);
/// First record whose name equals `name` byte for byte, or nullptr.
InputFile* find_input_file(const char* name);
/// First record that `path` names: its name as scanned or the path it is
/// opened by (input_path), either equal to `path` or naming the same existing
/// file. An input file is never overwritten or removed as an output or listing.
InputFile* find_input_file_path(const std::string& path);
/// The path an input is opened by: root_dir, "/" when root_dir is not empty,
/// then entry k of WebNameTable (the name as typed, or the path of a file
/// found in a folder).
std::string input_path(uint32_t k);
/// Reads every input file whole, in list order; errors 210, 216, 220. Only
/// regular files and the device names load: anything else is 210 at once.
void load_input_files();
/// True when the file kept changing while loading read it: it is left out
/// of the conversion rather than converted with bytes it never held.
bool kept_changing(const InputFile* record);
/// Used by tests: `hook` runs after each input file is opened, before it is
/// read. Pass nullptr to remove it.
void set_after_open_hook_for_test(void (*hook)(const std::string& path));

/// Used by tests: list, pool, table and totals back to program start.
void reset_input_files_for_test();
