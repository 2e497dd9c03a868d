// What each system's file (platform_posix.cc, platform_win32.cc) provides to
// the code both systems share (files.cc): its system calls, reached through
// one table of entry points: the files' reads and writes, moves and
// removals, the lookup of what a path names, and the folders' listings. A test replaces an entry to make a
// call fail as the system would (a full disk, a rename refused, a file
// another program holds), or a fuzz target to keep it from the machine's
// files, and puts the table back afterwards. Not for use above platform/
// other than by tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::system {

/// A descriptor on POSIX, a HANDLE on Windows; kNoHandle for none.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

/// How a file is opened. Every mode but the console's takes only what the
/// system calls a plain file (never a folder; on Windows never a device).
enum class OpenMode {
  Read,       // an existing file, for reading
  Input,      // an existing regular file for reading, without ever waiting
  Write,      // created or emptied, for writing
  CreateNew,  // created only where nothing is, wpack's own: nobody else may
              // open it, and it is renamed and removed through its handle
};

/// What a move of a file onto a name came to.
enum class MoveResult {
  Moved,        // done, in one step
  Held,         // another program holds the target (or the file): try again
  OtherVolume,  // the target is on another file system: copy instead
  Failed,       // anything else; nothing changed
};

struct Calls {
  /// Opens `path` (already resolved); kNoHandle when it cannot be.
  Handle (*open)(const std::string& path, OpenMode mode);
  /// The null device, for reading or writing.
  Handle (*open_null)(bool for_writing);
  /// Standard input (0) or output (1), which wpack never closes.
  Handle (*standard)(int which);
  bool (*close)(Handle file);
  /// One read or write of the system: the count it moved, 0 at the end,
  /// -1 on an error. Interrupted calls are taken again inside.
  int64_t (*read)(Handle file, void* buffer, size_t n);
  int64_t (*write)(Handle file, const void* data, size_t n);
  int64_t (*read_at)(Handle file, uint64_t offset, void* buffer, size_t n);
  int64_t (*write_at)(Handle file, uint64_t offset, const void* data, size_t n);
  /// Cuts the file to `length` and moves the write position there.
  bool (*truncate)(Handle file, uint64_t length);
  /// Size of the open file (0 for anything other than a disk file), or -1.
  int64_t (*size)(Handle file);
  /// Which file it is, its size and last write; false when unknown.
  bool (*stamp)(Handle file, FileStamp* stamp);
  /// Its size and last write alone, the rest 0; false when unknown.
  bool (*state)(Handle file, FileStamp* state);
  /// The kernel's own copy of `n` bytes at `offset` of `from` to the write
  /// position of `to`: the count copied, or -1 where there is none (then
  /// the bytes go through memory).
  int64_t (*copy)(Handle from, uint64_t offset, Handle to, size_t n);
  /// Puts the open file `file`, named `from` (a name wpack made), in place
  /// of `to` in one step, replacing what is there.
  MoveResult (*move)(Handle file, const std::string& from, const std::string& to);
  /// Removes the open file `file`, named `path`; through the handle where
  /// the system can, so that it works while another thread uses the file.
  bool (*remove_open)(Handle file, const std::string& path);
  /// Removes the file at `path` (never a folder).
  bool (*remove)(const std::string& path);
  /// The entries of the folder at `path` (already resolved; "" for the
  /// working folder), as list_folder gives them; also what the resolver
  /// reads to find a name without regard to case. False when the folder
  /// cannot be read whole.
  bool (*list)(const std::string& path, std::vector<FolderEntry>* entries);
  /// What is at `path` (already resolved), a link followed: whether it is a
  /// folder, and its stamp (which file, its size and last write). False when
  /// nothing is there, or (on Windows) a device.
  bool (*lookup)(const std::string& path, bool* folder, FileStamp* stamp);
};

/// The entry points in use; each system's file fills it with its own.
extern Calls calls;
/// The system's own entry points, for a test to put back.
extern const Calls kSystemCalls;

/// What resolve_path gives for `name` when every component of it is spelled
/// as the files are, without looking anything up: a first try for an open.
std::string plain_spelling(const std::string& name);

/// Memory for allocate_for_run's large blocks, and its release.
void* map_memory(size_t size);
void unmap_memory(void* block, size_t size);

/// Called when a read of the console ends: on Windows the interrupt key ends
/// it too, before its handler runs, and the job must not take that for the
/// end of its input.
void console_input_ended();

/// Used by tests: replaces the entry points while the object lives, then
/// puts back the ones it found, so that one may stand inside another (a
/// fault of one call inside a fixture's faults of others).
class ScopedCalls {
 public:
  explicit ScopedCalls(const Calls& replacement) : saved_(calls) { calls = replacement; }
  ~ScopedCalls() { calls = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls saved_;  // the entry points in use before this object
};

}  // namespace platform::system
