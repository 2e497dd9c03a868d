// From the program's arguments to the one line the scanner reads: joining,
// "@" command files with comments, "&" continuation lines.
#pragma once

#include <string>

/// Builds the command text from the program's arguments, a command file and
/// the lines typed for "&", echoes it, starts the invocation echo, and sets
/// the scanner to its start.
void build_command_text(int argc, char** argv);
/// Gives back the command text once it is parsed.
void release_command_text();

/// The command text; lives from build_command_text until it is released.
/// Ends with a line feed and a 0x00 byte when handed to the scanner.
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
