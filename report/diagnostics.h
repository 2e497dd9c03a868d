// The one error path. Every fault wpack detects in a command or an input file
// ends the run here with a numbered report and exit code 3. What a report
// names comes with the call; nothing is set aside for it beforehand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// What kind of I/O failure an I/O error report names. ORDER Exception:
/// diagnostics.cc prints one EXCEPTION line for each value.
enum class Exception : int {
  None = 0,          // input file shorter than its size: "002AH: I/O-ERROR"
  IoError = 1,       // listing write failed: "002AH: I/O-ERROR"
  AccessDenied = 2,  // listing cannot be created: "0029H: ACCESS TO FILE DENIED"
  NotFound = 4,      // input file cannot be opened: "0021H: PATH OR FILE NOT FOUND"
};

/// What a report names besides its message; each message prints the parts
/// its kind has (diagnostics.cc, MessageTable).
struct ErrorContext {
  size_t position = 0;                    // command errors: characters scanned (shown modulo 65536)
  std::string_view echo;                  // command errors: the echo so far (up to a 0x00 byte)
  Exception exception = Exception::None;  // I/O errors: the EXCEPTION line
  std::string file;                       // file errors: the FILE line
};

/// Reports message `number` and ends the process with exit code 3:
///
///   (line end)*** ERROR F<number>: <text>
///       POS: <pos>                     (command errors: position,
///       <last 70 characters of echo>    then the echo's end, no line end)
///       EXCEPTION 0021H: ...            (I/O errors)
///       FILE: <name>                    (file errors)
///
/// on the console and, when open, in the listing; then closes the listing,
/// runs the cleanup registered with on_fatal_error and removes the output
/// file unless it names an input file.
[[noreturn]] void fatal_error(uint16_t number, const ErrorContext& context = {});
/// A file error: the FILE line names `file` (209, 220).
[[noreturn]] void fatal_error(uint16_t number, const std::string& file);
/// An I/O error: the EXCEPTION line of `kind`, the FILE line naming `file`
/// (210, 212).
[[noreturn]] void fatal_error(uint16_t number, Exception kind, const std::string& file);

/// Registers what a fatal error removes besides the output: the run's
/// temporary file, which only the layers above know.
void on_fatal_error(void (*cleanup)());
