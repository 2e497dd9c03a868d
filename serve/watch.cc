/*
 * Runs wpack on a folder, loads and vets what it wrote, and moves a good pack to the served file;
 * a thread repeats this whenever two snapshots of the folder differ. pack_first runs on the
 * caller's thread and comes before start, which offers its site to the watcher and begins the
 * thread. mutex_ guards state_ and stopping_, while changed_ wakes both the thread's pauses and
 * the callers of wait_for_pack.
 */
#include "serve/watch.h"

#include <chrono>
#include <utility>

#include "convert/folder_input.h"
#include "serve/process.h"

const char kReservedPrefix[] = "__wpack/";

namespace {

using Clock = std::chrono::steady_clock;

// Takes LF and CRLF ends alike: "a\r\n\nb\n" gives "a", "" and "b". The last line end adds no
// empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

// A file that cannot be opened reads as empty, so a missing output file just yields no messages.
std::string read_whole(const std::string& path) {
  std::string text;
  platform::File file = platform::open_input_file(path);
  if (!file.is_open()) return text;
  char chunk[16384];
  for (size_t n; (n = file.read(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

// What wpack said about a pack: its errors (standard output, "*** ERROR"
// and the lines that belong to it; the banner and the echoed command are
// left out) and its notices (standard error, every line).
std::vector<std::string> pack_messages(const std::string& out, const std::string& err) {
  std::vector<std::string> messages;
  bool in_error = false;
  for (const std::string& line : lines_of(out)) {
    // A line indented by four blanks belongs to an error only while it follows one directly. Of
    // "*** ERROR x", "    detail", "done", "    more" the first two are kept: "done" ends the
    // block.
    if (line.compare(0, 4, "*** ") == 0) {
      in_error = true;
    } else if (!in_error || line.compare(0, 4, "    ") != 0) {
      in_error = false;
      continue;
    }
    messages.push_back(line);
  }
  for (const std::string& line : lines_of(err)) {
    if (!line.empty()) messages.push_back(line);
  }
  return messages;
}

// 'name' for wpack's command line, a quote doubled.
bool quote(const std::string& name, std::string* quoted) {
  // wpack reads comments and "&" even inside quotes, and a name cannot
  // span lines.
  if (name.find_first_of(";&\n\r\t\x1a") != std::string::npos ||
      name.find("//") != std::string::npos || name.find("/*") != std::string::npos) {
    return false;
  }
  *quoted = "'";
  // "it's" becomes 'it''s'.
  for (char c : name) {
    if (c == '\'') *quoted += '\'';
    *quoted += c;
  }
  *quoted += '\'';
  return true;
}

std::string sizes(const Site& site) {
  return std::to_string(site.file.rows.size()) + " files (" + std::to_string(site.total_bytes) +
         " bytes)";
}

}  // namespace

FolderState folder_state(const std::string& folder) {
  FolderState state;
  FolderFiles found = find_folder_files(folder);
  state.complete = found.complete;
  state.files.reserve(found.paths.size());
  for (std::string& path : found.paths) {
    // A file that cannot be opened has no stamp: its coming back is a change.
    platform::FileStamp stamp;
    platform::File file = platform::open_input_file(folder + "/" + path);
    if (file.is_open()) stamp = file.stamp();
    // The path is moved from here, so this has to stay after the open that uses it. The order of
    // the walk is kept, and operator== compares in that order.
    state.files.emplace_back(std::move(path), stamp);
  }
  return state;
}

bool pack_arguments(const std::string& folder, const std::string& output,
                    std::vector<std::string>* args, std::string* error) {
  std::string quoted_folder, quoted_output;
  if (!quote(folder, &quoted_folder)) {
    *error = "--watch " + folder +
             ": the name holds a character that wpack's command line cannot carry (; & // /* tab or line end)";
    return false;
  }
  if (!quote(output, &quoted_output)) {
    *error = "the temporary folder " + output +
             " holds a character that wpack's command line cannot carry (; & // /* tab or line end)";
    return false;
  }
  *args = {quoted_folder, "TO", quoted_output, "NOPRINT"};
  return true;
}

FolderWatch::FolderWatch(WatchSettings settings) : settings_(std::move(settings)) {}

FolderWatch::~FolderWatch() { stop(); }

bool FolderWatch::pack_first(std::string* error) {
  // Taken before the pack: a change while it runs, or before watching
  // begins, is packed then.
  packed_state_ = folder_state(settings_.folder);
  return pack(nullptr, error);
}

// Works on pack.c and touches served_file() only once the new pack has loaded and its names have
// passed, so a failure before that leaves the last good file in place.
bool FolderWatch::pack(SiteWatcher* watcher, std::string* error) {
  const std::string packed = settings_.work + "/pack.c";
  const std::string out = settings_.work + "/pack.out", err = settings_.work + "/pack.err";
  auto start = Clock::now();
  std::vector<std::string> args;
  std::string why;
  int code = -1;
  if (pack_arguments(settings_.folder, packed, &args, &why)) {
    code = proc::run_program(settings_.wpack, args, out, err, &why);
  }
  PackState next;
  // The same two files are reused for each pack; after a negative code they may be absent or still
  // hold an earlier run's text, so they are not read.
  if (code >= 0) next.problems = pack_messages(read_whole(out), read_whole(err));

  // 0: all packed; 2: packed, with notices (a name cut or used twice). Any
  // other code left no file to serve.
  std::shared_ptr<const Site> site;
  if (code == 0 || code == 2) {
    site = load_site(packed, &why);
    if (!site) next.problems.push_back(why);
  } else if (code > 0) {
    why = "wpack exited " + std::to_string(code);
  }
  if (site) {
    for (const GeneratedRow& row : site->file.rows) {
      // The - 1 drops the array's closing null, which leaves 8 characters to compare:
      // "__wpack/live" is refused, "__wpack.js" is not.
      if (row.web_name.compare(0, sizeof kReservedPrefix - 1, kReservedPrefix) == 0) {
        next.problems.push_back("The web name " + row.web_name + " is refused: names beginning with " +
                                kReservedPrefix + " are the live page's own");
        why = "a web name is refused";
        site = nullptr;
        break;
      }
    }
  }
  if (site && !proc::replace_file(packed, served_file())) {
    why = "cannot put the pack in place at " + served_file();
    site = nullptr;
  }
  if (site && settings_.check) next.check = settings_.check(*site, &next.check_problem);
  long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

  if (site) {
    next.ok = true;
    next.summary = sizes(*site);
    // first_ is set just by pack_first, the one caller without a watcher. Offering comes before
    // state_ is published below, so whoever learns of the new number comes after the offer.
    if (watcher) watcher->offer(site); else first_ = site;
  } else {
    next.summary = "the pack failed: " + why;
    proc::remove_folder(packed);  // a file too: what a failed run may have left
  }
  if (settings_.report) {
    // Reported without holding mutex_, and before the new number is published: whoever sees the
    // number finds its lines already reported.
    for (const std::string& line : next.problems) settings_.report(line);
    if (!next.check.empty()) settings_.report(next.check);
    settings_.report(site ? "wpack-serve: packed " + next.summary + " in " + std::to_string(ms) + " ms"
                          : "wpack-serve: " + next.summary +
                                (first_ ? "; the last good pack is still served" : ""));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next.number = state_.number + 1;
    // A failed pack takes a number but keeps the old `served`: after a good pack 1 and a failed
    // pack 2 they are 2 and 1, and a good pack 3 makes them 3 and 3.
    next.served = site ? next.number : state_.served;
    state_ = std::move(next);
  }
  changed_.notify_all();
  if (!site) *error = why;
  return site != nullptr;
}

void FolderWatch::start(SiteWatcher& watcher) {
  if (first_) watcher.offer(first_);
  // The thread holds `watcher` by reference, so it has to outlive the thread, that is until stop
  // returns.
  thread_ = std::thread([this, &watcher] { watch(watcher); });
}

void FolderWatch::stop() {
  {
    // Set under the lock, so that a pause which has just tested stopping_ but is not yet asleep
    // cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // After an earlier stop, or with no start at all, there is nothing to join; the destructor
  // relies on this.
  if (thread_.joinable()) thread_.join();
}

// Returns a copy either way; after a timeout its number is still not above `seen`, which is how a
// caller tells the two apart.
PackState FolderWatch::wait_for_pack(uint64_t seen, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return state_.number > seen; });
  return state_;
}

void FolderWatch::watch(SiteWatcher& watcher) {
  // Starts from the snapshot taken before the first pack, so a change made between pack_first and
  // start shows at the first look.
  FolderState packed = std::move(packed_state_);
  auto pause = [this](int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False once stop was asked for. The predicate keeps the notice that pack sends on the same
    // condition from cutting a pause short.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  };
  while (pause(settings_.poll_ms)) {
    FolderState now = folder_state(settings_.folder);
    if (now == packed) continue;
    // An editor saves in more than one step: the change must hold for a
    // moment before it is packed.
    for (;;) {
      if (!pause(settings_.settle_ms)) return;
      FolderState again = folder_state(settings_.folder);
      // Two equal snapshots settle_ms apart count as settled; a file still being written puts the
      // pack off further.
      if (again == now) break;
      now = std::move(again);
    }
    std::string error;
    pack(&watcher, &error);
    // `now` was taken before the pack, so a change made during it differs at the next look. It is
    // kept after a failure too: a folder that fails is not packed again until it changes.
    packed = std::move(now);
  }
}
