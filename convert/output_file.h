// The run's output file. The run writes one temporary file of wpack's own
// beside the output, each byte once, and puts it in the output's place once,
// when the run ends. Nobody else's file is ever written: until then the
// output is as it was before the run, and afterwards it is the complete
// result of this run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class OutputBuffer;

/// The C text around the arrays, fixed for a run: the generator's own.
struct OutputFrame {
  std::string before_count;  // the header up to the count's digits
  std::string after_count;   // from the end of the count's digits to the first array
  std::string table_open;    // the table's first line
  std::string table_close;   // what follows the table's rows to the end of the file
};

/// Starts a run's output: `target` is the path the output is put at (a
/// symbolic link already followed, or a device name), `shown` its name in
/// messages, `count` the files the run means to add (the header is written
/// with it; output_finish mends it where fewer got in). Nothing is created
/// until the first file.
void output_begin(const std::string& target, const std::string& shown, OutputFrame frame,
                  long long count);

/// Writes one array into the output: formats it, from its opening line to
/// the separator after it, and returns the file's table row.
using ArrayFormatter = std::function<std::string(OutputBuffer& out)>;

enum class AddResult {
  Added,    // the file's array and row are in the output
  LeftOut,  // not added; the output holds the files before it (reported)
  Lost,     // not added, and the files before it are lost too (reported):
            // the output stays as it was before the run
};
AddResult output_add_file(const ArrayFormatter& write_array);

/// Writes the table, mends the count and puts the output in place, if any
/// file was added; false (with a message) when that failed, and then the
/// output is as it was before the run. Where the table did not fit (a full
/// disk) the last file added is left out (with a message) and
/// `last_left_out` set; the files before it go in.
bool output_finish(bool* last_left_out);

/// Removes the temporary file, if there is one, and refuses to make another.
/// Safe to call from the interrupt thread.
void output_abandon();

/// Writes "Cannot open <what> file: <path>." and a bell on the error stream:
/// the message of a file the run leaves out.
void report_cannot_open(const char* what, const std::string& path);

/// Used by tests: back to program start.
void reset_output_file_for_test();
