#include "serve/site.h"

#include <new>
#include <utility>

namespace {

// Opens the file and takes its stamp from the open handle, so the stamp and
// the bytes read later are of the same file.
platform::File open_site_file(const std::string& path, platform::FileStamp* stamp) {
  if (platform::device_of(path) != platform::Device::None) return platform::File();
  platform::File file = platform::open_input_file(path);
  if (file.is_open()) *stamp = file.stamp();
  return file;
}

std::shared_ptr<const Site> read_site(const std::string& path, platform::File& file,
                                      const platform::FileStamp& stamp, std::string* error) {
  // Refused before a byte is read: a file of any size must not take the
  // memory the served site needs.
  int64_t size = file.size();
  if (size > 0 && static_cast<uint64_t>(size) > kMaxGeneratedFileBytes) {
    *error = path + ": " + larger_than_generated(std::to_string(size));
    return nullptr;
  }
  try {
    auto site = std::make_shared<Site>();
    std::string why;
    if (!read_generated_file(file, &site->file, &why)) {
      *error = path + ": " + why + " (not a file wpack wrote)";
      return nullptr;
    }
    site->stamp = stamp;
    for (size_t i = 0; i < site->file.rows.size(); ++i) {
      const GeneratedRow& row = site->file.rows[i];
      site->rows_by_name.emplace(row.web_name, i);
      site->total_bytes += row.size;
    }
    return site;
  } catch (const std::bad_alloc&) {
    *error = path + ": not enough memory to read it";
    return nullptr;
  }
}

}  // namespace

const GeneratedRow* Site::find(const std::string& web_name) const {
  auto found = rows_by_name.find(web_name);
  return found == rows_by_name.end() ? nullptr : &file.rows[found->second];
}

std::shared_ptr<const Site> load_site(const std::string& path, std::string* error) {
  platform::FileStamp stamp;
  platform::File file = open_site_file(path, &stamp);
  if (!file.is_open()) {
    *error = "cannot open " + path;
    return nullptr;
  }
  return read_site(path, file, stamp, error);
}

SiteWatcher::SiteWatcher(std::string path, std::shared_ptr<const Site> first)
    : path_(std::move(path)), site_(std::move(first)) {
  // Without this the first current() would read an unchanged file again.
  if (site_) stamp_ = site_->stamp;
}

std::shared_ptr<const Site> SiteWatcher::current(std::string* error, bool* reloaded) {
  *reloaded = false;
  if (offered_) {
    std::lock_guard<std::mutex> lock(mutex_);
    return site_;
  }
  platform::FileStamp stamp;
  {
    // The common case, nothing changed, without holding up other requests.
    platform::File file = open_site_file(path_, &stamp);
    std::lock_guard<std::mutex> lock(mutex_);
    if (file.is_open() && stamp == stamp_) {
      if (!site_) *error = error_;
      return site_;
    }
  }
  // Looked at again under the lock: of two requests around a rebuild, the
  // one that looks later decides, so a version once replaced never comes
  // back because a slower request had opened it before the rebuild.
  std::lock_guard<std::mutex> lock(mutex_);
  platform::File file = open_site_file(path_, &stamp);
  if ((!file.is_open() || stamp == platform::FileStamp()) && site_ &&
      platform::path_exists(path_)) {
    // There but not to be opened or looked at now (no descriptor left, a
    // rebuild that holds it for a moment): the version read last stays.
    return site_;
  }
  if (!file.is_open()) {
    // Gone (or not readable) for now: a rebuild puts it back in one step.
    if (error_.empty() || stamp_ != platform::FileStamp()) *reloaded = true;
    site_ = nullptr;
    stamp_ = platform::FileStamp();
    error_ = "cannot open " + path_;
    *error = error_;
    return nullptr;
  }
  if (stamp != stamp_) {
    *reloaded = true;
    stamp_ = stamp;
    error_.clear();
    // The version served so far goes first: it lives on only as long as
    // answers that still send it.
    site_ = nullptr;
    site_ = read_site(path_, file, stamp, &error_);
  }
  if (!site_) *error = error_;
  return site_;
}

void SiteWatcher::offer(std::shared_ptr<const Site> site) {
  std::lock_guard<std::mutex> lock(mutex_);
  stamp_ = site->stamp;
  error_.clear();
  site_ = std::move(site);
  offered_ = true;
}
