// The run's settings and the grammar that fills them from the command text.
#pragma once

#include <cstdint>
#include <string>

struct RunSettings {
  std::string output_path;   // the generated C file, as messages show it
  std::string listing_path;  // the listing; exactly "CON" means the console
  std::string output_file;   // output_path with the letter case typed: a new file's name
  std::string listing_file;  // listing_path with the letter case typed
  bool no_print = false;     // NOPRINT: no listing file
  uint32_t page_width = 120;
  uint32_t page_length = 68;
  std::string root_text;     // ROOT path as scanned (upper-cased unless quoted)
  std::string root_dir;      // ROOT path as typed; joined in front of input paths
  bool output_named = false;   // TO named the output: it is no default from the first input
  bool listing_named = false;  // TO or PRINT(...) named the listing
};
extern RunSettings Settings;

/// The path a file is written at: `shown` when a file of that name exists
/// (found without regard to case, as always), else `typed` (when not empty),
/// so that a new file gets the letter case the user typed.
std::string new_file_spelling(const std::string& shown, const std::string& typed);

/// Interprets the whole command text from the scan position: fills Settings
/// and the InputFileList. Ends the run with a numbered error on any fault.
void parse_command();

/// Replaces the extension of `name` (or appends one): searched backwards down
/// to the second character, a backslash ends the search, a slash does not.
void set_default_extension(std::string& name, const char* extension);
/// Reads Token as a number with 0X prefix or H/D/O/Q/B suffix.
uint32_t parse_number();

/// Used by tests: Settings and the parse state back to program start.
void reset_settings_for_test();
