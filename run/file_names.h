// The rules wpack names its own files by: the two names of a file it writes,
// the default extension, and the letter case a new file is created with.
#pragma once

#include <string>

/// A file the run writes, by its two names.
struct FileName {
  std::string shown;  // as messages, the listing and the header show it (as scanned)
  std::string typed;  // with the letter case typed: the name a new file is created by
};

/// Replaces the extension of `name` (or appends one): searched backwards down
/// to the second character, a backslash ends the search, a slash does not.
void set_default_extension(std::string& name, const char* extension);
/// The same for both names.
void set_default_extension(FileName& name, const char* extension);

/// Both names with `folder` and "/" in front of them; `folder` empty leaves
/// them as they are.
FileName in_folder(const std::string& folder, const FileName& name);

/// The path a file is written at: the shown name when a file of that name
/// exists (found without regard to case, as always), else the typed one
/// (when not empty), so that a new file gets the letter case the user typed.
std::string new_file_spelling(const FileName& name);
