// wpack-serve --watch: packs a folder with the wpack program into a private
// folder of its own, packs it again whenever something below the folder
// changes, and hands each good pack to the server. A pack that fails leaves
// the last good one served.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "serve/site.h"

/// The web names below this prefix are the live page's own.
extern const char kReservedPrefix[];  // "__wpack/"

struct WatchSettings {
  std::string folder;       // the site's folder, as given
  std::string wpack;        // the wpack program to run
  std::string work;         // the private folder the packs go to
  int poll_ms = 100;        // how often the folder's stamps are looked at
  int settle_ms = 30;       // a change must hold this long before it is packed
  /// Each line for standard error: the packs' messages and outcomes.
  std::function<void(const std::string&)> report;
  /// The check's last line for a good pack (every page finds what it asks
  /// for), `problem` set when it found one; unset: no check.
  std::function<std::string(const Site&, bool* problem)> check;
};

/// What the last pack came to.
struct PackState {
  uint64_t number = 0;                // counts the packs, failed ones too
  uint64_t served = 0;                // the number of the pack being served
  bool ok = false;                    // this pack is the one served
  std::vector<std::string> problems;  // its messages, one a line
  std::string check;                  // the check's last line, or ""
  bool check_problem = false;         // the check found a problem
  std::string summary;                // "296 files (1234 bytes)" or why it failed
};

/// The name of each file below the folder (as the walk that wpack does
/// finds them) with its stamp; equal states mean nothing changed.
struct FolderState {
  std::vector<std::pair<std::string, platform::FileStamp>> files;
  bool complete = true;  // every folder below could be read
  bool operator==(const FolderState& o) const {
    return complete == o.complete && files == o.files;
  }
  bool operator!=(const FolderState& o) const { return !(*this == o); }
};
FolderState folder_state(const std::string& folder);

/// The arguments that pack `folder` into `output` as `wpack DIR TO FILE
/// NOPRINT` would: both names quoted for wpack's command line. False with
/// `error` set for a name that command line cannot carry.
bool pack_arguments(const std::string& folder, const std::string& output,
                    std::vector<std::string>* args, std::string* error);

class FolderWatch {
 public:
  explicit FolderWatch(WatchSettings settings);
  ~FolderWatch();
  /// The first pack. False with `error` set when it failed: there is then
  /// nothing to serve.
  bool pack_first(std::string* error);
  /// The C file served: the last good pack.
  std::string served_file() const { return settings_.work + "/site.c"; }
  std::shared_ptr<const Site> first_site() const { return first_; }
  /// From now on watches the folder on a thread of its own and gives each
  /// good pack to `watcher`, the first one at once.
  void start(SiteWatcher& watcher);
  /// Ends the watching; a pack under way is let finish. Any thread.
  void stop();
  /// The last pack's state, once its number is above `seen` or `timeout_ms`
  /// have passed.
  PackState wait_for_pack(uint64_t seen, int timeout_ms);

 private:
  /// Packs the folder as it is in `state`; gives a good pack to `watcher`
  /// (when there is one) and reports the outcome.
  bool pack(SiteWatcher* watcher, std::string* error);
  void watch(SiteWatcher& watcher);

  WatchSettings settings_;
  std::shared_ptr<const Site> first_;
  FolderState packed_state_;       // what the first pack was made of
  std::mutex mutex_;               // guards what follows
  std::condition_variable changed_;
  PackState state_;
  bool stopping_ = false;
  std::thread thread_;
};
