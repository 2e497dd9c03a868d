// From the program's arguments to the one line the scanner reads: joining,
// "@" command files with comments, "&" continuation lines.
#pragma once

#include <string>

/// The whole command-line phase: builds the text, parses it, releases it,
/// puts the files of every folder in the folder's place, and rejects a
/// listing or output path that names an input file, and a listing path that
/// names the output file (error 209).
void build_command_text(int argc, char** argv);

/// The command text; lives only during build_command_text. Ends with a line
/// feed and a 0x00 byte when handed to the scanner.
extern std::string CommandText;

/// Handles an "@" in the first argument and every "&" of the text, then sets
/// the scanner to the start of CommandText.
void join_continuations(int argc, char** argv);
/// Replaces CommandText with the prepared text of the command file at `path`,
/// or ends the run with exit code 3 and one of the command-file messages.
void read_command_file(const std::string& path);
/// Turns comments and tabs into blanks in place, keeping every position.
void strip_comments(std::string& text);
/// Turns every "&" and line feed into a blank; returns the position of the
/// text's end (its first 0x00 byte, or its size).
size_t blank_separators(std::string& text);
