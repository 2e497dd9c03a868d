// The one error path: the numbered messages, their detail lines, and the end
// of the run that every report leads to.
#include "report/diagnostics.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "report/listing.h"
#include "run/inputs.h"
#include "run/settings.h"

namespace {

// What a report prints after its message line. ORDER DetailKind: print_detail
// has one case per value, and MessageTable's rows name them.
enum class DetailKind { None, Position, FileName, FileIo };

struct Message {
  uint16_t number;
  DetailKind detail;
  const char* text;
};

// Every message the tool raises; a number without a row, or outside 200..258,
// is reported with the first row. The texts are the tool's own, spelling
// included ("TO LARGE", "EXECEEDED", "RANGEE"): users and scripts match on
// them. ORDER DetailKind.
const Message MessageTable[] = {
    {200, DetailKind::None, "UNKNOWN"},
    {201, DetailKind::Position, "INVALID COMMAND LINE SYNTAX"},
    {203, DetailKind::Position, "EXPECTED ITEM MISSING"},
    {204, DetailKind::Position, "INVALID KEYWORD"},
    {205, DetailKind::Position, "CONSTANT TO LARGE"},
    {206, DetailKind::Position, "INVALID CONSTANT"},
    {208, DetailKind::Position, "INVALID FILENAME"},
    {209, DetailKind::FileName, "FILE USED IN CONFLICTING CONTEXTS"},
    {210, DetailKind::FileIo, "I/O ERROR ON INPUT FILE:"},
    {212, DetailKind::FileIo, "I/O ERROR ON LISTING FILE:"},
    {216, DetailKind::None, "INSUFFICIENT MEMORY"},
    {220, DetailKind::FileName, "FILE SYSTEM SIZE LIMIT EXECEEDED"},
    {224, DetailKind::Position, "DUPLICATE KEYWORD OR CONFLICTING CONTROL"},
    {225, DetailKind::Position, "ADDRESSES ARE NOT IN ASCENDING ORDER"},
    {227, DetailKind::Position, "PARAMETER OUT OF RANGE"},
    {238, DetailKind::Position, "BLOCK SIZE MUST BE WITHIN FLASH ADDRESS RANGEE"},
};

const Message& message_row(uint16_t number) {
  for (const Message& row : MessageTable) {
    if (row.number == number) return row;
  }
  return MessageTable[0];
}

// ORDER Exception (report/diagnostics.h): the line names the kind of failure
// the raiser chose; every other value is the general I/O error.
const char* exception_text(Exception kind) {
  switch (kind) {
    case Exception::AccessDenied: return "EXCEPTION 0029H: ACCESS TO FILE DENIED";
    case Exception::NotFound: return "EXCEPTION 0021H: PATH OR FILE NOT FOUND";
    default: return "EXCEPTION 002AH: I/O-ERROR";
  }
}

// The position, then the last 70 characters of the echo, where the scanner
// stopped; no line end, so the console's next output continues the
// excerpt's line.
void print_position(const ErrorContext& context) {
  listing_printf("    POS: %d\n", static_cast<int>(static_cast<uint16_t>(context.position)));
  listing_indent(4);
  std::string_view echo = context.echo.substr(0, context.echo.find('\0'));
  if (echo.size() > 70) echo = echo.substr(echo.size() - 70);
  listing_write(echo);
}

void print_detail(const Message& row, const ErrorContext& context) {
  listing_printf("%s\n", row.text);
  switch (row.detail) {
    case DetailKind::None:
      break;
    case DetailKind::Position:
      print_position(context);
      break;
    case DetailKind::FileName:
      listing_printf("    FILE: %s\n", context.file.c_str());
      break;
    case DetailKind::FileIo:
      listing_printf("    %s\n", exception_text(context.exception));
      listing_printf("    FILE: %s\n", context.file.c_str());
      break;
  }
}

void (*FatalCleanup)() = nullptr;

void remove_output() {
  const std::string& output = Settings.output.shown;
  if (output.empty() || find_input_file_path(output)) return;
  platform::remove_file(output);  // nothing there, or not removable: silent
}

}  // namespace

void fatal_error(uint16_t number, const ErrorContext& context) {
  {
    // Held for the whole report and the close: the interrupt thread's close
    // waits until the report is in the listing.
    std::lock_guard<std::recursive_mutex> hold(listing_lock());
    Listing.echo = true;  // stays on until the process ends
    listing_printf("\n*** ERROR F%d: ", static_cast<int>(number));
    print_detail(message_row(number), context);
    listing_close();
  }
  if (FatalCleanup) FatalCleanup();
  remove_output();
  platform::end_process(3);
}

void on_fatal_error(void (*cleanup)()) { FatalCleanup = cleanup; }

void fatal_error(uint16_t number, const std::string& file) {
  ErrorContext context;
  context.file = file;
  fatal_error(number, context);
}

void fatal_error(uint16_t number, Exception kind, const std::string& file) {
  ErrorContext context;
  context.exception = kind;
  context.file = file;
  fatal_error(number, context);
}
