// The one error path. Every fault wpack detects in a command or an input file
// ends the run here with a numbered report and exit code 3.
#pragma once

#include <cstdint>
#include <string>

/// What kind of I/O failure an I/O error report names; set by the raiser of
/// 210 or 212 right before raising it. ORDER ExceptionKind: diagnostics.cc
/// prints one EXCEPTION line for each value.
enum ExceptionKind : int {
  NoException = 0,   // input file shorter than its size: "002AH: I/O-ERROR"
  IoError = 1,       // listing write failed: "002AH: I/O-ERROR"
  AccessDenied = 2,  // listing cannot be created: "0029H: ACCESS TO FILE DENIED"
  NotFound = 4,      // input file cannot be opened: "0021H: PATH OR FILE NOT FOUND"
};
extern int ExceptionCode;

/// Reports message `number` and ends the process with exit code 3:
///
///   (line end)*** ERROR F<number>: <text>
///       POS: <pos>                     (command errors: position,
///       <last 70 characters of echo>    then the echo's end, no line end)
///       EXCEPTION 0021H: ...            (I/O errors)
///       FILE: <name>                    (file errors)
///
/// on the console and, when open, in the listing; then closes the listing and
/// removes the output file unless it names an input file.
[[noreturn]] void fatal_error(uint16_t number);

/// Registers what a fatal error removes besides the output: the run's
/// temporary file, which only the layers above know.
void on_fatal_error(void (*cleanup)());

/// fatal_error with the FILE line naming `path` rather than CurrentInputFile:
/// for a conflict between two files that are no input files.
[[noreturn]] void fatal_error_on_file(uint16_t number, const std::string& path);
