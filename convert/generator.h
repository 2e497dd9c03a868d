// The C source generator: one input file at a time into a complete C file.
// Every file is written into a temporary file of wpack's own beside the
// output, which then takes the output's place in one step, so the output is
// a complete C file at every moment.
#pragma once

#include <cstdint>
#include <string>

enum class FileKind { Text, Binary };

/// Files named in the run that are not in the output (a "Cannot open ..."
/// message was printed for each); the run then ends with exit code 2.
extern uint32_t FilesLeftOut;

/// Converts every input file in list order into Settings.output_path.
void convert_all_files();
/// One file; 0 when its array and row were written, 1 when it failed (the
/// message is on the error stream).
int convert_file(const std::string& input_path, const std::string& output_path, int32_t size);

FileKind classify_file(const std::string& input_path);
void set_output_prefix(const std::string& output_path);
/// Writes the web name made from `typed_name` into the entry of FileNumber;
/// true when it had to be cut to 29 characters.
bool make_web_name(const char* typed_name);
/// Sets ArrayName from the web name: the prefix dropped, 29 characters, and
/// every character that cannot stand in a C identifier turned into "_".
void make_array_name(const char* web_name);

/// Removes the temporary file the conversion is writing, if there is one,
/// and refuses to make another. Safe to call from the interrupt thread.
void remove_temporary_file();

extern std::string OutputPrefix;
extern std::string ArrayName;
extern std::string FileTabText;
extern bool OutputStarted;

/// Used by tests: false makes every further file copy the whole output
/// again (the way the output grows without a kept copy), for comparison.
void set_linear_growth_for_test(bool on);

/// Used by tests: generator state back to program start.
void reset_generator_for_test();
