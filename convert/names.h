// The names a file gets in the output: its web name (what the server finds
// it by) and its array name (a C identifier unique in the file), and the
// notices for web names the target cannot serve as meant.
#pragma once

#include <cstdint>
#include <string>

/// The part of the output's path that typed names drop from their front
/// (its folder, up to 29 characters, as written with backslashes).
extern std::string OutputPrefix;
/// The array name of the file being converted.
extern std::string ArrayName;

void set_output_prefix(const std::string& output_path);
/// Writes the web name made from `typed_name` into the entry of FileNumber;
/// true when it had to be cut to 29 characters.
bool make_web_name(const char* typed_name);
/// The web name as the inside of its row's string literal: a C compiler
/// reads it back as the same bytes, and a file name cannot end the literal
/// and write C of its own.
std::string web_name_literal(const char* web_name);
/// Sets ArrayName from the web name: the prefix dropped, 29 characters, and
/// every character that cannot stand in a C identifier turned into "_".
void make_array_name(const char* web_name);
/// ArrayName made unique: a name the output already holds, a C keyword or
/// one of the file's own names gets "_2", "_3", ...
void make_array_name_unique();
/// The array name of a file that got into the output counts as taken.
void keep_array_name();

/// Writes the notices for the entry of FileNumber: cut to 29 characters
/// (`typed` is the name as typed) and used by an earlier file of the run.
/// True when the device cannot serve the file by its own name.
bool notify_web_name(const std::string& typed, bool cut);

/// Used by tests: back to program start.
void reset_names_for_test();
