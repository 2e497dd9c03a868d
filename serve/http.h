// The HTTP/1.1 that wpack-serve speaks: reading a request's head, and the
// pieces of an answer. No sockets here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace http {

/// A request head may hold this many bytes, request line and blank line
/// included; a larger one is refused (431) without reading the rest.
constexpr size_t kMaxHead = 8 << 10;

struct Request {
  std::string method;       // as sent ("GET")
  std::string target;       // as sent ("/css/a%20b.css?v=2")
  std::string path;         // percent-decoded, query and fragment dropped
  bool keep_alive = false;  // the connection stays open after the answer
  /// The host the request names: the absolute target's, else the Host
  /// header's value (blanks around it dropped); `has_host` false for none.
  std::string host;
  bool has_host = false;
  bool has_body = false;    // a body follows the head (never read)
};

enum class HeadState {
  Incomplete,  // no blank line yet: read on
  Complete,    // `request` holds it; `head_length` bytes of the buffer are its own
  Malformed,   // answer 400 and close
  TooLarge,    // answer 431 and close
};

/// Looks for a whole request head at the start of `buffer`.
HeadState parse_head(std::string_view buffer, Request* request, size_t* head_length);

/// Decodes %XX escapes; false for a "%" not followed by two hex digits.
bool percent_decode(std::string_view in, std::string* out);

/// The Content-Type for a web name, from its extension (any letter case).
const char* content_type(std::string_view name);

/// True when `host` (a Host header's value) names this computer's loopback
/// as 127.0.0.1, localhost or [::1] (any letter case), alone or with a
/// port. Only a page of this computer's own can name it so: a page of
/// another site that reaches a loopback server through its own name (DNS
/// rebinding) sends that name.
bool names_loopback(std::string_view host);

/// The reason phrase of a status this server sends.
const char* reason(int status);

/// A request target made safe for a log line: every byte outside the
/// printable ASCII range written as %XX.
std::string loggable(std::string_view target);

}  // namespace http
