// The platform layer on POSIX systems (Linux is where wpack is built and
// tested every day).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"
#include "version.h"

#if defined(__linux__)
#include <sys/sendfile.h>
#include <sys/syscall.h>
#endif

namespace platform {

VersionInfo read_version_info() { return {WPACK_VERSION_TEXT, WPACK_COPYRIGHT_TEXT}; }

std::string own_executable_path() {
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// ---- Ending the process -------------------------------------------------

namespace {
std::mutex end_gate;                   // held for good by whoever ends the process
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
  // The first caller keeps the gate; a second thread waits here until the
  // process is gone, so an interrupted run can never end with 0.
  end_gate.lock();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// ---- The console interrupt ----------------------------------------------

namespace {
void (*interrupt_handler)() = nullptr;

void* wait_for_interrupt(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  // SIGINT stays blocked everywhere and nobody waits for it any more, so a
  // second interrupt during the clean-up is ignored.
  interrupt_handler();
  return nullptr;
}
}  // namespace

void arm_interrupt(void (*handler)()) {
  interrupt_handler = handler;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, wait_for_interrupt, nullptr) == 0) pthread_detach(thread);
}

// ---- File names ----------------------------------------------------------

namespace {
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` equal to `component` without regard to case; the
// first in byte order when several are; the component itself when none is.
std::string match_component(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return component;
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (!same_ignoring_case(component, entry->d_name)) continue;
    if (!found || std::string(entry->d_name) < best) best = entry->d_name;
    found = true;
  }
  closedir(dir);
  return found ? best : component;
}
}  // namespace

std::string resolve_path(const std::string& name) {
  std::string path;
  size_t i = 0;
  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && is_separator(name[0])) {
    path = "/";
    while (i < name.size() && is_separator(name[i])) ++i;
  }
  while (i < name.size()) {
    size_t end = i;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string component = name.substr(i, end - i);
    std::string directory = path;
    std::string candidate = path + component;
    if (component != "." && component != ".." && !exists(candidate)) {
      candidate = path + match_component(directory, component);
    }
    path = candidate;
    // Keep one separator for every run of them, and a trailing one.
    if (end < name.size()) path += '/';
    i = end;
    while (i < name.size() && is_separator(name[i])) ++i;
  }
  return path;
}

// ---- Files ---------------------------------------------------------------

File::~File() {
  if (is_open() && !borrowed_) ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept
    : handle_(other.handle_), borrowed_(other.borrowed_), path_(std::move(other.path_)) {
  other.handle_ = -1;
  other.borrowed_ = false;
  other.path_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open() && !borrowed_) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    borrowed_ = other.borrowed_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
    other.borrowed_ = false;
    other.path_.clear();
  }
  return *this;
}

size_t File::read(void* buffer, size_t n) {
  if (!is_open()) return 0;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = ::read(static_cast<int>(handle_), out + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

size_t File::write(const void* data, size_t n) {
  if (!is_open()) return 0;
  // Standard output is shared with stdio's console text: keep the order.
  if (borrowed_) std::fflush(stdout);
  size_t done = 0;
  const char* in = static_cast<const char*>(data);
  while (done < n) {
    ssize_t w = ::write(static_cast<int>(handle_), in + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

size_t File::read_at(uint64_t offset, void* buffer, size_t n) {
  if (!is_open()) return 0;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = ::pread(static_cast<int>(handle_), out + done, n - done,
                        static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

bool File::append_from(File& from, uint64_t offset, uint64_t length) {
  if (!is_open() || !from.is_open()) return false;
  int in = static_cast<int>(from.handle_);
  int out = static_cast<int>(handle_);
#if defined(__linux__) && defined(SYS_copy_file_range)
  // The kernel copies (or shares) the blocks without bringing them to us.
  {
    loff_t in_offset = static_cast<loff_t>(offset);
    uint64_t left = length;
    bool failed = false;
    while (left > 0) {
      ssize_t n = syscall(SYS_copy_file_range, in, &in_offset, out, nullptr,
                          static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)), 0u);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        break;
      }
      left -= static_cast<uint64_t>(n);
    }
    if (!failed) return true;
    offset = static_cast<uint64_t>(in_offset);
    length = left;
  }
#endif
  std::vector<char> buffer(std::min<uint64_t>(length, 1u << 20));
  while (length > 0) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    size_t got = from.read_at(offset, buffer.data(), chunk);
    if (got == 0 || write(buffer.data(), got) != got) return false;
    offset += got;
    length -= got;
  }
  return true;
}

FileStamp File::stamp() {
  struct stat st;
  FileStamp s;
  if (!is_open() || fstat(static_cast<int>(handle_), &st) != 0) return s;
  s.volume = static_cast<uint64_t>(st.st_dev);
  s.index = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool File::write_at(uint64_t offset, const void* data, size_t n) {
  if (!is_open()) return false;
  const char* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(static_cast<int>(handle_), in + done, n - done,
                         static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool File::truncate(uint64_t length) {
  int fd = static_cast<int>(handle_);
  return is_open() && ftruncate(fd, static_cast<off_t>(length)) == 0 &&
         lseek(fd, static_cast<off_t>(length), SEEK_SET) == static_cast<off_t>(length);
}

int64_t File::size() {
  struct stat st;
  if (!is_open() || fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::close() {
  if (!is_open()) return false;
  int fd = static_cast<int>(handle_);
  bool borrowed = borrowed_;
  handle_ = -1;
  borrowed_ = false;
  if (borrowed) return true;
  return ::close(fd) == 0;
}

File open_for_reading(const std::string& path) {
  switch (device_of(path)) {
    case Device::Console:
      return File(0, true);
    case Device::Null:
      return File(::open("/dev/null", O_RDONLY | O_CLOEXEC), false);
    case Device::Printer:
      return File();
    case Device::None:
      break;
  }
  int fd = ::open(resolve_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return File();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd, false);
}

File open_input_file(const std::string& path, uint64_t* size) {
  if (size) *size = 0;
  if (device_of(path) != Device::None) return open_for_reading(path);
  // Without O_NONBLOCK a named pipe would wait here for a writer; without
  // O_NOCTTY a terminal could become ours.
  int fd = ::open(resolve_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return File();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return File();
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return File(fd, false);
}

File create_for_writing(const std::string& path) {
  switch (device_of(path)) {
    case Device::Console:
      return File(1, true);
    case Device::Null:
      return File(::open("/dev/null", O_WRONLY | O_CLOEXEC), false);
    case Device::Printer:
      return File();
    case Device::None:
      break;
  }
  int fd = ::open(resolve_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd, false);
}

File create_new_file(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return File();
  // Read access too: a file grown in place may be copied from itself.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return File();
  File file(fd, false);
  file.path_ = path;
  return file;
}

bool File::remove_created() {
  if (!is_open() || path_.empty()) return false;
  // Only while the name is still this file's: someone may have removed it
  // and another file taken the name since.
  struct stat mine, there;
  if (fstat(static_cast<int>(handle_), &mine) != 0 || lstat(path_.c_str(), &there) != 0 ||
      mine.st_dev != there.st_dev || mine.st_ino != there.st_ino) {
    return false;
  }
  return unlink(path_.c_str()) == 0;
}

File open_for_update(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return File();
  int fd = ::open(resolve_path(path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return File();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return File();
  }
  return File(fd, false);
}

bool path_exists(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  return exists(resolve_path(path));
}

std::string link_target(const std::string& path) {
  if (device_of(path) != Device::None) return path;
  std::string target = resolve_path(path);
  // A bounded number of hops, as the system itself allows: a loop of links
  // then simply fails to be written.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) break;
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.empty()) break;
    if (link[0] != '/') {
      size_t slash = target.rfind('/');
      link = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
    target = link;
  }
  return target;
}

bool file_size(const std::string& path, uint64_t* size) {
  if (device_of(path) != Device::None) {
    *size = 0;
    return device_of(path) != Device::Printer;
  }
  struct stat st;
  if (stat(resolve_path(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool remove_file(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  // unlink, unlike remove, never takes a directory with it.
  return unlink(resolve_path(path).c_str()) == 0;
}

namespace {

// Swaps the names of two regular files in one step; false, with nothing
// changed, where the system cannot.
bool exchange_files(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(SYS_renameat2)
  std::string first = resolve_path(a);
  std::string second = resolve_path(b);
  // Only regular files: a folder or anything else must stay where it is.
  struct stat st;
  if (lstat(first.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      lstat(second.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  constexpr unsigned kExchange = 1u << 1;  // RENAME_EXCHANGE
  return syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), kExchange) == 0;
#else
  (void)a;
  (void)b;
  return false;
#endif
}

}  // namespace

namespace system {

bool move_replacing(const std::string& from, const std::string& to) {
  // Swapping the two names, then dropping the old file, leaves the target
  // complete at every moment like rename does, but spares the flush to disk
  // that some file systems force when a rename replaces a file.
  if (exchange_files(from, to)) {
    unlink(resolve_path(from).c_str());
    return true;
  }
  return rename(resolve_path(from).c_str(), resolve_path(to).c_str()) == 0;
}

}  // namespace system

bool identify_file(const std::string& path, FileStamp* id) {
  struct stat st;
  if (path.empty() || device_of(path) != Device::None || stat(resolve_path(path).c_str(), &st) != 0)
    return false;
  *id = FileStamp{};
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

// ---- Folders -------------------------------------------------------------

bool list_folder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  if (device_of(path) != Device::None) return false;
  std::string resolved = resolve_path(path);
  DIR* dir = opendir(resolved.empty() ? "." : resolved.c_str());
  if (!dir) return false;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    EntryKind kind = EntryKind::Other;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) {
        kind = EntryKind::File;
      } else if (S_ISDIR(st.st_mode)) {
        kind = EntryKind::Folder;
      } else if (S_ISLNK(st.st_mode) && fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 &&
                 S_ISREG(st.st_mode)) {
        kind = EntryKind::File;
      }
    }
    entries->push_back({std::move(name), kind});
  }
  // readdir reports a failure only through errno.
  bool complete = errno == 0;
  closedir(dir);
  return complete;
}

bool is_folder(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  struct stat st;
  return stat(resolve_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string full_path(const std::string& path) {
  std::string resolved = resolve_path(path);
  char* full = realpath(resolved.empty() ? "." : resolved.c_str(), nullptr);
  if (!full) return std::string();
  std::string result = full;
  std::free(full);
  return result;
}

// ---- Memory --------------------------------------------------------------

namespace {
constexpr size_t kLargePage = 2u << 20;
// Below this, the allocator's own arenas serve better than a mapping.
constexpr size_t kMappedFrom = 1u << 20;

size_t mapping_size(size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage + kLargePage; }
}  // namespace

void* allocate_for_run(size_t size) {
  if (size < kMappedFrom) return std::malloc(size ? size : 1);
  // One large page more than needed, so the block can start on a large-page
  // boundary; the kernel hands out mapped memory zero-filled.
  size_t length = mapping_size(size);
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + kLargePage - 1) / kLargePage * kLargePage;
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), length - (start - reinterpret_cast<uintptr_t>(mapped)),
          MADV_HUGEPAGE);
#endif
  // Remember where the mapping began, for release_for_run, in the slack
  // in front of the block (there is at least one ordinary page of it, or
  // the block starts the mapping).
  if (start == reinterpret_cast<uintptr_t>(mapped)) start += kLargePage;
  reinterpret_cast<void**>(start)[-1] = mapped;
  return reinterpret_cast<void*>(start);
}

void release_for_run(void* block, size_t size) {
  if (!block) return;
  if (size < kMappedFrom) {
    std::free(block);
    return;
  }
  munmap(reinterpret_cast<void**>(block)[-1], mapping_size(size));
}

// ---- Console and clock ---------------------------------------------------

bool read_console_line(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    int c = std::getchar();
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

std::string local_date_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y  %H:%M:%S", &local);
  return text;
}

}  // namespace platform
