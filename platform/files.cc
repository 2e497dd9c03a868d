// File operations both systems share: only the system calls underneath them
// differ (system.h).
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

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

// Half a second in all: long enough for a scanner that looks at a new file,
// short enough that a held file does not stall the run.
constexpr int kRemoveAttempts = 10;
constexpr auto kRemovePause = std::chrono::milliseconds(50);

// Removes the source of a replacement once its bytes are safely at the
// target. A file held open by another process may refuse for a moment, so
// try again for a short while; then leave it and say so on the error stream.
void remove_replaced_source(const std::string& from) {
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRemovePause);
    if (remove_file(from) || !path_exists(from)) return;
  }
  std::fprintf(stderr, "Cannot remove temp file: %s.\n", from.c_str());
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

bool same_existing_file(const std::string& a, const std::string& b) {
  FileStamp first, second;
  return identify_file(a, &first) && identify_file(b, &second) && first == second;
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

bool replace_file(const std::string& from, const std::string& to) {
  if (system::move_replacing(from, to)) return true;
  // Another file system: the bytes are copied into a new file beside the
  // target, which then replaces it in one step. The target is never
  // truncated or written in place, so it is whole at every moment.
  File in = open_for_reading(from);
  int64_t length = in.size();
  if (!in.is_open() || length < 0) return false;
  std::string beside;
  File out = create_temporary_beside(link_target(to), &beside);
  if (!out.is_open()) return false;
  bool copied = out.append_from(in, 0, static_cast<uint64_t>(length));
  if (!out.close() || !copied || !system::move_replacing(beside, to)) {
    remove_file(beside);
    return false;
  }
  in.close();
  // The output is complete: a source that another process holds open (a
  // virus scanner, a sync tool) and that stays behind is no failure.
  remove_replaced_source(from);
  return true;
}

bool File::move_to(const std::string& target) {
  if (!is_open() || path_.empty()) return false;
  // Only this file: someone may have removed its name, and another file may
  // have taken it since.
  FileStamp mine = stamp();
  FileStamp there;
  if (!identify_file(path_, &there) || there.volume != mine.volume || there.index != mine.index) {
    close();
    return false;
  }
  std::string from = path_;
  bool closed = close();
  if (closed && replace_file(from, target)) return true;
  remove_file(from);
  return false;
}

}  // namespace platform
