// A folder given as an input: the files below it, found in a fixed order,
// take its place in the list of input files.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

/// What a walk found below one folder.
struct FolderFiles {
  std::vector<std::string> paths;  // relative paths, "/" between folders, in byte order
  std::vector<platform::FolderEntry> entries;  // entry i: the listing's entry of paths[i]
  bool complete = true;            // every folder below could be read
  std::string unreadable;          // when not complete: the folder that failed ("" the top)
};

/// Every regular file below the folder at `path`, at every depth. Names that
/// begin with "." (at any level) and wpack's temporary files ("__Cweb__" ...
/// ".tmp") are left out; links to files are followed, links to folders not.
FolderFiles find_folder_files(const std::string& path);

/// Replaces every input record whose path (input_path) names a folder by one
/// record per file found below it, in the folder's place, and the
/// WebNameTable entries to match; the run's output and listing are never
/// taken in. Without TO, a folder given first names the output and listing.
/// Called once the command is parsed (ROOT is known), before the 209 checks.
/// Error 210 for a folder that cannot be read. A folder with no file keeps
/// its record, so loading reports its 210 in its place.
void expand_folder_inputs();
