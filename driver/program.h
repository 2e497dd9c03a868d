// What the driver owns besides main: the banner and the program's title, and
// the handler of the console interrupt.
#pragma once

#include <string>

/// "WPACK FILE CONVERTER V" and the version; at most 63 characters. Printed in
/// every listing page header and written into the generated file.
extern std::string ProgramTitle;
extern std::string VersionText;
extern std::string CopyrightText;

/// Prints the banner and builds ProgramTitle:
///   (line end)WPACK FILE CONVERTER V<version>
///   COPYRIGHT <copyright>
void print_banner();

/// Closes the listing (buffered text included), prints
/// "\n*** JOB ABORTED ***\n" and ends the process with exit code 3; does
/// nothing when end_run has already claimed the end of the run.
void on_interrupt();

/// The last phase: writes the summary, closes the listing and ends the
/// process with `code`. Once on_interrupt has begun, it writes nothing and
/// waits for the handler to end the process with 3, so an interrupted run
/// never exits 0 and its listing never holds a summary.
[[noreturn]] void end_run(int code);
