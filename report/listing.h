// The listing: a paged record of the run, and the console echo that carries
// the summary and the error reports. One ListingWriter per run; every
// operation takes its lock, so the interrupt thread's close can never cut into
// a write of the job's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"

struct ListingWriter {
  platform::File file;    // the listing file, when one is written
  char buffer[2048];      // listing bytes not yet written to the file
  uint16_t fill;          // bytes in buffer; written out when it reaches 2048
  uint8_t column;         // column of the current line (wraps like the original)
  uint16_t line;          // line of the current page; 16 bits, so 65535 never breaks
  uint32_t page;          // page headers begun so far
  bool to_console;        // listing path is "CON": listing text goes to the console only
  bool echo;              // listing text goes to the console as well
  bool is_open;           // the file is open and accepts listing text
  char DateText[28];      // "MM/DD/YYYY  HH:MM:SS  PAGE " and a NUL, set at open
};

extern ListingWriter Listing;

/// "WPACK FILE CONVERTER V" and the version; at most 63 characters. Printed in
/// every page header and written into the generated file. Set by the driver.
extern std::string ProgramTitle;
/// The program's copyright notice, for the banner and the generated file.
extern std::string CopyrightText;

/// Opens the listing as RunSettings asks ("CON", NOPRINT, or a file) and
/// writes the first page header and the "INVOKED BY" block, which holds
/// `invocation_echo` (up to its first 0x00 byte). Error 212 when the file
/// cannot be created.
void listing_open(std::string_view invocation_echo);
/// The one path by which text reaches the listing and the console echo.
void listing_write(std::string_view text);
/// Formats and passes the result to listing_write; results of any length.
void listing_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes `count` blanks through listing_write.
void listing_indent(unsigned count);
/// Writes text to standard output unchanged.
void console_write(std::string_view text);
/// Formats a notice onto standard error. It takes the lock as console_write
/// does, so once the interrupt's message is out no notice comes after it.
void console_notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes a page header (form feed first on every page but the first).
void listing_page_header();
/// Writes out the buffer and closes the file; does nothing without a file.
/// Safe to call from the interrupt thread.
void listing_close();
/// The sections of a run, called by the driver in this order.
void listing_input_files();
void listing_root();
/// The summary: `files` converted with `bytes` in all.
void listing_summary(uint32_t files, uint32_t bytes);
/// The summary as the run expects it to be, written into the listing file
/// and out of the buffer before the output is put in place, echoing
/// nothing: a listing that cannot be written (error 212) stops the run
/// before anything is replaced and before the console says COMPLETE.
/// listing_summary then echoes it, or, when the figures came out otherwise,
/// cuts it off the file and writes the one that holds. Without a listing
/// file it does nothing.
void listing_summary_ahead(uint32_t files, uint32_t bytes);

/// The writer's one lock, recursive: every operation above takes it, and
/// fatal_error holds it from the first line of its report to the close, so
/// the interrupt thread's close can never cut into a report.
std::recursive_mutex& listing_lock();

/// Used by tests: back to the state at program start (closes nothing).
void reset_listing_for_test();
