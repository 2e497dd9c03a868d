// File operations both systems share: only the system calls underneath them
// differ (system.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

namespace {

// The folder part of a path, with its separator ("" for the working folder).
std::string folder_of(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Names of temporary files: random, so that runs at the same time (in one
// folder or not) do not even try each other's names.
std::string random_suffix() {
  static std::mutex lock;
  static std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::lock_guard<std::mutex> hold(lock);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
  return text;
}

}  // namespace

bool same_ignoring_case(const std::string& a, const char* b) {
  return equal_ignoring_case(a.data(), a.size(), b);
}

Device device_of(const std::string& name) {
  if (same_ignoring_case(name, "CON")) return Device::Console;
  if (same_ignoring_case(name, "NUL")) return Device::Null;
  if (same_ignoring_case(name, "PRN")) return Device::Printer;
  return Device::None;
}

bool known_is_file(const std::string& path, const FileStamp& known, const FileStamp& file) {
  if (known.volume != 0 || known.index != 0) return known.volume == file.volume && known.index == file.index;
  if (known.modified != 0 && (known.size != file.size || known.modified != file.modified)) return false;
  FileStamp id;
  return identify_file(path, &id) && id.volume == file.volume && id.index == file.index;
}

bool file_size(const std::string& path, uint64_t* size) {
  if (device_of(path) != Device::None) {
    *size = 0;
    return device_of(path) != Device::Printer;
  }
  bool folder = false;
  FileStamp stamp;
  if (path.empty() || !system::calls.lookup(resolve_path(path), &folder, &stamp) || folder)
    return false;
  *size = stamp.size;
  return true;
}

bool stamp_file(const std::string& path, FileStamp* stamp) {
  bool folder = false;
  return !path.empty() && device_of(path) == Device::None &&
         system::calls.lookup(resolve_path(path), &folder, stamp);
}

bool identify_file(const std::string& path, FileStamp* id) {
  if (!stamp_file(path, id)) return false;
  id->size = 0;
  id->modified = 0;
  return true;
}

bool list_folder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  if (device_of(path) != Device::None) return false;
  return system::calls.list(resolve_path(path), entries);
}

bool same_existing_file(const std::string& a, const std::string& b) {
  FileStamp first, second;
  return identify_file(a, &first) && identify_file(b, &second) && first == second;
}

// ---- Files ---------------------------------------------------------------

using system::calls;

namespace {
// wpack's own files while they are open, by the name each was made under: a
// removal by that name goes through the file's handle (on Windows nobody
// else, wpack's name-based calls included, can open it), and a removal from
// the interrupt thread never meets a handle being closed.
struct OwnFiles {
  std::mutex lock;
  std::vector<std::pair<std::string, intptr_t>> open;  // name, handle
};
OwnFiles& own_files() {
  static OwnFiles files;
  return files;
}

// Forgets one of wpack's own files; the caller holds the lock.
void forget_own(intptr_t handle) {
  std::vector<std::pair<std::string, intptr_t>>& open = own_files().open;
  for (size_t i = 0; i < open.size(); ++i) {
    if (open[i].second == handle) {
      open.erase(open.begin() + static_cast<long>(i));
      return;
    }
  }
}

// Closes a handle, forgetting it first when it is one of wpack's own.
bool close_handle(intptr_t handle, const std::string& created) {
  if (created.empty()) return calls.close(handle);
  std::lock_guard<std::mutex> hold(own_files().lock);
  forget_own(handle);
  return calls.close(handle);
}
}  // namespace

File::~File() {
  if (is_open() && !borrowed_) close_handle(handle_, created_);
}

File::File(File&& other) noexcept
    : handle_(other.handle_), borrowed_(other.borrowed_), created_(std::move(other.created_)) {
  other.handle_ = -1;
  other.borrowed_ = false;
  other.created_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open() && !borrowed_) close_handle(handle_, created_);
    handle_ = other.handle_;
    borrowed_ = other.borrowed_;
    created_ = std::move(other.created_);
    other.handle_ = -1;
    other.borrowed_ = false;
    other.created_.clear();
  }
  return *this;
}

namespace {
// The most one call of the system is asked to move: Windows counts in 32 bits.
constexpr size_t kMaxChunk = 1u << 30;
}  // namespace

size_t File::read(void* buffer, size_t n) {
  if (!is_open()) return 0;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    int64_t r = calls.read(handle_, out + done, std::min(n - done, kMaxChunk));
    if (r <= 0) {
      // Standard input, the one file read that is borrowed, has ended.
      if (r == 0 && borrowed_) system::console_input_ended();
      break;
    }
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
    int64_t w = calls.write(handle_, in + done, std::min(n - done, kMaxChunk));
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
    int64_t r = calls.read_at(handle_, offset + done, out + done, std::min(n - done, kMaxChunk));
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

bool File::write_at(uint64_t offset, const void* data, size_t n) {
  if (!is_open()) return false;
  size_t done = 0;
  const char* in = static_cast<const char*>(data);
  while (done < n) {
    int64_t w = calls.write_at(handle_, offset + done, in + done, std::min(n - done, kMaxChunk));
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool File::append_from(File& from, uint64_t offset, uint64_t length) {
  if (!is_open() || !from.is_open()) return false;
  // The kernel copies (or shares) the blocks without bringing them to us,
  // where it can; what it leaves goes through memory.
  while (length > 0) {
    int64_t n = calls.copy(from.handle_, offset, handle_,
                           static_cast<size_t>(std::min<uint64_t>(length, kMaxChunk)));
    if (n <= 0) break;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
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

int64_t File::size() { return is_open() ? calls.size(handle_) : -1; }

FileStamp File::stamp() {
  FileStamp s;
  if (!is_open() || !calls.stamp(handle_, &s)) return FileStamp{};
  return s;
}

FileStamp File::state() {
  FileStamp s;
  if (!is_open() || !calls.state(handle_, &s)) return FileStamp{};
  return s;
}

bool File::truncate(uint64_t length) { return is_open() && calls.truncate(handle_, length); }

bool File::close() {
  if (!is_open()) return false;
  intptr_t handle = handle_;
  bool borrowed = borrowed_;
  std::string created = std::move(created_);
  handle_ = -1;
  borrowed_ = false;
  created_.clear();
  if (borrowed) return true;
  return close_handle(handle, created);
}

namespace {
// Long enough for a scanner or an indexer that looks at the output for a
// moment, short enough that a program holding it for good does not stall
// the end of the run.
constexpr int kMoveAttempts = 200;
constexpr auto kMovePause = std::chrono::milliseconds(10);
}  // namespace

bool File::move_to(const std::string& target) {
  if (!is_open() || borrowed_ || created_.empty()) return false;
  std::string to = link_target(target);
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kMovePause);
    system::MoveResult result;
    {
      // Once moved, the file is no longer the one made under its old name:
      // a removal by that name must not reach it.
      std::lock_guard<std::mutex> hold(own_files().lock);
      result = calls.move(handle_, created_, to);
      if (result == system::MoveResult::Moved) forget_own(handle_);
    }
    switch (result) {
      case system::MoveResult::Moved:
        created_.clear();
        close();
        return true;
      case system::MoveResult::Held:
        continue;
      case system::MoveResult::OtherVolume:
        break;
      case system::MoveResult::Failed:
        return false;
    }
    // Another file system: the bytes go into a new file beside the target,
    // which then takes its place in one step; the target is never written
    // in place.
    int64_t length = size();
    std::string beside;
    File copy = create_temporary_beside(to, &beside);
    if (length < 0 || !copy.is_open()) return false;
    if (!copy.append_from(*this, 0, static_cast<uint64_t>(length)) || !copy.move_to(to)) {
      copy.remove_created();
      return false;
    }
    remove_created();
    close();
    return true;
  }
  return false;
}

bool File::remove_created() {
  if (!is_open() || borrowed_ || created_.empty()) return false;
  std::lock_guard<std::mutex> hold(own_files().lock);
  return calls.remove_open(handle_, created_);
}

File open_for_reading(const std::string& path) {
  switch (device_of(path)) {
    case Device::Console:
      return File(calls.standard(0), true);
    case Device::Null:
      return File(calls.open_null(false), false);
    case Device::Printer:
      return File();
    case Device::None:
      break;
  }
  return File(calls.open(resolve_path(path), system::OpenMode::Read), false);
}

File open_input_file(const std::string& path, FileStamp* state) {
  if (state) *state = FileStamp{};
  if (device_of(path) != Device::None) return open_for_reading(path);
  // Mostly the name is spelled as the files are, and the open is its one
  // lookup; only where it fails is the name looked up without regard to case.
  std::string plain = system::plain_spelling(path);
  File file(calls.open(plain, system::OpenMode::Input), false);
  if (!file.is_open()) {
    std::string resolved = resolve_path(path);
    if (resolved != plain) file = File(calls.open(resolved, system::OpenMode::Input), false);
  }
  FileStamp opened;
  if (!file.is_open() || !calls.state(file.handle_, &opened)) return File();
  if (state) *state = opened;
  return file;
}

File create_for_writing(const std::string& path) {
  switch (device_of(path)) {
    case Device::Console:
      return File(calls.standard(1), true);
    case Device::Null:
      return File(calls.open_null(true), false);
    case Device::Printer:
      return File();
    case Device::None:
      break;
  }
  return File(calls.open(resolve_path(path), system::OpenMode::Write), false);
}

File create_new_file(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return File();
  File file(calls.open(path, system::OpenMode::CreateNew), false);
  if (file.is_open()) {
    file.created_ = path;
    OwnFiles& own = own_files();
    std::lock_guard<std::mutex> hold(own.lock);
    own.open.emplace_back(path, file.handle_);
  }
  return file;
}

bool remove_file(const std::string& path) {
  if (path.empty() || device_of(path) != Device::None) return false;
  OwnFiles& own = own_files();
  std::lock_guard<std::mutex> hold(own.lock);
  for (const auto& [name, handle] : own.open) {
    if (name == path) return calls.remove_open(handle, name);
  }
  return calls.remove(resolve_path(path));
}

File create_temporary_beside(const std::string& target, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = folder_of(target) + "__Cweb__" + random_suffix() + ".tmp";
    File file = create_new_file(*path);
    // Another name only when this one was taken; any other failure stays.
    if (file.is_open() || !path_exists(*path)) return file;
  }
  return File();
}

// ---- Memory --------------------------------------------------------------

namespace {
// Below this, a file's block is carved from a chunk shared with other small
// files; from this size on it is a mapping of its own.
constexpr size_t kMappedFrom = 1u << 20;
// Chunks are mapped like large files, in large pages where the system
// offers them: a site of hundreds of small files then takes a few page
// faults while it is read, not one for every 4 KiB of it.
constexpr size_t kChunkSize = 4u << 20;
constexpr size_t kSmallAlignment = 64;

struct SmallBlocks {
  std::mutex lock;
  std::vector<void*> chunks;  // every chunk mapped, reused once all is given back
  size_t current = 0;         // chunks[current - 1] is carved from; 0: none yet
  size_t used = kChunkSize;   // bytes handed out of the current chunk
  size_t live = 0;            // blocks handed out and not given back
} Small;

void* allocate_small(size_t size) {
  size = (std::max<size_t>(size, 1) + kSmallAlignment - 1) / kSmallAlignment * kSmallAlignment;
  std::lock_guard<std::mutex> hold(Small.lock);
  if (Small.used + size > kChunkSize) {
    if (Small.current == Small.chunks.size()) {
      void* chunk = system::map_memory(kChunkSize);
      if (!chunk) return nullptr;
      Small.chunks.push_back(chunk);
    }
    ++Small.current;
    Small.used = 0;
  }
  void* block = static_cast<char*>(Small.chunks[Small.current - 1]) + Small.used;
  Small.used += size;
  ++Small.live;
  return block;
}

void release_small() {
  std::lock_guard<std::mutex> hold(Small.lock);
  // Tests load and release runs again and again: the chunks serve anew.
  if (Small.live > 0 && --Small.live == 0) {
    Small.current = 0;
    Small.used = kChunkSize;
  }
}
}  // namespace

void* allocate_for_run(size_t size) {
  if (size < kMappedFrom) return allocate_small(size);
  return system::map_memory(size);
}

void release_for_run(void* block, size_t size) {
  if (!block) return;
  if (size < kMappedFrom) {
    release_small();
    return;
  }
  system::unmap_memory(block, size);
}

// ---- Console -------------------------------------------------------------

bool read_console_line(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    int c = std::getchar();
    if (c == EOF) {
      system::console_input_ended();
      break;
    }
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  // Windows' text mode has already made CR LF a plain LF; a CR left over is
  // dropped everywhere.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

}  // namespace platform
