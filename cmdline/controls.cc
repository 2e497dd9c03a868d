// The command grammar: input file names, then keyword controls that fill
// Settings. Every fault ends the run with a numbered error whose POS is where
// the scanner stands when the fault is seen.
#include "cmdline/controls.h"

#include <cstring>

#include "cmdline/scanner.h"
#include "platform/ascii.h"
#include "report/diagnostics.h"
#include "run/file_names.h"
#include "run/inputs.h"
#include "run/settings.h"

namespace {

// ORDER CONTROL: Control and ControlTable list the controls in the same order.
enum Control {
  kNone,
  kPrint,
  kNoPrint,
  kPageWidth,
  kPageLength,
  kFileSystem,
  kRoot,
  kDisableWarning,
  kTo,
  kControlCount
};

struct ControlRow {
  const char* word;
  Control control;
};

// Searched in row order. ORDER CONTROL.
constexpr ControlRow ControlTable[] = {
    {"", kNone},
    {"PRINT", kPrint},
    {"PR", kPrint},
    {"NOPRINT", kNoPrint},
    {"NOPR", kNoPrint},
    {"PAGEWIDTH", kPageWidth},
    {"PW", kPageWidth},
    {"PAGELENGTH", kPageLength},
    {"PL", kPageLength},
    {"FILESYSTEM", kFileSystem},
    {"FS", kFileSystem},
    {"ROOT", kRoot},
    {"RO", kRoot},
    {"DISABLEWARNING", kDisableWarning},
    {"DW", kDisableWarning},
    {"TO", kTo},
};

struct DeviceRow {
  const char* typed;
  const char* system;
};

constexpr DeviceRow DeviceNameTable[] = {
    {":CI:", "CON"},
    {":CO:", "CON"},
    {":LP:", "PRN"},
    {":BB:", "NUL"},
};

constexpr uint32_t kHighestAddress = 0xFFFFF;
constexpr uint32_t kDefaultBlockSize = 0x10000;

struct ParseState {
  bool seen[kControlCount];  // a control was given already (once-only rule)
  bool first_control;        // no control word has been read yet
  bool defaults_pending;     // the next input file sets the default names
};
ParseState Parse = {{}, false, true};

// The radix a number's last character selects, or 0 when it is no suffix.
unsigned suffix_radix(char c) {
  switch (c) {
    case 'H': return 16;
    case 'D': return 10;
    case 'O':
    case 'Q': return 8;
    case 'B': return 2;
    default: return 0;
  }
}

std::string token_string() { return std::string(Scan.token.text, Scan.token.length); }

// The token as typed (its table entry), losing what the scanned name lost:
// one trailing ":" goes, and a device name keeps its mapped form. Where the
// two are the same name but for letter case, the typed one is returned.
std::string typed_token_string(uint32_t entry) {
  std::string typed = web_name_entry(entry);
  if (!typed.empty() && typed.back() == ':') typed.pop_back();
  return platform::equal_ignoring_case(Scan.token.text, Scan.token.length, typed.c_str()) ? typed : token_string();
}

void set_token(const std::string& text) {
  std::memcpy(Scan.token.text, text.c_str(), text.size() + 1);
  Scan.token.length = static_cast<unsigned>(text.size());
}

// Reports F201 at the scan position.
void require_token() {
  if (Scan.token.length == 0) command_error(201, Scan.pos());
}

void expect_open_paren() {
  if (Scan.terminator != '(') command_error(201, Scan.pos());
}

void expect_close_paren() {
  if (Scan.terminator != ')') command_error(201, Scan.pos());
}

// A name must be followed by a blank or the end of the line (any character
// whose code is at most that of the blank).
void expect_argument_end() {
  if (static_cast<unsigned char>(Scan.terminator) > ' ') command_error(201, Scan.pos());
}

// Scan.token's length says whether `text` is empty: it is the argument just read.
void map_device_name(std::string& text) {
  require_token();
  for (const DeviceRow& row : DeviceNameTable) {
    if (text == row.typed) {
      text = row.system;
      return;
    }
  }
  if (!text.empty() && text.back() == ':') text.pop_back();
}

void check_file_name() {
  std::string name = token_string();
  map_device_name(name);
  set_token(name);
  if (Scan.token.length == 0) command_error(208, Scan.pos());
}

// input_file = name    (device names mapped, one trailing ":" dropped)
void add_input_file_argument() {
  check_file_name();
  InputFile* record = new_input_record(token_string());
  if (!record) fatal_error(216);
  append_input_record(record);
  if (Parse.defaults_pending) {
    // The list has already counted this name: its entry is the one before.
    const FileName first{token_string(), typed_token_string(Scan.entry - 1)};
    Settings.output = first;
    set_default_extension(Settings.output, "WPO");
    Settings.listing = first;
    set_default_extension(Settings.listing, "WPL");
    Parse.defaults_pending = false;
  }
}

Control lookup_control() {
  for (const ControlRow& row : ControlTable)
    if (platform::equal_ignoring_case(Scan.token.text, Scan.token.length, row.word)) return row.control;
  command_error(204, Scan.pos());
}

// number_argument = "(" number ")"
uint32_t scan_number_argument(uint32_t lowest, uint32_t highest) {
  expect_open_paren();
  scan_token(Scan.token.text);
  uint32_t value = parse_number();
  if (value < lowest || value > highest) command_error(227, Scan.pos());
  expect_close_paren();
  return value;
}

// paren_file_name = "(" argument ")"
void scan_paren_file_name(std::string& destination) {
  expect_open_paren();
  scan_paren_argument(destination);
  map_device_name(destination);
  expect_close_paren();
}

// file_system = "(" start "-" end [ "," block_size ] ")"
void apply_file_system() {
  expect_open_paren();
  scan_token(Scan.token.text);
  uint32_t start = parse_number();
  if (start > kHighestAddress) command_error(227, Scan.pos());
  if (Scan.terminator != '-') command_error(227, Scan.pos());
  scan_token(Scan.token.text);
  uint32_t end = parse_number();
  if (end > kHighestAddress) command_error(227, Scan.pos());
  if (end < start) command_error(225, Scan.pos());
  uint32_t block_size = kDefaultBlockSize;
  if (Scan.terminator == ',') {
    scan_token(Scan.token.text);
    block_size = parse_number();
  }
  if (end - start + 1 < block_size) command_error(238, Scan.pos());
  expect_close_paren();
}

// disable_warning = "(" number { "," number } ")"
void apply_disable_warning() {
  expect_open_paren();
  do {
    scan_token(Scan.token.text);
    uint32_t number = parse_number();
    if (number == 0 || number > 99) command_error(227, Scan.pos());
  } while (Scan.terminator == ',');
  expect_close_paren();
}

// root = ( "ROOT" | "RO" ) path    (the path may stand in parentheses)
void apply_root() {
  // The path gets a table entry of its own, past the one of the control words.
  ++Scan.entry;
  scan_file_name(Scan.token.text);
  std::string scanned = token_string();
  std::string typed(web_name_entry(Scan.entry), Scan.token.length);
  if (!scanned.empty() && (scanned.back() == '\\' || scanned.back() == '/')) {
    scanned.pop_back();
    typed.pop_back();
  }
  Settings.root_text = scanned;
  Settings.root_dir = typed;
  Settings.listing = in_folder(typed, Settings.listing);
  Settings.output = in_folder(typed, Settings.output);
}

// to = "TO" name    (only as the first control)
void apply_to() {
  scan_file_name(Scan.token.text);
  if (Scan.token.length == 0) command_error(203, Scan.pos());
  check_file_name();
  const FileName name{token_string(), typed_token_string(Scan.entry)};
  // ".c" only where the name has no extension of its own.
  auto with_c = [](const std::string& n) { return n.find('.') != std::string::npos ? n : n + ".c"; };
  Settings.output = {with_c(name.shown), with_c(name.typed)};
  Settings.listing = name;
  set_default_extension(Settings.listing, "WPL");
  Settings.output_named = Settings.listing_named = true;
  expect_argument_end();
}

void apply_control(Control control) {
  if (control == kNone) return;
  // Checked before the argument is read, so POS stands behind the keyword.
  if (Parse.seen[control]) command_error(224, Scan.pos());
  Parse.seen[control] = true;
  switch (control) {
    case kPrint:
      if (Scan.terminator == '(') {
        scan_paren_file_name(Settings.listing.shown);
        Settings.listing.typed = Settings.listing.shown;  // typed as it is
        Settings.listing_named = true;
      }
      break;
    case kNoPrint:
      Settings.no_print = true;
      break;
    case kPageWidth:
      Settings.page_width = scan_number_argument(79, 132);
      break;
    case kPageLength:
      Settings.page_length = scan_number_argument(10, 65535);
      break;
    case kFileSystem:
      apply_file_system();
      break;
    case kRoot:
      apply_root();
      break;
    case kDisableWarning:
      apply_disable_warning();
      break;
    case kTo:
      apply_to();
      break;
    case kNone:
    case kControlCount:
      break;
  }
}

// file_list = input_file { "," input_file }
// The list ends at a line end or ";"; any other delimiter starts the controls.
bool parse_file_list() {
  for (;;) {
    scan_file_name(Scan.token.text);
    ++Scan.entry;
    add_input_file_argument();
    if (Scan.terminator == ',') continue;
    return Scan.terminator != '\n' && Scan.terminator != ';';
  }
}

// controls = { control_word [ argument ] }
void parse_controls() {
  for (bool& seen : Parse.seen) seen = false;
  Parse.first_control = true;
  scan_token(Scan.token.text);
  for (;;) {
    if (Scan.token.length == 0 && (Scan.terminator == '\n' || Scan.terminator == ';')) return;
    Control control = lookup_control();
    if (control == kTo && !Parse.first_control) command_error(201, Scan.pos());
    apply_control(control);
    Parse.first_control = false;
    if (Scan.terminator == '\n') return;
    scan_token(Scan.token.text);
  }
}

}  // namespace

// command = file_list [ controls ]
void parse_command() {
  Scan.entry = 0;
  if (parse_file_list()) parse_controls();
}

// number = "0X" hex_digits | digits [ "H" | "D" | "O" | "Q" | "B" ]
uint32_t parse_number() {
  const char* digits = Scan.token.text;
  size_t count = Scan.token.length;
  unsigned radix = 10;
  if (count > 2 && digits[0] == '0' && digits[1] == 'X') {
    radix = 16;
    digits += 2;
    count -= 2;
  } else if (count > 0) {
    unsigned suffix = suffix_radix(digits[count - 1]);
    if (suffix != 0) {
      radix = suffix;
      --count;
    }
  }
  if (count == 0) command_error(206, Scan.pos());
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = digits[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      command_error(206, Scan.pos());
    }
    if (digit >= radix) command_error(206, Scan.pos());
    value = value * radix + digit;
    if (value > 0xFFFFFFFFu) command_error(205, Scan.pos());
  }
  return static_cast<uint32_t>(value);
}

void reset_settings_for_test() {
  Settings = RunSettings{};
  Parse = ParseState{{}, false, true};
}
