// The platform layer on Windows. It behaves as the POSIX one does, so that a
// run gives the same files and the same exit code on both. Names are UTF-8
// inside wpack and wide at every system call, with the "\\?\" prefix where a
// path is too long for the system's plain form.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

// ---- The program itself --------------------------------------------------

namespace {
std::string utf8(const wchar_t* text, size_t length);
}  // namespace

std::string own_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return std::string();
    // A full buffer means the path was cut short (older systems do not even
    // report an error then): try again with more room.
    if (n < size) return utf8(buffer.data(), n);
    if (buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

namespace {
// The text of one string of the version block, or "" when it has none.
std::string version_string(const std::vector<char>& block, const char* key) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), key, &value, &length) || !value || length == 0) return "";
  // The length may or may not count the closing 0x00 byte.
  const char* text = static_cast<const char*>(value);
  return std::string(text, strnlen(text, length));
}
}  // namespace

VersionInfo read_version_info() {
  std::string path = own_executable_path();
  if (path.empty()) return {};
  DWORD ignored = 0;
  // The version block is read by its wide name; its texts by the narrow
  // queries, which give them in the process's code page (UTF-8).
  std::wstring name = wide(path);
  DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
  if (size == 0) return {};
  // The ANSI queries convert the texts into spare room of this buffer, which
  // the reported size already includes; never less than 2000 bytes.
  std::vector<char> block(std::max<DWORD>(size, 2000));
  if (!GetFileVersionInfoW(name.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
    return {};
  return {version_string(block, "\\StringFileInfo\\040904B0\\FileVersion"),
          version_string(block, "\\StringFileInfo\\040904B0\\LegalCopyright")};
}

// ---- Ending the process -------------------------------------------------

namespace {
volatile LONG end_gate = 0;            // 1 once someone has begun to end the process
void (*end_hook)(int code) = nullptr;  // tests only
}  // namespace

void set_end_process_hook_for_test(void (*hook)(int code)) { end_hook = hook; }

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (end_hook) {
    end_hook(code);
    std::abort();  // a hook that returns breaks its contract
  }
  // The first caller goes on; a second thread waits here until the process is
  // gone, so an interrupted run can never end with 0.
  if (InterlockedExchange(&end_gate, 1) != 0) {
    for (;;) Sleep(INFINITE);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // The other thread may be stopped anywhere, holding any lock of the runtime;
  // ending the process outright keeps the runtime's clean-up at exit from
  // waiting for such a lock. Our files hold all we wrote by then.
  if (TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code))) {
    for (;;) Sleep(INFINITE);  // the end is under way
  }
  ExitProcess(static_cast<UINT>(code));
}

// ---- The console interrupt ----------------------------------------------

namespace {
void (*interrupt_handler)() = nullptr;
volatile LONG interrupted = 0;    // 1 once the first interrupt has been taken
HANDLE interrupt_event = nullptr;  // set when the first interrupt is taken

// The system calls this on a thread of its own, where the handler may take
// the listing's lock while the job's thread goes on.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (InterlockedExchange(&interrupted, 1) == 0) {
    if (interrupt_event) SetEvent(interrupt_event);
    if (interrupt_handler) interrupt_handler();
  }
  return TRUE;  // a later interrupt is taken and ignored
}

// The interrupt key also ends a pending read of the console, as if the input
// had ended, and it does so before the system has started the handler's
// thread. A job that took that for the end of its input would go on beside
// the handler; so after a console read ends, wait a moment for the handler
// and, once it runs, leave the end of the process to it.
void yield_to_interrupt_after_console_read() {
  if (!interrupt_event) return;
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  if (WaitForSingleObject(interrupt_event, 250) == WAIT_OBJECT_0) {
    for (;;) Sleep(INFINITE);
  }
}
}  // namespace

void arm_interrupt(void (*handler)()) {
  interrupt_handler = handler;
  interrupt_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void interrupt_for_test() {
  // The system starts a thread of its own for each console event.
  HANDLE thread = CreateThread(
      nullptr, 0, [](void*) -> DWORD { return on_console_event(CTRL_C_EVENT); }, nullptr, 0,
      nullptr);
  if (thread) CloseHandle(thread);
}

// ---- Names ---------------------------------------------------------------

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& text) { return utf8(text.c_str(), text.size()); }

std::string error_text(unsigned long code, const std::string& fallback) {
  char text[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' ||
                   text[n - 1] == '.')) {
    text[--n] = '\0';
  }
  return n > 0 ? std::string(text) : fallback + " " + std::to_string(code);
}

namespace {
std::string utf8(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

// The whole form of a path as the system makes it: absolute, with
// backslashes, "." and ".." taken out.
std::wstring full_wide(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetFullPathNameW(path.empty() ? L"." : path.c_str(),
                               static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// Below this length the plain form of a path works everywhere (a folder's
// path must leave room for a file name of 8.3 characters within MAX_PATH).
constexpr size_t kPlainPathLimit = MAX_PATH - 14;

bool is_verbatim(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

// An absolute path behind "\\?\" (a share's behind "\\?\UNC\"), which the
// wide calls take up to the file system's own limit.
std::wstring verbatim(const std::wstring& full) {
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The name to hand the system: the path as given while it is short, else
// its absolute form made verbatim.
std::wstring system_path(const std::string& path) {
  std::wstring name = wide(path);
  if (is_verbatim(name)) return name;
  bool drive_absolute = name.size() >= 3 && name[1] == L':';
  if (drive_absolute && name.size() < kPlainPathLimit) return name;
  // A relative name is as long as the current folder makes it.
  std::wstring full = full_wide(name);
  if (full.empty() || full.size() < kPlainPathLimit) return name;
  return verbatim(full);
}

// A path the system gave back, without the prefix it may carry.
std::string plain_path(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return utf8((L"\\\\" + path.substr(8)).c_str(), path.size() - 6);
  if (is_verbatim(path)) return utf8(path.c_str() + 4, path.size() - 4);
  return utf8(path.c_str(), path.size());
}
}  // namespace

// The file system already finds names without regard to case and takes a
// backslash or a slash as a separator.
std::string resolve_path(const std::string& name) { return name; }

std::string system::plain_spelling(const std::string& name) { return name; }

// ---- Files: the system calls ----------------------------------------------

namespace {
using system::Handle;
using system::kNoHandle;
using system::MoveResult;
using system::OpenMode;

HANDLE handle_of(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle handle_from(HANDLE file) { return reinterpret_cast<Handle>(file); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Other than a whole-path CON, NUL or PRN, a name is a file or nothing. The
// system would also take "AUX", "COM1", "dir\nul" or "prn.c" as devices, which
// the same name on POSIX is not; such a name does not open, so no text can go
// to a port or a printer and no read waits on the console.
bool is_plain_file(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

Handle sys_open(const std::string& path, OpenMode mode) {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::Read:
    case OpenMode::Input:
      // Others may go on writing, renaming or removing an input meanwhile,
      // as on POSIX; this handle keeps the bytes it opened.
      share = kShareAll;
      break;
    case OpenMode::Write:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::CreateNew:
      // wpack's own file: nobody else opens it while wpack has it (an
      // indexer or a scanner then simply passes it by), and it is renamed
      // and removed through this handle.
      access = GENERIC_READ | GENERIC_WRITE | DELETE;
      share = 0;
      disposition = CREATE_NEW;
      break;
  }
  std::wstring name = system_path(path);
  HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoHandle;
  if (!is_plain_file(file)) {
    CloseHandle(file);
    return kNoHandle;
  }
  return handle_from(file);
}

Handle sys_open_null(bool for_writing) {
  HANDLE file = CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoHandle : handle_from(file);
}

Handle sys_standard(int which) {
  return handle_from(GetStdHandle(which == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

bool sys_close(Handle file) { return CloseHandle(handle_of(file)) != 0; }

int64_t sys_read(Handle file, void* buffer, size_t n) {
  DWORD got = 0;
  BOOL ok = ReadFile(handle_of(file), buffer, static_cast<DWORD>(n), &got, nullptr);
  // A pipe whose writer has gone has simply ended.
  if (!ok && GetLastError() != ERROR_BROKEN_PIPE) return -1;
  return got;
}

int64_t sys_write(Handle file, const void* data, size_t n) {
  DWORD wrote = 0;
  if (!WriteFile(handle_of(file), data, static_cast<DWORD>(n), &wrote, nullptr)) return -1;
  return wrote;
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// A read or write at an offset moves the file position of a synchronous
// handle: it is put back, so the next plain write goes where it would have.
int64_t sys_read_at(Handle file, uint64_t offset, void* buffer, size_t n) {
  LARGE_INTEGER position{}, zero{};
  if (!SetFilePointerEx(handle_of(file), zero, &position, FILE_CURRENT)) return -1;
  OVERLAPPED where = at(offset);
  DWORD got = 0;
  BOOL ok = ReadFile(handle_of(file), buffer, static_cast<DWORD>(n), &got, &where);
  SetFilePointerEx(handle_of(file), position, nullptr, FILE_BEGIN);
  if (!ok) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

int64_t sys_write_at(Handle file, uint64_t offset, const void* data, size_t n) {
  LARGE_INTEGER position{}, zero{};
  if (!SetFilePointerEx(handle_of(file), zero, &position, FILE_CURRENT)) return -1;
  OVERLAPPED where = at(offset);
  DWORD wrote = 0;
  BOOL ok = WriteFile(handle_of(file), data, static_cast<DWORD>(n), &wrote, &where);
  SetFilePointerEx(handle_of(file), position, nullptr, FILE_BEGIN);
  return ok ? wrote : -1;
}

bool sys_truncate(Handle file, uint64_t length) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN) &&
         SetEndOfFile(handle_of(file));
}

int64_t sys_size(Handle file) {
  // Like POSIX, 0 for anything that is not a disk file (a pipe, the console).
  if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(file), &size)) return -1;
  return size.QuadPart;
}

int64_t file_time(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp s;
  s.volume = info.dwVolumeSerialNumber;
  s.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.modified = file_time(info.ftLastWriteTime);
  return s;
}

bool sys_stamp(Handle file, FileStamp* s) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(file), &info)) return false;
  *s = stamp_of(info);
  return true;
}

// Size and time without the volume's serial number, which some systems
// (Wine) ask another process for on every call.
bool sys_state(Handle file, FileStamp* s) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &standard, sizeof standard))
    return false;
  *s = FileStamp{};
  s->size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  s->modified = static_cast<int64_t>(basic.LastWriteTime.QuadPart);
  return true;
}

int64_t sys_copy(Handle, uint64_t, Handle, size_t) { return -1; }

MoveResult move_result_of(DWORD error) {
  switch (error) {
    case ERROR_NOT_SAME_DEVICE:
      return MoveResult::OtherVolume;
    case ERROR_ACCESS_DENIED:  // also a target that is being removed
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return MoveResult::Held;
    default:
      return MoveResult::Failed;
  }
}

// The file is moved through its own handle, which no other program can have
// opened, so only a program holding the target can stand in the way.
MoveResult sys_move(Handle file, const std::string&, const std::string& to) {
  std::wstring target = full_wide(wide(to));
  if (target.empty()) return MoveResult::Failed;
  if (!is_verbatim(target)) target = verbatim(target);
  size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
  // Where the system has it, the move as POSIX renames: a target that a
  // reader holds open (sharing its removal) is replaced all the same, and
  // the reader keeps the file it opened.
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(buffer.data(), &flags, sizeof flags);  // the Flags of the union
  // FileRenameInfoEx, which older headers lack.
  const auto rename_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (SetFileInformationByHandle(handle_of(file), rename_ex, info,
                                 static_cast<DWORD>(buffer.size())))
    return MoveResult::Moved;
  std::memset(buffer.data(), 0, sizeof flags);
  info->ReplaceIfExists = TRUE;
  if (SetFileInformationByHandle(handle_of(file), FileRenameInfo, info,
                                 static_cast<DWORD>(buffer.size())))
    return MoveResult::Moved;
  return move_result_of(GetLastError());
}

// The file goes when its last handle closes, at the latest when the process
// ends; meanwhile no program can open it, and this handle stays usable.
bool sys_remove_open(Handle file, const std::string&) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// DeleteFile never takes a directory.
bool sys_remove(const std::string& path) { return DeleteFileW(system_path(path).c_str()) != 0; }

// What the system knows of the file at `path` (a directory included); false
// when there is no such file or it is a device.
bool file_information(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  // No access asked: the attributes can be read even where the contents
  // cannot, and sharing everything keeps others' handles undisturbed.
  HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info);
  CloseHandle(handle);
  return known;
}

// The folder's entries with their kinds, as list_folder gives them.
bool sys_list(const std::string& path, std::vector<FolderEntry>* entries) {
  std::string folder = path.empty() ? "." : path;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(system_path(folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = utf8(data.cFileName, wcslen(data.cFileName));
    if (name == "." || name == "..") continue;
    // Hidden and system files (desktop.ini, Thumbs.db) stay out, as names
    // beginning with "." do everywhere.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
    bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    EntryKind kind = directory ? EntryKind::Folder : EntryKind::File;
    // The listing tells a file's size and last write, not which file it is.
    FileStamp stamp;
    stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = file_time(data.ftLastWriteTime);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link or junction: to a folder never followed, to a file only when
      // what it leads to is there and is a file.
      BY_HANDLE_FILE_INFORMATION info;
      kind = !directory && file_information(system_path(folder + "\\" + name), &info) &&
                     !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? EntryKind::File
                 : EntryKind::Other;
      if (kind == EntryKind::File) stamp = stamp_of(info);
    }
    entries->push_back({std::move(name), kind, kind == EntryKind::File ? stamp : FileStamp{}});
  } while (FindNextFileW(find, &data));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

// What is at `path`, a link followed; a device is nothing.
bool sys_lookup(const std::string& path, bool* folder, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_information(system_path(path), &info)) return false;
  *folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *stamp = stamp_of(info);
  return true;
}
}  // namespace

namespace system {
const Calls kSystemCalls = {sys_open,  sys_open_null, sys_standard, sys_close,     sys_read,
                            sys_write, sys_read_at,   sys_write_at, sys_truncate,  sys_size,
                            sys_stamp, sys_state,     sys_copy,     sys_move,      sys_remove_open,
                            sys_remove, sys_list,     sys_lookup};
Calls calls = kSystemCalls;
}  // namespace system

bool path_exists(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A symbolic link (or a junction on the way) leads to the file the system
// names at the end of it; any other path stays as given.
std::string link_target(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return path;
  std::wstring name = system_path(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  HANDLE file = CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  CloseHandle(file);
  if (n == 0) return path;
  return plain_path(std::wstring(buffer.data(), n));
}

// ---- Folders -------------------------------------------------------------

bool is_folder(const std::string& path, FileStamp* id) {
  if (id) *id = FileStamp{};
  if (path.empty() || device_of(path) != Device::None) return false;
  // The attributes tell a file's size and time, not which file it is.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
  bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (id && !folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    id->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    id->modified = file_time(data.ftLastWriteTime);
  }
  return folder;
}

std::string full_path(const std::string& path) {
  std::wstring full = full_wide(wide(path));
  return full.empty() ? std::string() : plain_path(full);
}

// ---- Memory and console --------------------------------------------------

namespace system {

// Large pages need a privilege that ordinary accounts lack; committed memory
// comes zero-filled, in 64 KiB-aligned blocks, all the same.
void* map_memory(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_memory(void* block, size_t) { VirtualFree(block, 0, MEM_RELEASE); }

void console_input_ended() { yield_to_interrupt_after_console_read(); }

}  // namespace system

// ---- Console text --------------------------------------------------------

// The C runtime's text mode writes every LF as CR LF, and some runtimes (Wine's
// msvcrt with the UTF-8 code page) do it one byte a call, each with a console
// check: 0.1 s for the echo of a command naming 256 files. The same bytes go
// out here in one call.
void write_console_text(const char* text, size_t n) {
  std::fflush(stdout);  // whatever the runtime holds comes first
  std::string out;
  out.reserve(n + n / 16 + 2);
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  if (console == nullptr || console == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < out.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 20));
    if (!WriteFile(console, out.data() + done, chunk, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

// ---- Clock ---------------------------------------------------------------

std::string local_date_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u  %02u:%02u:%02u", now.wMonth, now.wDay,
                now.wYear, now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace platform
