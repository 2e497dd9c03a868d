// The generated file wpack-serve serves: read whole from one open handle
// (wpack replaces its output in one step, so a handle holds one whole
// version), indexed by web name, and read again when it has changed.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "convert/generated_file.h"
#include "platform/platform.h"

/// One version of the file.
struct Site {
  GeneratedFile file;
  /// Web name -> row: the first row of a name, as a device that searches
  /// its table from the top finds it.
  std::unordered_map<std::string, size_t> rows_by_name;
  uint64_t total_bytes = 0;  // the rows' sizes added up
  platform::FileStamp stamp;

  /// The row a web name reaches, or nullptr.
  const GeneratedRow* find(const std::string& web_name) const;
};

/// Reads the file at `path`. nullptr with `error` set to a message that
/// names the file (and the line, for a file wpack did not write).
std::shared_ptr<const Site> load_site(const std::string& path, std::string* error);

/// The file as it is now: the version last read while its stamp (size,
/// modification time, which file) is unchanged, read again otherwise. A
/// version that cannot be read leaves `current` returning nullptr, with the
/// reason, until the file changes again.
class SiteWatcher {
 public:
  SiteWatcher(std::string path, std::shared_ptr<const Site> first);
  /// Looks at the file's stamp and reads it again when it changed. Sets
  /// `reloaded` when this call read a new version (or found it broken).
  std::shared_ptr<const Site> current(std::string* error, bool* reloaded);
  /// Takes a version that --watch packed and read: from now on `current`
  /// returns the last one offered and never looks at the file, so a
  /// request that opened the file just before a pack took its place never
  /// brings the older version back.
  void offer(std::shared_ptr<const Site> site);

 private:
  std::string path_;
  std::mutex mutex_;
  std::shared_ptr<const Site> site_;  // nullptr while the file is broken
  platform::FileStamp stamp_;         // of what site_ or error_ came from
  std::string error_;                 // why the file cannot be served
  std::atomic<bool> offered_{false};  // the versions come from offer() alone
};
