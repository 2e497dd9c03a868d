// Folders as inputs: the walk that finds their files and the splice that puts
// those files into the list of input files.
#include "convert/folder_input.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "run/file_names.h"
#include "run/inputs.h"
#include "run/settings.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool begins_with(const std::string& text, const char* start) {
  return text.compare(0, std::strlen(start), start) == 0;
}

bool ends_with(const std::string& text, const char* end) {
  size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// A temporary file of this or another wpack run: never an input.
bool is_temporary_file(const std::string& name) {
  return begins_with(name, "__Cweb__") && ends_with(name, ".tmp");
}

// `name` without separators at its end; a name of separators alone keeps one.
std::string without_trailing_separators(std::string name) {
  while (name.size() > 1 && is_separator(name.back())) name.pop_back();
  return name;
}

std::string join(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  return is_separator(folder.back()) ? folder + relative : folder + "/" + relative;
}

std::string last_component(const std::string& path) {
  std::string name = without_trailing_separators(path);
  size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}

// The root folder in front of a path, as apply_root puts it in front of the
// default output and listing names.
std::string with_root(const std::string& name) {
  return Settings.root_dir.empty() ? name : Settings.root_dir + "/" + name;
}

// The output and listing take their default names from the folder given
// first, as they would from a file: its last component with the extension
// set. "." and ".." say nothing, so the folder's real name stands in for them.
void name_outputs_after_folder(const InputFile* folder, const std::string& path) {
  std::string base = last_component(folder->name);
  std::string typed = last_component(path);  // the letter case a new file keeps
  if (base.empty() || base == "." || base == ".." || is_separator(base.back())) {
    typed = last_component(platform::full_path(path));
    base = platform::to_upper(typed);
  }
  // The top of a file system has no name: the defaults of the first input stand.
  if (base.empty() || is_separator(base.back()) || base.back() == ':') return;
  auto named_after_folder = [&](const char* extension) {
    FileName name{base, typed};
    set_default_extension(name, extension);
    return in_folder(Settings.root_dir, name);
  };
  if (!Settings.output_named) Settings.output = named_after_folder("WPO");
  if (!Settings.listing_named) Settings.listing = named_after_folder("WPL");
}

// The files the run itself writes, its output and its listing, looked up
// once a run: a second run must not take in what the first wrote.
struct RunFiles {
  std::vector<std::string> names;          // as the run names them
  std::vector<platform::FileStamp> files;  // the stamps of those that exist
};

RunFiles run_files() {
  RunFiles own;
  for (const std::string* name : {&Settings.output.shown, &Settings.listing.shown}) {
    if (name->empty() || platform::device_of(*name) != platform::Device::None) continue;
    own.names.push_back(*name);
    platform::FileStamp stamp;
    if (platform::stamp_file(*name, &stamp)) own.files.push_back(stamp);
  }
  return own;
}

// A file found in a folder that is one of the run's own, by the same name or
// as the same file.
bool is_run_file(const RunFiles& own, const std::string& path, const platform::FolderEntry& entry) {
  for (const std::string& name : own.names) {
    if (path == name) return true;
  }
  for (const platform::FileStamp& file : own.files) {
    if (platform::known_is_file(path, entry.stamp, file)) return true;
  }
  return false;
}

// The list being built. The records keep their links until it is complete,
// so a report that ends the run meanwhile still sees the list as parsed.
struct Expansion {
  std::vector<InputFile*> records;  // the new list of input records, in order
  std::vector<WebName> table;       // its WebNameTable, entry k for record k
};

void append(Expansion& out, InputFile* record, WebName entry) {
  out.records.push_back(record);
  out.table.push_back(std::move(entry));
}

// A record for a file found in a folder; error 216 when the pool is full.
InputFile* found_record(const std::string& name) {
  InputFile* record = new_input_record(name);
  if (!record) fatal_error(216);
  return record;
}

// The files below the folder of record k, each a record of its own: named
// as scanned by the folder's scanned name and the relative path, opened by
// the folder's typed name and the relative path.
void expand_folder(Expansion& out, const RunFiles& own, InputFile* folder, uint32_t k) {
  FolderFiles found = find_folder_files(input_path(k));
  std::string scanned = without_trailing_separators(folder->name);
  if (!found.complete) {
    std::string named = found.unreadable.empty() ? std::string(folder->name)
                                                 : join(scanned, found.unreadable);
    fatal_error(210, Exception::AccessDenied, named);
  }
  std::string typed = without_trailing_separators(WebNameTable[k].text);
  size_t added = 0;
  for (size_t i = 0; i < found.paths.size(); ++i) {
    const std::string& relative = found.paths[i];
    const platform::FolderEntry& listed = found.entries[i];
    WebName entry{};
    entry.path = join(typed, relative);
    entry.relative_at = entry.path.size() - relative.size();
    std::strncpy(entry.text, relative.c_str(), sizeof entry.text - 1);
    entry.id = listed.stamp;
    if (is_run_file(own, with_root(entry.path), listed)) continue;
    append(out, found_record(join(scanned, relative)), std::move(entry));
    ++added;
  }
  // A folder without a file stays in the list as itself: loading cannot
  // open it and reports its 210 where a missing file's would be, in the
  // folder's place and with the listing open.
  if (added == 0) append(out, folder, WebNameTable[k]);
}

}  // namespace

FolderFiles find_folder_files(const std::string& path) {
  FolderFiles result;
  std::vector<std::string> pending = {""};  // folders still to read, relative
  std::vector<platform::FolderEntry> entries;
  std::vector<std::pair<std::string, platform::FolderEntry>> files;
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    if (!platform::list_folder(folder.empty() ? path : join(path, folder), &entries)) {
      result.complete = false;
      result.unreadable = folder;
      return result;
    }
    for (const platform::FolderEntry& entry : entries) {
      if (entry.name.empty() || entry.name[0] == '.') continue;
      std::string relative = folder.empty() ? entry.name : folder + "/" + entry.name;
      if (entry.kind == platform::EntryKind::Folder) {
        pending.push_back(std::move(relative));
      } else if (entry.kind == platform::EntryKind::File && !is_temporary_file(entry.name)) {
        files.emplace_back(std::move(relative), entry);
      }
    }
  }
  // Byte order of the whole relative paths, not folder by folder: "a-b/x"
  // comes before "a/x".
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [relative, entry] : files) {
    result.paths.push_back(std::move(relative));
    result.entries.push_back(std::move(entry));
  }
  return result;
}

void expand_folder_inputs() {
  std::vector<bool> is_folder;
  uint32_t k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    // The one lookup of the path also tells which file it is.
    platform::FileStamp id;
    is_folder.push_back(platform::is_folder(input_path(k), &id));
    WebNameTable[k].id = id;
  }
  if (std::find(is_folder.begin(), is_folder.end(), true) == is_folder.end()) return;
  // The run's own files must have their final names before the walk leaves
  // them out.
  if (is_folder[0]) name_outputs_after_folder(InputFileList.head, input_path(0));

  RunFiles own = run_files();
  Expansion out;
  k = 0;
  for (InputFile* record = InputFileList.head; record; record = record->link, ++k) {
    if (is_folder[k]) {
      expand_folder(out, own, record, k);
    } else {
      append(out, record, WebNameTable[k]);
    }
  }
  InputFileList = InputFileListHead{};
  for (InputFile* record : out.records) append_input_record(record);
  WebNameTable = std::move(out.table);
}
