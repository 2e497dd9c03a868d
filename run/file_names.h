// The rules wpack names its own files by: the default extension, and the
// letter case a new file is created with.
#pragma once

#include <string>

/// Replaces the extension of `name` (or appends one): searched backwards down
/// to the second character, a backslash ends the search, a slash does not.
void set_default_extension(std::string& name, const char* extension);

/// The path a file is written at: `shown` when a file of that name exists
/// (found without regard to case, as always), else `typed` (when not empty),
/// so that a new file gets the letter case the user typed.
std::string new_file_spelling(const std::string& shown, const std::string& typed);
