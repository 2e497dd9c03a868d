// The one error path: the numbered messages, their detail lines, and the end
// of the run that every report leads to.
#include "report/diagnostics.h"

#include <cstring>
#include <string>
#include <string_view>

#include "cmdline/run_settings.h"
#include "cmdline/scanner.h"
#include "convert/input_files.h"
#include "platform/platform.h"
#include "report/listing.h"

namespace {

// What a report prints after its message line. ORDER DetailKind: print_detail
// has one case per value, and MessageTable's rows name them.
enum class DetailKind { None, Position, InputFileName, InputFileIo, ListingFileIo };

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
    {209, DetailKind::InputFileName, "FILE USED IN CONFLICTING CONTEXTS"},
    {210, DetailKind::InputFileIo, "I/O ERROR ON INPUT FILE:"},
    {212, DetailKind::ListingFileIo, "I/O ERROR ON LISTING FILE:"},
    {216, DetailKind::None, "INSUFFICIENT MEMORY"},
    {220, DetailKind::InputFileName, "FILE SYSTEM SIZE LIMIT EXECEEDED"},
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

// ORDER ExceptionKind (report/diagnostics.h): the line names the kind of
// failure the raiser chose; every other value is the general I/O error.
const char* exception_text(int code) {
  switch (code) {
    case AccessDenied: return "EXCEPTION 0029H: ACCESS TO FILE DENIED";
    case NotFound: return "EXCEPTION 0021H: PATH OR FILE NOT FOUND";
    default: return "EXCEPTION 002AH: I/O-ERROR";
  }
}

void print_exception() { listing_printf("    %s\n", exception_text(ExceptionCode)); }

// The last 70 characters of the echo, where the scanner stopped; no line end,
// so the console's next output continues the excerpt's line.
void print_position() {
  uintptr_t distance = reinterpret_cast<uintptr_t>(ScanPosition) -
                       reinterpret_cast<uintptr_t>(ScanStart);
  listing_printf("    POS: %d\n", static_cast<int>(static_cast<uint16_t>(distance)));
  listing_indent(4);
  std::string_view echo = InvocationEcho ? std::string_view(InvocationEcho) : std::string_view();
  if (echo.size() > 70) echo = echo.substr(echo.size() - 70);
  listing_write(echo);
}

// The FILE line's name when the report names a file that has no input record.
std::string NamedFile;

const char* current_input_name() {
  if (!NamedFile.empty()) return NamedFile.c_str();
  return CurrentInputFile ? CurrentInputFile->name : "";
}

void print_detail(const Message& row) {
  listing_printf("%s\n", row.text);
  switch (row.detail) {
    case DetailKind::None:
      break;
    case DetailKind::Position:
      print_position();
      break;
    case DetailKind::InputFileName:
      listing_printf("    FILE: %s\n", current_input_name());
      break;
    case DetailKind::InputFileIo:
      print_exception();
      listing_printf("    FILE: %s\n", current_input_name());
      break;
    case DetailKind::ListingFileIo:
      print_exception();
      listing_printf("    FILE: %s\n", Settings.listing_path.c_str());
      break;
  }
}

void (*FatalCleanup)() = nullptr;

void remove_output() {
  const std::string& output = Settings.output_path;
  if (output.empty() || find_input_file_path(output)) return;
  platform::remove_file(output);  // nothing there, or not removable: silent
}

}  // namespace

void fatal_error(uint16_t number) {
  {
    // Held for the whole report and the close: the interrupt thread's close
    // waits until the report is in the listing.
    std::lock_guard<std::recursive_mutex> hold(listing_lock());
    Listing.echo = true;  // stays on until the process ends
    listing_printf("\n*** ERROR F%d: ", static_cast<int>(number));
    print_detail(message_row(number));
    NamedFile.clear();
    listing_close();
  }
  if (FatalCleanup) FatalCleanup();
  remove_output();
  platform::end_process(3);
}

void on_fatal_error(void (*cleanup)()) { FatalCleanup = cleanup; }

void fatal_error_on_file(uint16_t number, const std::string& path) {
  NamedFile = path;
  fatal_error(number);
}
