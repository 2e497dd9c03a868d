// What the driver owns besides main: the banner and the program's title, and
// the handler of the console interrupt.
#pragma once

#include <string>

/// Prints the banner and builds ProgramTitle (ProgramTitle and
/// CopyrightText, which the listing and the generated file carry, are
/// declared with the listing, report/listing.h):
///   (line end)WPACK FILE CONVERTER V<version>
///   COPYRIGHT <copyright>
void print_banner();

/// Answers `--help`, `-h`, `-?`, `/?` (a usage text) and `--version` when
/// it is the only argument, and ends the process with 0; returns otherwise.
/// Reads and writes no file.
void answer_help_or_version(int argc, char** argv);

/// Removes the temporary file, closes the listing (buffered text included),
/// prints "\n*** JOB ABORTED ***\n" and ends the process with exit code 3;
/// does nothing when end_run has already claimed the end of the run.
void on_interrupt();

/// The last phase: writes the listing out to its summary (a listing that
/// cannot be written is error 212, before anything is replaced), puts the
/// output in place, echoes the summary, closes the listing and ends the
/// process: 0 when every file is in the output and
/// served by its own name, else 2. Once on_interrupt has begun, it does
/// nothing and waits for the handler to end the process with 3, so an
/// interrupted run never exits 0, never replaces the output and its listing
/// never holds a summary.
[[noreturn]] void end_run();

/// The phases that read the command: its text built from the arguments
/// (or a command file, or the prompt) and parsed, every folder's files put
/// in its place, the files that must not meet checked. A fault ends the
/// process with 3.
void read_command(int argc, char** argv);

/// The job between the banner and end_run, one phase a line in their fixed
/// order: the command read, the listing opened, the input files loaded and
/// listed, every file converted. main runs it, and so do the tests that run
/// a whole job in process.
void run_job(int argc, char** argv);

/// Used by tests: the end of the run unclaimed again, as at program start,
/// so that a test may run end_run after another one did.
void reset_end_for_test();
