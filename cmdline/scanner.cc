#include "cmdline/scanner.h"

#include <cstring>
#include <new>

#include "platform/ascii.h"
#include "report/diagnostics.h"
#include "run/inputs.h"

ScanState Scan;
char* InvocationEcho = nullptr;
size_t EchoLength = 0;

namespace {

constexpr char kCtrlZ = 0x1A;

// File names may hold "-", "+", "=", "!", "$", "%", "&" and the like, so they
// are read with this small set.
constexpr char kFileNameDelimiters[] = {' ', ';', ',', '(', ')', '[', ']', '{', '}',
                                        '\n', '\r', 0x7F, kCtrlZ};
// Keywords and numbers: the small set and eleven more.
constexpr char kTokenDelimiters[] = {' ', ';', ',', '(', ')', '[', ']', '{', '}', '\n', '\r', 0x7F,
                                     kCtrlZ, '=', '#', '!', '$', '~', '`', '+', '-', '&', '|', '%'};
static_assert(sizeof kFileNameDelimiters == 13, "the file-name set has 13 characters");
static_assert(sizeof kTokenDelimiters == 24, "the token set has 24 characters");

bool in_set(const char* set, size_t size, char c) { return std::memchr(set, c, size) != nullptr; }

// Every byte of the echo goes through here, so the bound is checked before a
// byte is stored and the buffer always holds a string.
void echo_put(const char* text, size_t length) {
  check_echo_length(EchoLength + length);
  std::memcpy(InvocationEcho + EchoLength, text, length);
  EchoLength += length;
  InvocationEcho[EchoLength] = '\0';
}

void echo_char(char c) { echo_put(&c, 1); }

// The echo of a Scan.terminator; a newline ends the echo's string with a counted
// 0x00 byte.
void echo_terminator(char c) { echo_char(c == '\n' ? '\0' : c); }

}  // namespace

void create_invocation_echo(const std::string& program_path) {
  release_invocation_echo();
  InvocationEcho = new (std::nothrow) char[kEchoCapacity]();
  if (!InvocationEcho) fatal_error(216);
  EchoLength = 0;
  std::string start = platform::to_upper(program_path) + ' ';
  echo_put(start.data(), start.size());
}

void release_invocation_echo() {
  delete[] InvocationEcho;
  InvocationEcho = nullptr;
  EchoLength = 0;
}

void set_scan_text(const char* first) {
  Scan.start = first;
  Scan.position = first;
}

char skip_blanks() {
  while (*Scan.position == ' ' || *Scan.position == '\t') ++Scan.position;
  return *Scan.position;
}

bool is_delimiter(char c) {
  if (Scan.file_name_mode) return in_set(kFileNameDelimiters, sizeof kFileNameDelimiters, c);
  return in_set(kTokenDelimiters, sizeof kTokenDelimiters, c);
}

namespace {

// The token being read: where its characters go, and the quote that is open.
struct TokenReader {
  char* destination;  // upper-cased outside quotes
  char* entry;        // the WebNameTable entry: the characters as typed
  char quote;         // the quote character that is open, or 0

  void store(char typed, char stored) {
    entry[Scan.token.length] = typed;
    destination[Scan.token.length++] = stored;
  }

  // Inside a quote every character but a line end is part of the token.
  // Returns true when the token has ended.
  bool take_quoted(char c) {
    if (c == '\n') {
      --Scan.position;  // the line end stays unread
      Scan.terminator = '\n';
      return true;
    }
    if (c == quote) {
      if (*Scan.position != quote) {
        quote = 0;
        return false;
      }
      ++Scan.position;  // a doubled quote stands for one
    }
    store(c, c);
    return false;
  }

  // Outside a quote a delimiter ends the token; blanks before a delimiter
  // give way to it. Returns true when the token has ended.
  bool take_plain(char c) {
    if (c == '\'' || c == '"') {
      quote = c;
      return false;
    }
    if (!is_delimiter(c)) {
      store(c, platform::to_upper(c));
      return false;
    }
    Scan.terminator = c;
    if (c == ' ' && is_delimiter(skip_blanks())) Scan.terminator = *Scan.position++;
    return true;
  }
};

}  // namespace

void read_token_text(char* destination) {
  Scan.token.length = 0;
  skip_blanks();
  if (*Scan.position == '\0') {
    // Asked again after the line end was consumed: an empty token, and the
    // table entry keeps what it holds.
    Scan.terminator = '\n';
    destination[0] = '\0';
    return;
  }
  TokenReader reader{destination, web_name_entry(Scan.entry), 0};
  bool ended = false;
  while (!ended && Scan.token.length < 255) {
    char c = *Scan.position++;
    if (c == '\r') c = '\n';
    if (c == '\0') {
      // Never met in a well-formed text (its line feed comes first), but the
      // end of the buffer must never be passed.
      --Scan.position;
      Scan.terminator = '\n';
      break;
    }
    ended = reader.quote ? reader.take_quoted(c) : reader.take_plain(c);
  }
  // The 255-character cut: the next character begins the next token, and an
  // open quote is forgotten.
  if (!ended && Scan.token.length == 255) Scan.terminator = ' ';
  destination[Scan.token.length] = '\0';
  reader.entry[Scan.token.length] = '\0';
}

void scan_token(char* destination) {
  read_token_text(destination);
  if (Scan.terminator == kCtrlZ) Scan.terminator = '\n';
  if (Scan.token.length == 0 && Scan.terminator == '\n') return;
  if (Scan.pending_blank && Scan.token.length != 0) echo_char(' ');
  Scan.pending_blank = false;
  echo_put(destination, Scan.token.length);
  switch (Scan.terminator) {
    case '(':
    case '{':
      echo_char(' ');
      echo_char(Scan.terminator);
      break;
    case '!':
    case '~':
      echo_char(' ');
      echo_char(Scan.terminator);
      echo_char(' ');
      break;
    case ',':
      echo_put(", ", 2);
      break;
    case ')':
    case '}':
      echo_char(Scan.terminator);
      Scan.pending_blank = true;
      break;
    default:
      echo_terminator(Scan.terminator);
      break;
  }
}

void scan_file_name(char* destination) {
  Scan.file_name_mode = true;
  scan_token(destination);
  destination[Scan.token.length] = '\0';
  Scan.file_name_mode = false;
}

// paren_argument = [ quoted_file_name | { char | "(" paren_argument ")" } ] ")"
void scan_paren_argument(std::string& destination) {
  Scan.token.length = 0;
  if (skip_blanks() == '"') {
    char name[256];
    scan_file_name(name);
    destination.assign(name, Scan.token.length);
    return;
  }
  destination.clear();
  unsigned depth = 1;
  for (;;) {
    char c = *Scan.position;
    if (c == '\0' || c == '\n') {
      Scan.terminator = '\n';
      break;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      ++Scan.position;
      Scan.terminator = ')';
      break;
    }
    destination += c;
    ++Scan.position;
  }
  while (!destination.empty() && destination.back() == ' ') destination.pop_back();
  // An argument longer than 255 characters is kept whole, with its true length.
  Scan.token.length = static_cast<unsigned>(destination.size());
  echo_append(destination.c_str(), true);
}

void echo_append(const char* text, bool must_be_non_empty) {
  if (Scan.token.length == 0 && Scan.terminator == '\n') return;
  if (must_be_non_empty && Scan.token.length == 0) command_error(201, Scan.pos());
  echo_put(text, Scan.token.length);
  echo_terminator(Scan.terminator);
  if (Scan.terminator == ')') echo_char(' ');
}

// Reports:  *** ERROR F216: INSUFFICIENT MEMORY
void check_echo_length(size_t length) {
  if (length > kEchoLimit) fatal_error(216);
}

void command_error(uint16_t number, size_t pos) {
  ErrorContext context;
  context.position = pos;
  if (InvocationEcho) context.echo = InvocationEcho;
  fatal_error(number, context);
}

void reset_scanner_for_test(const char* text, const char* echo_start) {
  if (!InvocationEcho) InvocationEcho = new char[kEchoCapacity];
  std::memset(InvocationEcho, 0, kEchoCapacity);
  EchoLength = std::strlen(echo_start);
  std::memcpy(InvocationEcho, echo_start, EchoLength);
  Scan = ScanState{};
  set_scan_text(text);
}
