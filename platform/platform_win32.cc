// The platform layer on Windows. It behaves as the POSIX one does, so that a
// run gives the same files and the same exit code on both.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

// ---- The program itself --------------------------------------------------

std::string own_executable_path() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (n == 0) return std::string();
    // A full buffer means the path was cut short (older systems do not even
    // report an error then): try again with more room.
    if (n < size) return std::string(buffer.data(), n);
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
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return {};
  // The ANSI queries convert the texts into spare room of this buffer, which
  // the reported size already includes; never less than 2000 bytes.
  std::vector<char> block(std::max<DWORD>(size, 2000));
  if (!GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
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

// ---- File names ----------------------------------------------------------

// The file system already finds names without regard to case and takes a
// backslash or a slash as a separator.
std::string resolve_path(const std::string& name) { return name; }

// ---- Files ---------------------------------------------------------------

namespace {
int fd_of(intptr_t handle) { return static_cast<int>(handle); }

// The largest count that one call of the runtime's _read or _write takes.
constexpr size_t kMaxChunk = 1u << 30;

// Other than a whole-path CON, NUL or PRN, a name is a file or nothing. The
// system would also take "AUX", "COM1", "dir\nul" or "prn.c" as devices, which
// the same name on POSIX is not; such a name does not open, so no text can go
// to a port or a printer and no read waits on the console.
bool is_plain_file(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Standard input and output are in text mode for stdio's console text; the
// file's own bytes pass unchanged, as on POSIX. Files of our own are binary
// from the start (`borrowed` false).
class BinaryWhile {
 public:
  BinaryWhile(int fd, bool borrowed) : fd_(fd), old_mode_(borrowed ? _setmode(fd, _O_BINARY) : -1) {}
  ~BinaryWhile() {
    if (old_mode_ != -1) _setmode(fd_, old_mode_);
  }
  BinaryWhile(const BinaryWhile&) = delete;
  BinaryWhile& operator=(const BinaryWhile&) = delete;

 private:
  int fd_;
  int old_mode_;
};

// The descriptor of a plain file opened with `flags`, or -1.
int open_plain(const std::string& path, int flags) {
  int fd = _open(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd >= 0 && !is_plain_file(fd)) {
    _close(fd);
    return -1;
  }
  return fd;
}

int open_null(int flags) { return _open("NUL", flags | _O_BINARY | _O_NOINHERIT); }
}  // namespace

File::~File() {
  if (is_open() && !borrowed_) close();
}

File::File(File&& other) noexcept
    : handle_(other.handle_),
      borrowed_(other.borrowed_),
      path_(std::move(other.path_)),
      remove_on_close_(other.remove_on_close_) {
  other.handle_ = -1;
  other.borrowed_ = false;
  other.path_.clear();
  other.remove_on_close_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open() && !borrowed_) close();
    handle_ = other.handle_;
    borrowed_ = other.borrowed_;
    path_ = std::move(other.path_);
    remove_on_close_ = other.remove_on_close_;
    other.handle_ = -1;
    other.borrowed_ = false;
    other.path_.clear();
    other.remove_on_close_ = false;
  }
  return *this;
}

size_t File::read(void* buffer, size_t n) {
  if (!is_open()) return 0;
  int fd = fd_of(handle_);
  BinaryWhile binary(fd, borrowed_);
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    unsigned chunk = static_cast<unsigned>(std::min(n - done, kMaxChunk));
    int r = _read(fd, out + done, chunk);
    if (r <= 0) {
      if (borrowed_) yield_to_interrupt_after_console_read();
      break;
    }
    done += static_cast<size_t>(r);
  }
  return done;
}

size_t File::write(const void* data, size_t n) {
  if (!is_open()) return 0;
  int fd = fd_of(handle_);
  // Standard output is shared with stdio's console text: keep the order.
  if (borrowed_) std::fflush(stdout);
  BinaryWhile binary(fd, borrowed_);
  size_t done = 0;
  const char* in = static_cast<const char*>(data);
  while (done < n) {
    unsigned chunk = static_cast<unsigned>(std::min(n - done, kMaxChunk));
    int w = _write(fd, in + done, chunk);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

size_t File::read_at(uint64_t offset, void* buffer, size_t n) {
  if (!is_open()) return 0;
  int fd = fd_of(handle_);
  // The runtime has no positioned read: go there and come back.
  __int64 position = _lseeki64(fd, 0, SEEK_CUR);
  if (position < 0 || offset > static_cast<uint64_t>(LLONG_MAX)) return 0;
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return 0;
  size_t done = read(buffer, n);
  _lseeki64(fd, position, SEEK_SET);
  return done;
}

bool File::append_from(File& from, uint64_t offset, uint64_t length) {
  if (!is_open() || !from.is_open()) return false;
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
  while (length > 0) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    size_t got = from.read_at(offset, buffer.data(), chunk);
    if (got == 0 || write(buffer.data(), got) != got) return false;
    offset += got;
    length -= got;
  }
  return true;
}

int64_t File::size() {
  if (!is_open()) return -1;
  int fd = fd_of(handle_);
  // The runtime gives a pipe the bytes waiting in it as its size; like POSIX,
  // say 0 for anything that is not a disk file.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) return 0;
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

FileStamp File::stamp() {
  FileStamp s;
  BY_HANDLE_FILE_INFORMATION info;
  if (!is_open() ||
      !GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd_of(handle_))), &info)) {
    return s;
  }
  s.volume = info.dwVolumeSerialNumber;
  s.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.modified = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                    info.ftLastWriteTime.dwLowDateTime);
  return s;
}

bool File::write_at(uint64_t offset, const void* data, size_t n) {
  if (!is_open()) return false;
  int fd = fd_of(handle_);
  __int64 position = _telli64(fd);
  if (position < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
  bool written = write(data, n) == n;
  return _lseeki64(fd, position, SEEK_SET) >= 0 && written;
}

bool File::truncate(uint64_t length) {
  int fd = fd_of(handle_);
  return is_open() && _chsize_s(fd, static_cast<__int64>(length)) == 0 &&
         _lseeki64(fd, static_cast<__int64>(length), SEEK_SET) == static_cast<__int64>(length);
}

bool File::close() {
  if (!is_open()) return false;
  int fd = fd_of(handle_);
  bool borrowed = borrowed_;
  handle_ = -1;
  borrowed_ = false;
  if (borrowed) return true;
  bool closed = _close(fd) == 0;
  if (remove_on_close_) DeleteFileA(path_.c_str());
  remove_on_close_ = false;
  return closed;
}

bool File::remove_created() {
  if (!is_open() || path_.empty()) return false;
  // The file is open here, and the runtime's handles do not share removal:
  // it goes when it is closed.
  remove_on_close_ = true;
  return true;
}

File open_for_reading(const std::string& path) {
  switch (device_of(path)) {
    case Device::Console:
      return File(0, true);
    case Device::Null:
      return File(open_null(_O_RDONLY), false);
    case Device::Printer:
      return File();
    case Device::None:
      break;
  }
  return File(open_plain(resolve_path(path), _O_RDONLY), false);
}

File open_input_file(const std::string& path, uint64_t* size) {
  if (size) *size = 0;
  // Every open here takes disk files only, and none waits.
  File file = open_for_reading(path);
  int64_t length = device_of(path) == Device::None ? file.size() : 0;
  if (length < 0) return File();
  if (size) *size = static_cast<uint64_t>(length);
  return file;
}

File create_for_writing(const std::string& path) {
  switch (device_of(path)) {
    case Device::Console:
      return File(1, true);
    case Device::Null:
      return File(open_null(_O_WRONLY), false);
    case Device::Printer:
      return File();
    case Device::None:
      break;
  }
  return File(open_plain(resolve_path(path), _O_WRONLY | _O_CREAT | _O_TRUNC), false);
}

File open_for_update(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return File();
  return File(open_plain(resolve_path(path), _O_RDWR), false);
}

File create_new_file(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return File();
  File file(open_plain(path, _O_RDWR | _O_CREAT | _O_EXCL), false);
  if (file.is_open()) file.path_ = path;
  return file;
}

bool path_exists(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  return GetFileAttributesA(resolve_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Links are rare on Windows and the system follows them when it writes.
std::string link_target(const std::string& path) {
  return device_of(path) != Device::None ? path : resolve_path(path);
}

namespace {
// What the system knows of the file at `path` (a directory included); false
// when there is no such file or it is a device.
bool file_information(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  // No access asked: the attributes can be read even where the contents
  // cannot, and sharing everything keeps others' handles undisturbed.
  HANDLE handle = CreateFileA(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info);
  CloseHandle(handle);
  return known;
}
}  // namespace

bool file_size(const std::string& path, uint64_t* size) {
  if (device_of(path) != Device::None) {
    *size = 0;
    return device_of(path) != Device::Printer;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (path.empty() || !file_information(resolve_path(path), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

bool remove_file(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  // DeleteFile never takes a directory.
  return DeleteFileA(resolve_path(path).c_str()) != 0;
}

namespace system {

bool move_replacing(const std::string& from, const std::string& to) {
  return MoveFileExA(resolve_path(from).c_str(), resolve_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace system

bool identify_file(const std::string& path, FileStamp* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (path.empty() || device_of(path) != Device::None || !file_information(resolve_path(path), &info))
    return false;
  *id = FileStamp{};
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// ---- Folders -------------------------------------------------------------

bool list_folder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  if (device_of(path) != Device::None) return false;
  std::string folder = path.empty() ? "." : resolve_path(path);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    EntryKind kind = directory ? EntryKind::Folder : EntryKind::File;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link or junction: to a folder never followed, to a file only when
      // what it leads to is there and is a file.
      BY_HANDLE_FILE_INFORMATION info;
      kind = !directory && file_information(folder + "\\" + name, &info) &&
                     !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? EntryKind::File
                 : EntryKind::Other;
    }
    entries->push_back({std::move(name), kind});
  } while (FindNextFileA(find, &data));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

bool is_folder(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  DWORD attributes = GetFileAttributesA(resolve_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string full_path(const std::string& path) {
  std::string name = path.empty() ? "." : resolve_path(path);
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetFullPathNameA(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                               nullptr);
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// ---- Memory --------------------------------------------------------------

namespace {
// Below this, the allocator's own heap serves better than a reservation.
constexpr size_t kMappedFrom = 1u << 20;
}  // namespace

void* allocate_for_run(size_t size) {
  if (size < kMappedFrom) return std::malloc(size ? size : 1);
  // Large pages need a privilege that ordinary accounts lack; committed
  // memory comes zero-filled, in 64 KiB-aligned blocks, all the same.
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_for_run(void* block, size_t size) {
  if (!block) return;
  if (size < kMappedFrom) {
    std::free(block);
    return;
  }
  VirtualFree(block, 0, MEM_RELEASE);
}

// ---- Console and clock ---------------------------------------------------

bool read_console_line(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    int c = std::getchar();
    if (c == EOF) {
      yield_to_interrupt_after_console_read();
      break;
    }
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  // Text mode has already made CR LF a plain LF; a CR left over is dropped
  // as on POSIX.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

std::string local_date_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u  %02u:%02u:%02u", now.wMonth, now.wDay,
                now.wYear, now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace platform
