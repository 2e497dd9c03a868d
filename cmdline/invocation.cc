#include "cmdline/invocation.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "cmdline/scanner.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "report/listing.h"

std::string CommandText;

namespace {

// A command file must translate to fewer characters than this.
constexpr size_t kCommandFileLimit = 200000;
constexpr char kCtrlZ = 0x1A;

// Ends the run with one of the command-file messages; they are no numbered
// errors and touch neither the listing nor the output.
[[noreturn]] void command_file_error(const std::string& message) {
  console_write(message);
  platform::end_process(3);
}

// The UTF-8 form of one code point (a surrogate or anything beyond U+10FFFF
// comes as U+FFFD).
void append_utf8(std::string& out, uint32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 text (after its byte order mark) as UTF-8. A surrogate without its
// partner, or an odd last byte, becomes U+FFFD: the name it is in is then
// simply not found.
std::string utf8_from_utf16(const std::string& bytes, size_t from, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    uint32_t a = static_cast<unsigned char>(bytes[i]);
    uint32_t b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t i = from;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    append_utf8(out, c);  // a lone surrogate turns into U+FFFD there
  }
  if (i < bytes.size()) append_utf8(out, 0xFFFD);
  return out;
}

// The text of a command file as UTF-8, whatever an editor saved it as: a
// UTF-8 byte order mark is dropped, and UTF-16 with its byte order mark (in
// either order: Notepad's "Unicode", what PowerShell 5.1's ">" writes) is
// turned into UTF-8. Anything else is taken byte for byte.
std::string utf8_text(std::string bytes) {
  auto starts = [&](const char* mark, size_t n) { return bytes.compare(0, n, mark, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return bytes.erase(0, 3);
  if (starts("\xFF\xFE", 2)) return utf8_from_utf16(bytes, 2, false);
  if (starts("\xFE\xFF", 2)) return utf8_from_utf16(bytes, 2, true);
  return bytes;
}

// The bytes of the file, at most `limit` of them (or to its end).
std::string read_bytes(platform::File& file, size_t limit) {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < limit) {
    size_t got = file.read(chunk, std::min(sizeof chunk, limit - bytes.size()));
    if (got == 0) break;
    bytes.append(chunk, got);
  }
  return bytes;
}

// Reads the file as text the way the command language expects it: in UTF-8
// (see utf8_text), then CR LF becomes LF and a Ctrl-Z ends the text. Stops
// once `limit` characters are in.
std::string read_translated(platform::File& file, size_t limit) {
  // Four bytes at most make one character of the text (a CR LF in UTF-16),
  // so this many always reach the limit when the file is longer.
  std::string bytes = utf8_text(read_bytes(file, 4 * limit + 4));
  std::string text;
  bool pending_cr = false;  // a CR whose follower is not read yet
  for (size_t i = 0; i < bytes.size() && text.size() < limit; ++i) {
    char c = bytes[i];
    if (pending_cr) {
      pending_cr = false;
      if (c == '\n') {
        text += '\n';
        continue;
      }
      text += '\r';
      if (text.size() >= limit) break;
    }
    if (c == kCtrlZ) break;
    if (c == '\r') {
      pending_cr = true;
    } else {
      text += c;
    }
  }
  if (pending_cr && text.size() < limit) text += '\r';
  return text;
}

// The position of the text's end: its first 0x00 byte, or its size.
size_t text_end(const std::string& text) {
  size_t end = text.find('\0');
  return end == std::string::npos ? text.size() : end;
}

// Blanks from `from` up to (not including) the next line feed or the end.
size_t blank_to_line_end(std::string& text, size_t from, size_t end) {
  while (from < end && text[from] != '\n') text[from++] = ' ';
  return from;
}

// Blanks a block comment whose "/*" stands at `from`; the search for "*/"
// begins behind the "*", so "/*/" opens a comment without closing it.
size_t blank_block_comment(std::string& text, size_t from, size_t end) {
  text[from] = text[from + 1] = ' ';
  size_t i = from + 2;
  while (i < end && !(text[i] == '*' && i + 1 < end && text[i + 1] == '/')) text[i++] = ' ';
  if (i >= end) return end;
  text[i] = text[i + 1] = ' ';
  return i + 2;
}

}  // namespace

void build_command_text(int argc, char** argv) {
  // The echo starts with the program's path, upper-cased there.
  create_invocation_echo(platform::own_executable_path());
  try {
    CommandText.clear();
    for (int i = 1; i < argc; ++i) {
      CommandText += argv[i];
      CommandText += ' ';
    }
  } catch (const std::bad_alloc&) {
    fatal_error(216);
  }
  if (!CommandText.empty()) console_write(CommandText);
  CommandText += '\n';
  join_continuations(argc, argv);
}

void release_command_text() {
  CommandText.clear();
  CommandText.shrink_to_fit();
}

void join_continuations(int argc, char** argv) {
  size_t p = CommandText.find_first_not_of(" \t");
  if (p == std::string::npos) p = CommandText.size();
  if (argc > 1 && argv[1][0] == '@') read_command_file(argv[1] + 1);
  // Each "&" asks for a line that replaces whatever stood behind it.
  for (; p < CommandText.size() && CommandText[p] != '\n' && CommandText[p] != '\0'; ++p) {
    if (CommandText[p] != '&') continue;
    CommandText[p] = ' ';
    console_write(">>");
    std::fflush(stdout);
    std::string line;
    if (!platform::read_console_line(&line)) continue;  // the text stays as it was
    CommandText.resize(p + 1);
    CommandText += line;
  }
  if (p >= CommandText.size() || CommandText[p] == '\0') {
    CommandText.resize(p);
    CommandText += '\n';
  }
  set_scan_text(CommandText.c_str());
}

void read_command_file(const std::string& path) {
  if (path.empty()) command_file_error("\n*** ERROR: MISSING ARGUMENT AFTER '@'\n");
  platform::File file = platform::open_for_reading(path);
  if (!file.is_open()) command_file_error("\n*** ERROR: COMMAND-FILE '" + path + "' NOT FOUND\n");
  CommandText = read_translated(file, kCommandFileLimit);
  if (CommandText.empty()) command_file_error("\n*** ERROR: COMMAND-FILE '" + path + "' EMPTY\n");
  if (CommandText.size() >= kCommandFileLimit)
    command_file_error("\n*** ERROR: COMMAND-FILE '" + path + "' TO LONG (LIMIT=" +
                       std::to_string(kCommandFileLimit) + " BYTES)");
  if (!file.close()) console_write("\n*** ERROR: COMMAND-FILE '" + path + "' READ ERROR\n");
  console_write(std::string_view(CommandText.c_str()));
  console_write("\n");
  strip_comments(CommandText);
  CommandText.resize(blank_separators(CommandText));
  CommandText += '\n';
  set_scan_text(CommandText.c_str());
}

void strip_comments(std::string& text) {
  size_t end = text_end(text);
  size_t i = 0;
  while (i < end) {
    char c = text[i];
    bool next_is = i + 1 < end;
    if (c == '\t') {
      text[i++] = ' ';
    } else if (c == ';' || (c == '/' && next_is && text[i + 1] == '/')) {
      i = blank_to_line_end(text, i, end);
    } else if (c == '/' && next_is && text[i + 1] == '*') {
      i = blank_block_comment(text, i, end);
    } else {
      ++i;
    }
  }
}

size_t blank_separators(std::string& text) {
  size_t end = text_end(text);
  for (size_t i = 0; i < end; ++i)
    if (text[i] == '&' || text[i] == '\n') text[i] = ' ';
  return end;
}
