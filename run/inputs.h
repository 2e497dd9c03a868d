// The model of one run, second part: the input files' records in command
// order, the pool the records live in, their names as typed (WebNameTable),
// and finding an input by a path. The command line and the folder walk fill
// it; loading, the conversion and the reports read it. Loading the files is
// the conversion's (convert/input_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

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

/// Entry k: the k-th input file's name as typed (case kept, quotes removed),
/// later its web name. Grows so every entry asked for exists, and an entry
/// keeps a whole token (up to 255 characters).
/// A file found in a folder given as an input holds its path relative to the
/// folder in `text` instead (its first 255 characters: its web name is cut
/// far shorter), and the whole path it is opened by in `path`.
/// `id` is what the run's first lookup of the entry's path told of its file
/// (the folder walk or the check for a folder; see platform::known_is_file),
/// so that later questions of identity need no lookup; all zero for nothing.
struct WebName {
  char text[256];
  std::string path;        // found in a folder: folder as typed, "/", relative path; else ""
  size_t relative_at = 0;  // found in a folder: where the relative path begins in `path`
  platform::FileStamp id;  // which file it is, or its size and time, when known
};
extern std::vector<WebName> WebNameTable;
/// Entry `index`, created when the table does not reach it yet.
char* web_name_entry(uint32_t index);

/// Record pool: 65008-byte zero-filled blocks, a 16-bit count of bytes handed
/// out; a request that would take the count past 64998 starts a new block.
/// nullptr when no block can serve the request (the memory ran out, or it
/// is larger than a block).
constexpr size_t kPoolBlockSize = 65008;
constexpr size_t kPoolBlockLimit = 64998;
void* pool_alloc(uint16_t size);

/// True when entry k is a file found in a folder: named by its relative path
/// alone, with no output prefix to drop.
bool found_in_folder(uint32_t k);

/// A record for `name` (as scanned) that is on no list yet, or nullptr when
/// the pool cannot hold it. A name found in a folder may be longer than a
/// token: its length field then says 255, and the name runs to its 0x00 byte.
InputFile* new_input_record(const std::string& name);
/// Puts `record` at the end of InputFileList: the one way a record joins it.
void append_input_record(InputFile* record);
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

/// Used by tests: list, pool and table back to program start; the contents
/// loaded for the records are released.
void reset_inputs_for_test();
