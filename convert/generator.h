// The C source generator: one input file at a time into a complete C file,
// each further file added through "__Cweb__.tmp".
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

enum class FileKind { Text, Binary };

/// Files written completely into the output in this run.
extern uint32_t FilesConverted;
/// Sum of the sizes of the files counted in FilesConverted.
extern uint32_t BytesConverted;

/// Converts every input file in list order into Settings.output_path.
void convert_all_files();
/// One file; 0 when its array and row were written, 1 when it failed (the
/// message is on the error stream).
int convert_file(const std::string& input_path, const std::string& output_path, int32_t size);

FileKind classify_file(const std::string& input_path);
void set_output_prefix(const std::string& output_path);
void make_web_name(const char* typed_name);
void make_array_name(const char* web_name);

extern std::string OutputPrefix;
extern std::string ArrayName;
extern std::string FileTabText;
extern bool OutputStarted;

/// Used by tests: generator state back to program start.
void reset_generator_for_test();
