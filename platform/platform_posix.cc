// The platform layer on Linux, the one POSIX system wpack is built and tested
// on: its own path comes from /proc/self/exe and a copy across file systems
// from copy_file_range, which other POSIX systems lack; a port to one of them
// starts with those two.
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

void interrupt_for_test() { kill(getpid(), SIGINT); }

// ---- File names ----------------------------------------------------------

namespace {
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` equal to `component` without regard to case; the
// first in byte order when several are; the component itself when none is
// (or the folder cannot be read).
std::string match_component(const std::string& directory, const std::string& component) {
  std::vector<FolderEntry> entries;
  system::calls.list(directory, &entries);
  const std::string* best = nullptr;
  for (const FolderEntry& entry : entries) {
    if (!same_ignoring_case(component, entry.name.c_str())) continue;
    if (!best || entry.name < *best) best = &entry.name;
  }
  return best ? *best : component;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }
}  // namespace

// The name with "/" for every run of separators.
std::string system::plain_spelling(const std::string& name) {
  std::string path;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!is_separator(name[i])) {
      path += name[i];
    } else if (path.empty() || path.back() != '/') {
      path += '/';
    }
  }
  return path;
}

std::string resolve_path(const std::string& name) {
  // Mostly the name is spelled as the files are: one lookup of the whole
  // path says so, where a lookup of every component (and maybe a read of its
  // folder) would take many.
  std::string plain = system::plain_spelling(name);
  if (!plain.empty() && exists(plain)) return plain;
  std::string path;
  size_t i = 0;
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

// ---- Files: the system calls ----------------------------------------------

namespace {
using system::Handle;
using system::kNoHandle;
using system::MoveResult;
using system::OpenMode;

int fd_of(Handle file) { return static_cast<int>(file); }

// Opens, then keeps the descriptor only when it names a regular file (with
// `regular_only`) or anything but a folder (without).
Handle open_checked(const std::string& path, int flags, bool regular_only) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return kNoHandle;
  struct stat st;
  bool accepted = fstat(fd, &st) == 0 && (regular_only ? S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode));
  // O_NONBLOCK only kept the open from waiting. A regular file's reads
  // wait whatever the flag says, so only anything else loses it (and a read
  // that is told to try again clears it then).
  if (accepted && (flags & O_NONBLOCK) && !S_ISREG(st.st_mode))
    accepted = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  if (!accepted) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

Handle sys_open(const std::string& path, OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return open_checked(path, O_RDONLY, false);
    case OpenMode::Input:
      // Without O_NONBLOCK a named pipe would wait here for a writer; without
      // O_NOCTTY a terminal could become ours.
      return open_checked(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, true);
    case OpenMode::Write: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      return fd < 0 ? kNoHandle : fd;
    }
    case OpenMode::CreateNew: {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      return fd < 0 ? kNoHandle : fd;
    }
  }
  return kNoHandle;
}

Handle sys_open_null(bool for_writing) {
  int fd = ::open("/dev/null", (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  return fd < 0 ? kNoHandle : fd;
}

Handle sys_standard(int which) { return which; }

bool sys_close(Handle file) { return ::close(fd_of(file)) == 0; }

// A descriptor that still has O_NONBLOCK from its open waits from now on.
bool waits_from_now(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int64_t sys_read(Handle file, void* buffer, size_t n) {
  ssize_t r;
  do r = ::read(fd_of(file), buffer, n);
  while ((r < 0 && errno == EINTR) || (r < 0 && errno == EAGAIN && waits_from_now(fd_of(file))));
  return r;
}

int64_t sys_write(Handle file, const void* data, size_t n) {
  ssize_t w;
  do w = ::write(fd_of(file), data, n);
  while (w < 0 && errno == EINTR);
  return w;
}

int64_t sys_read_at(Handle file, uint64_t offset, void* buffer, size_t n) {
  ssize_t r;
  do r = ::pread(fd_of(file), buffer, n, static_cast<off_t>(offset));
  while ((r < 0 && errno == EINTR) || (r < 0 && errno == EAGAIN && waits_from_now(fd_of(file))));
  return r;
}

int64_t sys_write_at(Handle file, uint64_t offset, const void* data, size_t n) {
  ssize_t w;
  do w = ::pwrite(fd_of(file), data, n, static_cast<off_t>(offset));
  while (w < 0 && errno == EINTR);
  return w;
}

bool sys_truncate(Handle file, uint64_t length) {
  int fd = fd_of(file);
  return ftruncate(fd, static_cast<off_t>(length)) == 0 &&
         lseek(fd, static_cast<off_t>(length), SEEK_SET) == static_cast<off_t>(length);
}

int64_t sys_size(Handle file) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.volume = static_cast<uint64_t>(st.st_dev);
  s.index = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool sys_stamp(Handle file, FileStamp* s) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0) return false;
  *s = stamp_of(st);
  return true;
}

// The same call tells all of it.
bool sys_state(Handle file, FileStamp* s) {
  if (!sys_stamp(file, s)) return false;
  s->volume = s->index = 0;
  return true;
}

int64_t sys_copy(Handle from, uint64_t offset, Handle to, size_t n) {
#if defined(__linux__) && defined(SYS_copy_file_range)
  loff_t in_offset = static_cast<loff_t>(offset);
  ssize_t copied;
  do copied = syscall(SYS_copy_file_range, fd_of(from), &in_offset, fd_of(to), nullptr, n, 0u);
  while (copied < 0 && errno == EINTR);
  return copied;
#else
  (void)from;
  (void)offset;
  (void)to;
  (void)n;
  return -1;
#endif
}

MoveResult sys_move(Handle, const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
  if (errno == EXDEV) return MoveResult::OtherVolume;
  return errno == EBUSY || errno == ETXTBSY ? MoveResult::Held : MoveResult::Failed;
}

// A descriptor cannot be unlinked: the name goes, the open file stays usable.
bool sys_remove_open(Handle, const std::string& path) { return unlink(path.c_str()) == 0; }

// unlink, unlike remove, never takes a directory with it.
bool sys_remove(const std::string& path) { return unlink(path.c_str()) == 0; }

// The folder's entries with their kinds: a link counts as a file when it
// leads to a regular file, and a link to a folder is Other (never walked).
bool sys_list(const std::string& path, std::vector<FolderEntry>* entries) {
  DIR* dir = opendir(path.empty() ? "." : path.c_str());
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
    entries->push_back({std::move(name), kind, kind == EntryKind::File ? stamp_of(st) : FileStamp{}});
  }
  // readdir reports a failure only through errno.
  bool complete = errno == 0;
  closedir(dir);
  return complete;
}

// What is at `path`, a link followed.
bool sys_lookup(const std::string& path, bool* folder, FileStamp* stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *folder = S_ISDIR(st.st_mode);
  *stamp = stamp_of(st);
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

// ---- Folders -------------------------------------------------------------

bool is_folder(const std::string& path, FileStamp* id) {
  if (path.empty() || device_of(path) != Device::None) return false;
  struct stat st;
  if (stat(resolve_path(path).c_str(), &st) != 0) return false;
  if (id) {
    *id = FileStamp{};
    id->volume = static_cast<uint64_t>(st.st_dev);
    id->index = static_cast<uint64_t>(st.st_ino);
  }
  return S_ISDIR(st.st_mode);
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

size_t rounded_to_large_pages(size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage; }
}  // namespace

namespace system {

void* map_memory(size_t size) {
  // One large page more than needed, so that the block can start on a
  // large-page boundary; what lies outside the block goes back at once. (A
  // note of the mapping's start kept beside the block would cost a large
  // page of its own, cleared for eight bytes.) The kernel hands out mapped
  // memory zero-filled.
  size_t block = rounded_to_large_pages(std::max<size_t>(size, 1));
  size_t length = block + kLargePage;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t start = (begin + kLargePage - 1) / kLargePage * kLargePage;
  if (start > begin) munmap(mapped, start - begin);
  uintptr_t end = begin + length;
  if (end > start + block) munmap(reinterpret_cast<void*>(start + block), end - (start + block));
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), block, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void unmap_memory(void* block, size_t size) { munmap(block, rounded_to_large_pages(std::max<size_t>(size, 1))); }

void console_input_ended() {}

}  // namespace system

// ---- Console and clock ---------------------------------------------------

std::string local_date_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y  %H:%M:%S", &local);
  return text;
}

}  // namespace platform
