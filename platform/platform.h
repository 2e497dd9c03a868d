// The one place where wpack meets the operating system. Everything above this
// header is the same on POSIX and Windows; the two implementations are
// platform_posix.cc and platform_win32.cc, and CMake picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// The version ("major.minor") and the copyright notice of the running program.
/// Windows reads them from the executable's version resource; POSIX has them
/// fixed at build time from the same project version.
struct VersionInfo {
  std::string version;    // VersionText, for example "1.00"
  std::string copyright;  // CopyrightText
};
VersionInfo read_version_info();

/// Full path of the running executable, as the system reports it.
std::string own_executable_path();

/// Arms the console interrupt: `handler` runs on a thread of its own (never in
/// a signal context), at most once; later interrupts are ignored. Call it first
/// thing in main, before any other thread exists.
void arm_interrupt(void (*handler)());

/// Used by tests: a console interrupt, taken as the system delivers one
/// (SIGINT to the process; on Windows the console's event on a new thread).
void interrupt_for_test();

/// Ends the process with `code`. The first caller wins: once the interrupt
/// handler or an error report has begun to end the process, a later call
/// (from another thread) blocks until the process is gone, so a run that was
/// interrupted can never exit with 0. Flushes standard output and error.
[[noreturn]] void end_process(int code);

/// Used by tests: replaces what end_process does once the gate is passed (the
/// hook must not return; a test hook throws). Pass nullptr to restore.
void set_end_process_hook_for_test(void (*hook)(int code));

/// Maps a name as the user wrote it onto the file system: a backslash is a
/// separator like "/", and each component that does not exist with exactly
/// that spelling is looked up without regard to the case of a-z (the first
/// match in byte order wins). A component that matches nothing stays as
/// spelled, so new files get the spelling given. Exposed for tests.
std::string resolve_path(const std::string& name);

/// True when `a` and `b` are the same name but for the letter case of a-z,
/// as the resolver compares names.
bool same_ignoring_case(const std::string& a, const char* b);

/// The device names that stand for no file: the whole path, any letter case.
enum class Device { None, Console, Null, Printer };
Device device_of(const std::string& name);

/// What tells one state of a file from another: which file it is, its size
/// and when it was last written. Equal stamps mean the file is as it was.
struct FileStamp {
  uint64_t volume = 0;    // device (POSIX) or volume serial number (Windows)
  uint64_t index = 0;     // inode or file index
  uint64_t size = 0;
  int64_t modified = 0;   // last write, in the system's finest unit
  bool operator==(const FileStamp& o) const {
    return volume == o.volume && index == o.index && size == o.size && modified == o.modified;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

/// A file opened through the resolver. Move-only; closes itself when dropped
/// (without reporting). The console device maps to standard input or output,
/// which close() leaves open.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ >= 0; }
  /// Reads up to `n` bytes; fewer only at the end of the file or on an error.
  size_t read(void* buffer, size_t n);
  /// Writes `n` bytes; returns how many the file took (fewer on an error).
  size_t write(const void* data, size_t n);
  /// Appends `length` bytes of `from`, starting at `offset` of `from`, in
  /// large blocks or with the kernel's copy facility. False on a short copy.
  bool append_from(File& from, uint64_t offset, uint64_t length);
  /// Reads up to `n` bytes at `offset` without moving the read position.
  size_t read_at(uint64_t offset, void* buffer, size_t n);
  /// Size of the open file in bytes, or -1.
  int64_t size();
  /// The open file's stamp; all zero when it cannot be had.
  FileStamp stamp();
  /// The open file's size and time of last write alone (volume and index
  /// 0): what tells whether it changed, where the system takes longer to say
  /// which file it is. All zero when they cannot be had.
  FileStamp state();
  /// Writes `n` bytes at `offset` without moving the write position; false
  /// when fewer were written.
  bool write_at(uint64_t offset, const void* data, size_t n);
  /// Cuts the file to `length` bytes; what is written next goes at its end.
  bool truncate(uint64_t length);
  /// Closes the file; false when the system reports a failure.
  bool close();
  /// Puts this file (one that create_new_file or create_temporary_beside
  /// made) in the place of `target` in one step, then closes it: a symbolic
  /// link at `target` is followed, so the link stays a link. On another file
  /// system the bytes go into a new file beside the target first, which then
  /// takes its place. While another program holds the target, tries again
  /// for a short while. False when it could not: the target is untouched
  /// and this file stays open.
  bool move_to(const std::string& target);
  /// Removes this file (one that wpack made) through its own handle where
  /// the system allows: it may be called from the interrupt thread while the
  /// job's thread uses the file. The handle stays valid; the file is gone at
  /// the latest when the process ends.
  bool remove_created();
  /// The name a file made by create_new_file has; empty for other files.
  const std::string& created_path() const { return created_; }

 private:
  friend File open_for_reading(const std::string& path);
  friend File open_input_file(const std::string& path, FileStamp* state);
  friend File create_for_writing(const std::string& path);
  friend File create_new_file(const std::string& path);
  explicit File(intptr_t handle, bool borrowed) : handle_(handle), borrowed_(borrowed) {}
  intptr_t handle_ = -1;   // descriptor on POSIX, HANDLE on Windows
  bool borrowed_ = false;  // standard input or output: never closed here
  std::string created_;    // the name wpack made it under, for files of its own
};

/// Opens an existing file for binary reading. A directory does not open;
/// "CON" is standard input, "NUL" an empty file, "PRN" never opens.
File open_for_reading(const std::string& path);
/// Opens an input file for binary reading. Only a regular file or a device
/// name opens, and opening never waits: a named pipe, a socket, a terminal or
/// any other special file does not open. `state` (when given) receives the
/// state (File::state) of the very file opened (all zero for a device name),
/// so a file replaced by another after the open is still read whole with its
/// own size.
File open_input_file(const std::string& path, FileStamp* state = nullptr);
/// Creates (or truncates) a file for binary writing. "CON" is standard
/// output, "NUL" the null device, "PRN" never opens, a directory never opens.
File create_for_writing(const std::string& path);

/// Creates a file for binary writing only when nothing exists at `path`
/// (checked and created in one step): it never opens or empties a file that
/// is there. No device name opens. The path is taken as given, not looked up
/// without regard to case: it is for names wpack makes itself.
File create_new_file(const std::string& path);
/// True when anything (a file, a folder, a link) exists at `path`.
bool path_exists(const std::string& path);
/// The path the bytes of `path` live at: the resolved path, with a symbolic
/// link at its end followed (to its final target, even where that does not
/// exist yet). A device name stays as it is.
std::string link_target(const std::string& path);

/// Size in bytes of the file at `path`; false when there is no such file.
bool file_size(const std::string& path, uint64_t* size);
/// Removes a file (never a directory); false when nothing was removed.
bool remove_file(const std::string& path);
/// Creates a new file in the folder of `target`, under a name that begins
/// with "__Cweb__", ends with ".tmp" and that no file has (made exclusively,
/// so nothing is ever overwritten). `path` is set to the last name tried.
File create_temporary_beside(const std::string& target, std::string* path);
/// True when both paths name the same existing file (same device and inode,
/// or on Windows the same volume and file index).
bool same_existing_file(const std::string& a, const std::string& b);
/// Which existing file `path` names: its volume and index in `id` (size and
/// time left 0). False for no file, a device name or an empty path.
bool identify_file(const std::string& path, FileStamp* id);
/// The whole stamp of the existing file at `path` (a link followed); false
/// as for identify_file.
bool stamp_file(const std::string& path, FileStamp* stamp);

/// What a folder entry is, for the walk of a folder given as an input. A
/// symbolic link counts as a File when it leads to a regular file; a link to
/// a folder, a broken link, a pipe or a device is Other, so a walk never
/// follows a link into a folder (and never loops).
enum class EntryKind { File, Folder, Other };
struct FolderEntry {
  std::string name;  // the entry's own name, as the system spells it
  EntryKind kind;
  FileStamp stamp;   // for a File, what the listing told of it (of a link's
                     // target): where the system lists no volume and index
                     // (Windows, but for links) they are 0, size and time set
};
/// True when `path`, of which an earlier lookup told `known` (a folder
/// entry's stamp, is_folder's `id`), is the existing file whose whole stamp
/// is `file`. The path is looked up again only where `known` cannot tell:
/// it has no volume and index, and its size and time are unknown or match.
bool known_is_file(const std::string& path, const FileStamp& known, const FileStamp& file);
/// The entries of the folder at `path` (through the resolver), without "."
/// and "..", in no particular order. False when it cannot be read.
bool list_folder(const std::string& path, std::vector<FolderEntry>* entries);
/// True when `path` names an existing folder (a link to one included). When
/// `id` is given and `path` names an existing file or folder, what the one
/// lookup tells of it goes there for known_is_file: its volume and index, or
/// where the system does not say them its size and time (else all zero).
bool is_folder(const std::string& path, FileStamp* id = nullptr);
/// The absolute form of `path` (on POSIX that of the existing file or
/// folder, links resolved); "" when it cannot be had.
std::string full_path(const std::string& path);

/// Memory for a whole input file or a generated file read back, which is
/// read into all of it (so it is not cleared first): a large block comes
/// in large pages where the system offers them, so a 16 MiB file costs a few
/// page faults rather than thousands. nullptr when the memory cannot be had.
void* allocate_for_run(size_t size);
/// Gives back what allocate_for_run handed out (`size` as asked for).
void release_for_run(void* block, size_t size);

/// Reads one line from standard input without its line end (LF or CR LF).
/// False when standard input ended before any character of the line.
bool read_console_line(std::string* line);

/// Writes console text to standard output at once, as the C runtime's text
/// mode does (on Windows every LF as CR LF) but in one call of the system,
/// where a runtime may make one a byte.
void write_console_text(const char* text, size_t n);

/// The local date and time as "MM/DD/YYYY  HH:MM:SS".
std::string local_date_time();

#ifdef _WIN32
// The Windows files of the floors above make wide calls of their own
// (sockets, starting a program): one conversion and one error text for all.

/// UTF-8 to UTF-16 at the edge of a wide call; a byte that is no UTF-8
/// comes through as U+FFFD, as the system itself would show it.
std::wstring wide(const std::string& text);
/// UTF-16 back to UTF-8.
std::string utf8(const std::wstring& text);
/// The system's words for an error code without their line end and
/// period, or `fallback` and the number where it has none.
std::string error_text(unsigned long code, const std::string& fallback);
#endif

}  // namespace platform
