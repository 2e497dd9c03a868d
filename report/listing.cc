// The listing writer: buffers the listing in 2048-byte blocks, turns LF into
// CR LF, counts columns and lines to page and wrap, and echoes to the console.
#include "report/listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "report/diagnostics.h"
#include "run/file_names.h"
#include "run/inputs.h"
#include "run/settings.h"

ListingWriter Listing;
std::string ProgramTitle;
std::string CopyrightText;

namespace {

constexpr uint16_t kBlockSize = sizeof(Listing.buffer);

// True while the last text written to the console did not end its line
// (the echoed command does not): a notice on the error stream would be glued
// to it where both streams reach one terminal or log.
bool console_line_open = false;

// Writes the first `count` bytes of the buffer. A short write is fatal, and
// the writer stops taking listing text before the report, so the report of
// the failure goes to the console only.
void write_block(uint16_t count) {
  Listing.fill = 0;
  if (Listing.file.write(Listing.buffer, count) == count) return;
  Listing.is_open = false;
  fatal_error(212, Exception::IoError, Settings.listing.shown);
}

void store_byte(char c) {
  Listing.buffer[Listing.fill++] = c;
  if (Listing.fill == kBlockSize) write_block(kBlockSize);
}

}  // namespace

std::recursive_mutex& listing_lock() {
  static std::recursive_mutex lock;
  return lock;
}

void console_notice(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  if (console_line_open) {
    std::fputc('\n', stderr);
    console_line_open = false;
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void console_write(std::string_view text) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  if (text.empty()) return;
  console_line_open = text.back() != '\n';
  // Console text is short and rare; written at once it keeps its place among
  // the generator's messages on standard error and shows while a file blocks.
  platform::write_console_text(text.data(), text.size());
}

void listing_write(std::string_view text) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  if (Listing.to_console || Listing.echo) {
    console_write(text);
    if (Listing.to_console) return;
  }
  if (!Listing.is_open || text.empty()) return;
  for (char c : text) {
    if (c == '\f') Listing.line = 1;
    // Tested before every character, but only the first one of a line can
    // find the page full: a header never lands in the middle of a line.
    if (Listing.line > Settings.page_length) listing_page_header();
    if (c == '\n') {
      ++Listing.line;  // 16 bits: a page length of 65535 is never exceeded
      Listing.column = 0;
      store_byte('\r');
    }
    store_byte(c);
    ++Listing.column;  // 8 bits, as the page layout expects
    if (Listing.column > Settings.page_width) {
      // The continuation goes through the writer itself: it is counted, can
      // start a page, and is echoed like any other text.
      listing_write("\n");
      listing_write(">> ");
    }
  }
}

void listing_printf(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  char text[2048];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof text) {
    va_end(again);
    listing_write(std::string_view(text, static_cast<size_t>(length)));
    return;
  }
  // A long file name or path: the result is written whole, never cut.
  std::string long_text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&long_text[0], long_text.size(), format, again);
  va_end(again);
  long_text.pop_back();
  listing_write(long_text);
}

void listing_indent(unsigned count) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  listing_write(std::string(count, ' '));
}

void listing_page_header() {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  bool echo = Listing.echo;
  Listing.echo = false;  // headers never reach the console
  if (Listing.page++ != 0) listing_printf("\f");
  listing_write(ProgramTitle);
  // Modulo 256: a title too wide for the page gives a long run of blanks
  // rather than a negative count.
  listing_indent(static_cast<uint8_t>(Settings.page_width - Listing.column - 32));
  listing_printf("%s%u\n\n\n", Listing.DateText, static_cast<unsigned>(Listing.page));
  Listing.echo = echo;
}

void listing_open(std::string_view invocation_echo) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  // "CON" before NOPRINT: a console listing wins over no listing.
  if (Settings.listing.shown == "CON") {
    Listing.to_console = true;
    return;
  }
  if (Settings.no_print) return;
  Listing.file = platform::create_for_writing(
      new_file_spelling(Settings.listing));
  if (!Listing.file.is_open()) fatal_error(212, Exception::AccessDenied, Settings.listing.shown);
  Listing.is_open = true;
  std::string now = platform::local_date_time();
  snprintf(Listing.DateText, sizeof Listing.DateText, "%s  PAGE ", now.c_str());
  listing_page_header();
  listing_printf("%s, INVOKED BY:\n", ProgramTitle.c_str());
  listing_write(invocation_echo.substr(0, invocation_echo.find('\0')));
  listing_printf("\n\n");
}

void listing_close() {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  if (!Listing.file.is_open()) return;
  if (Listing.fill != 0 && Listing.is_open) write_block(Listing.fill);
  Listing.file.close();
  Listing.file = platform::File();
  Listing.is_open = false;
}

void listing_input_files() {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  listing_printf("\nINPUT FILES:\n");
  for (InputFile* file = InputFileList.head; file; file = file->link) {
    listing_printf("  %s (%d BYTES)", file->name, static_cast<int>(file->size));
    listing_printf("\n");
  }
  listing_printf("\n\n");
}

void listing_root() {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  listing_printf("ROOT:\n");
  listing_printf("  %s ", Settings.root_text.c_str());
  listing_printf("\n\n");
}

namespace {

// A summary written ahead: where it begins in the file, the writer's
// counters there, and its figures.
struct SummaryAhead {
  bool written = false;
  int64_t at = 0;
  uint8_t column = 0;
  uint16_t line = 0;
  uint32_t page = 0;
  uint32_t files = 0, bytes = 0;
} Ahead;

void write_summary(uint32_t files, uint32_t bytes) {
  // Only what was really written counts: a file the generator could not
  // convert is in neither figure.
  listing_printf("\n\n%sCOMPLETE. %d FILES WITH %d BYTES CONVERTED\n", "WPACK ",
                 static_cast<int>(files), static_cast<int>(bytes));
}

}  // namespace

void listing_summary_ahead(uint32_t files, uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  if (!Listing.is_open || Listing.to_console) return;
  if (Listing.fill != 0) write_block(Listing.fill);
  Ahead = SummaryAhead{true, Listing.file.size(), Listing.column, Listing.line, Listing.page,
                       files, bytes};
  bool echo = Listing.echo;
  Listing.echo = false;
  write_summary(files, bytes);
  Listing.echo = echo;
  if (Listing.fill != 0) write_block(Listing.fill);
}

void listing_summary(uint32_t files, uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  Listing.echo = true;
  if (Ahead.written && Listing.is_open) {
    Ahead.written = false;
    if (Ahead.files == files && Ahead.bytes == bytes) {
      // In the file already: the console's copy alone is missing.
      Listing.is_open = false;
      write_summary(files, bytes);
      Listing.is_open = true;
      return;
    }
    // Putting the output in place failed: the summary ahead is not true.
    // (A device such as the null device cannot be cut; nobody reads it.)
    Listing.file.truncate(static_cast<uint64_t>(std::max<int64_t>(Ahead.at, 0)));
    Listing.column = Ahead.column;
    Listing.line = Ahead.line;
    Listing.page = Ahead.page;
  }
  write_summary(files, bytes);
}

void reset_listing_for_test() {
  std::lock_guard<std::recursive_mutex> hold(listing_lock());
  Listing = ListingWriter{};
  Ahead = SummaryAhead{};
  console_line_open = false;
}
