#include "serve/http.h"

#include <cstring>

#include "platform/ascii.h"

namespace http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length goes along because a view into the buffer has no 0x00 at its end.
bool equal_ignoring_case(std::string_view a, const char* b) {
  return platform::equal_ignoring_case(a.data(), a.size(), b);
}

// Without the blanks and tabs around it.
std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// A header value holds this word, in a comma-separated list.
bool has_token(std::string_view value, const char* token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = trimmed(value.substr(0, comma));
    if (equal_ignoring_case(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's own terminator, so 0x00 has to be ruled out first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Where the head that begins at `*start` ends (the blank lines before it
// skipped, after a body some clients send a stray CRLF): the offset past its
// blank line, or npos when the buffer holds no blank line yet.
size_t head_end(std::string_view buffer, size_t* start) {
  *start = 0;
  while (*start < buffer.size() && (buffer[*start] == '\r' || buffer[*start] == '\n')) ++*start;
  for (size_t at = buffer.find('\n', *start); at != std::string_view::npos;
       at = buffer.find('\n', at + 1)) {
    if (at + 1 < buffer.size() && buffer[at + 1] == '\n') return at + 2;
    if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

// The first line of `head`, without its line end, taken off `head`.
std::string_view next_line(std::string_view& head) {
  size_t lf = head.find('\n');
  std::string_view line = head.substr(0, lf);
  head.remove_prefix(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The path of a target: an absolute target (a proxy's form) names this
// server, its host counts rather than the Host header's, and its path is
// the path.
bool read_target_path(std::string_view target, Request* request) {
  std::string_view path = target;
  if (path.size() > 7 && equal_ignoring_case(path.substr(0, 7), "http://")) {
    size_t slash = path.find('/', 7);
    request->host = std::string(path.substr(7, slash == std::string_view::npos ? slash : slash - 7));
    request->has_host = true;
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path[0] != '/') return false;
  return percent_decode(path, &request->path);
}

// request-line = method SP target SP "HTTP/1." digit
bool read_request_line(std::string_view line, Request* request) {
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (method.empty() || target.empty()) return false;
  for (char c : method) {
    if (!is_token_char(c)) return false;
  }
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  if (version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 || version[7] < '0' ||
      version[7] > '9') {
    return false;
  }
  request->method = std::string(method);
  request->target = std::string(target);
  request->keep_alive = version[7] != '0';
  return read_target_path(target, request);
}

// What the headers said about the connection, read one header at a time.
struct HeaderState {
  bool close = false;       // a Connection header holds "close"
  bool keep_alive = false;  // a Connection header holds "keep-alive"
  int hosts = 0;            // Host headers seen
};

// header = name ":" value
bool read_header(std::string_view line, HeaderState* seen, Request* request) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!is_token_char(c)) return false;
  }
  std::string_view value = line.substr(colon + 1);
  if (equal_ignoring_case(name, "Connection")) {
    seen->close = seen->close || has_token(value, "close");
    seen->keep_alive = seen->keep_alive || has_token(value, "keep-alive");
  } else if (equal_ignoring_case(name, "Host")) {
    // Two are a request no browser sends, and could name two hosts.
    if (++seen->hosts > 1) return false;
    if (request->target[0] == '/') {
      request->host = std::string(trimmed(value));
      request->has_host = true;
    }
  } else if (equal_ignoring_case(name, "Transfer-Encoding")) {
    request->has_body = true;
  } else if (equal_ignoring_case(name, "Content-Length")) {
    value = trimmed(value);
    if (value.empty()) return false;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      if (c != '0') request->has_body = true;
    }
  }
  return true;
}

// headers = { header CRLF } CRLF
bool read_headers(std::string_view head, Request* request) {
  HeaderState seen;
  for (std::string_view line = next_line(head); !line.empty(); line = next_line(head)) {
    if (!read_header(line, &seen, request)) return false;
  }
  // Any "close" wins: "keep-alive, close" ends the connection.
  if (seen.close) {
    request->keep_alive = false;
  } else if (seen.keep_alive) {
    request->keep_alive = true;
  }
  return true;
}

}  // namespace

// head = request-line CRLF headers   (a bare LF taken for CRLF)
HeadState parse_head(std::string_view buffer, Request* request, size_t* head_length) {
  size_t start = 0;
  size_t end = head_end(buffer, &start);
  if (end == std::string_view::npos || end > kMaxHead) {
    return buffer.size() >= kMaxHead ? HeadState::TooLarge : HeadState::Incomplete;
  }
  *head_length = end;
  *request = Request();
  std::string_view head = buffer.substr(start, end - start);
  if (!read_request_line(next_line(head), request) || !read_headers(head, request)) {
    return HeadState::Malformed;
  }
  return HeadState::Complete;
}

bool names_loopback(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "[::1]" || equal_ignoring_case(host, "localhost");
}

// Decodes in a single pass: "%2541" gives "%41", which is not decoded again. When it returns
// false, out keeps what was decoded before the bad escape.
bool percent_decode(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the input, so "%4" at its end fails. For "%2F" the digits are 2
    // and 15, giving 2 * 16 + 15 = 47, a slash.
    int high = i + 2 < in.size() ? hex_value(in[i + 1]) : -1;
    int low = high >= 0 ? hex_value(in[i + 2]) : -1;
    if (low < 0) return false;
    out->push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return true;
}

const char* content_type(std::string_view name) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"css", "text/css"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"gif", "image/gif"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"txt", "text/plain"},        {"xml", "text/xml"},
      {"wasm", "application/wasm"}, {"map", "application/json"},
  };
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // A dot counts only behind the last slash: "v1.2/readme" has no extension and gets the general
  // binary type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view extension = name.substr(dot + 1);
    for (const auto& t : kTypes) {
      if (equal_ignoring_case(extension, t.extension)) return t.type;
    }
  }
  return "application/octet-stream";
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string loggable(std::string_view target) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : target) {
    // As a signed char, a byte from 0x80 up would be negative and its shift would index outside
    // kDigits. Unsigned, 0xE9 becomes "%E9".
    unsigned char b = static_cast<unsigned char>(c);
    // The space is escaped too, so the result holds no blanks or line breaks. A percent sign
    // passes unchanged, so escapes the client sent look the same as those made here.
    if (b > 0x20 && b < 0x7f) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
  }
  return out;
}

}  // namespace http
