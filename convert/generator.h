// The C source generator: the order of a run and the C text around the
// arrays. Each file's array goes into the run's output file (output_file.h),
// which is put in the output's place once, when the run ends.
#pragma once

#include <cstdint>
#include <string>

enum class FileKind { Text, Binary };

/// Files written completely into the output in this run, and the sum of
/// their sizes: the figures of the summary line.
extern uint32_t FilesConverted;
extern uint32_t BytesConverted;
/// Files named in the run that are not in the output (a "Cannot open ..."
/// message was printed for each).
extern uint32_t FilesLeftOut;
/// Files in the output that the device cannot serve by their own name: the
/// web name was cut to 29 characters, or an earlier file has it.
extern uint32_t FilesNotServed;

/// Converts every input file in list order into the run's output.
void convert_all_files();
/// File `k` of the list (its WebNameTable entry), read from `input_path`;
/// 0 when its array and row were written, 1 when it failed (the message is
/// on the error stream).
int convert_file(uint32_t k, const std::string& input_path, const std::string& output_path,
                 int32_t size);
/// Puts the output in place once every file is in; when that fails (with a
/// message) the output is as it was before the run and no file counts as
/// converted. Called once, at the run's end.
void finish_output();

FileKind classify_file(const std::string& input_path);

/// Removes the temporary file the conversion is writing, if there is one,
/// and refuses to make another. Safe to call from the interrupt thread.
void remove_temporary_file();

/// Used by tests: generator state back to program start.
void reset_generator_for_test();
