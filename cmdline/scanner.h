// The command scanner: cuts the command text into tokens for the grammar,
// echoes what it reads into InvocationEcho with normalised spacing, and copies
// every token as typed into the WebNameTable entry that Scan.entry names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The current token: its length, then its characters and a 0x00 byte.
/// Letters outside quotes are upper-cased (a-z only). A scanned token has at
/// most 255 characters; `length` is wider only so that a long parenthesised
/// argument keeps its true length.
struct TokenText {
  unsigned length;  // 0..255 for scanned tokens
  char text[256];   // the characters, then 0x00
};

/// Where the scanner stands and what it read last. One instance; a test
/// resets it with one assignment.
struct ScanState {
  TokenText token{};              // the current token
  char terminator = '\n';         // ended the last token or argument; '\n' when the line ended
  const char* position = nullptr; // next character to be read
  const char* start = nullptr;    // first character of the scanned text; POS = position - start
  bool file_name_mode = false;    // on only inside scan_file_name: selects the small delimiter set
  bool pending_blank = false;     // a blank goes before the next echoed token (after ")" or "}")
  uint32_t entry = 0;             // the WebNameTable entry each token is copied into as typed

  /// POS of a report made here: the characters read from the start.
  size_t pos() const { return static_cast<size_t>(position - start); }
};
extern ScanState Scan;

/// The invocation as understood: the program's path upper-cased, a blank, then
/// the normalised command. Always followed by a 0x00 byte that is not counted.
constexpr size_t kEchoCapacity = 200000;
constexpr size_t kEchoLimit = 199910;
extern char* InvocationEcho;  // kEchoCapacity bytes while it lives, else nullptr
extern size_t EchoLength;

/// Creates InvocationEcho (error 216 when that fails) and starts it with the
/// program's path and a blank.
void create_invocation_echo(const std::string& program_path);
/// Releases InvocationEcho once the listing has printed it.
void release_invocation_echo();

void set_scan_text(const char* first);
char skip_blanks();
bool is_delimiter(char c);
/// Reads one token into `destination` and the WebNameTable entry; echoes nothing.
void read_token_text(char* destination);
/// read_token_text, then the echo rules.
void scan_token(char* destination);
/// scan_token with the file-name delimiter set.
void scan_file_name(char* destination);
/// Reads a parenthesised argument (the "(" is already consumed) up to its
/// matching ")"; its length goes to Scan.token.length.
void scan_paren_argument(std::string& destination);
/// Appends an argument and its Scan.terminator to the echo.
void echo_append(const char* text, bool must_be_non_empty);
/// Error 216 when `length` exceeds kEchoLimit.
void check_echo_length(size_t length);

/// Reports command error `number` at `pos` (Scan.pos() where the fault lies)
/// with the last 70 characters of the echo, and ends the run with 3:
///   (line end)*** ERROR F<number>: <message>
///       POS: <pos, modulo 65536>
///       <the end of the echo>
[[noreturn]] void command_error(uint16_t number, size_t pos);

/// Used by tests: scanner state and echo back to program start, the echo
/// holding `echo_start` (no path), and the scan text set to `text`.
void reset_scanner_for_test(const char* text, const char* echo_start = "");
