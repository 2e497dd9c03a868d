// The names a file gets in the output: its web name (what the server finds
// it by) and its array name (a C identifier unique in the file), and the
// notices for web names the target cannot serve as meant.
#pragma once

#include <cstdint>
#include <string>

/// The part of `output_path` that typed names drop from their front: its
/// folder, up to 29 characters, as written with backslashes.
std::string output_prefix(const std::string& output_path);

/// A web name and whether it had to be cut to fit.
struct WebNameMade {
  std::string name;  // at most 29 characters, "/" between folders
  bool cut;          // the name as typed was longer
};
/// The web name made from `typed_name`: `prefix` and the one character after
/// it dropped from its front, cut to 29 characters, "\" turned into "/".
WebNameMade make_web_name(const char* typed_name, const std::string& prefix);
/// The web name as the inside of its row's string literal: a C compiler
/// reads it back as the same bytes, and a file name cannot end the literal
/// and write C of its own.
std::string web_name_literal(const char* web_name);
/// The array name made from the web name: `prefix` dropped once more, 29
/// characters, and every character that cannot stand in a C identifier
/// turned into "_".
std::string make_array_name(const char* web_name, const std::string& prefix);
/// `name` made unique: a name the output already holds, a C keyword or one
/// of the file's own names gets "_2", "_3", ...
std::string make_array_name_unique(const std::string& name);
/// The array name of a file that got into the output counts as taken.
void keep_array_name(const std::string& name);

/// Writes the notices for `web_name`: cut to 29 characters (`typed` is the
/// name as typed) and used by an earlier file of the run. True when the
/// device cannot serve the file by its own name.
bool notify_web_name(const std::string& typed, const std::string& web_name, bool cut);

/// Used by tests: back to program start.
void reset_names_for_test();
