/*
 * Passes one client request to the configured device and relays the answer. Proxy::forward checks
 * the client's head, writes a new one without the headers of that connection, and sends it over a
 * fresh device connection; the request body follows, then the device's head is read and its body
 * streamed back. Until the device's final head has been accepted, a failure turns into an answer
 * of the proxy's own through send_own. After that the client has begun to receive the device's
 * answer, so a failure can only end the connection.
 */
#include "serve/proxy.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "serve/http.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tested before each read, so the buffer can pass it by one chunk of 16 KiB at most.
constexpr size_t kMaxAnswerHead = 64 << 10;

struct Header {
  std::string name;
  std::string value;  // without the blanks around it
};

bool same_name(const std::string& a, const char* b) {
  return platform::equal_ignoring_case(a.data(), a.size(), b);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// The lines of a head after its first; false for a line that is no header
// or that holds a CR or NUL, which a peer could take for the end of a line.
bool read_headers(std::string_view head, std::string* first, std::vector<Header>* headers) {
  bool is_first = true;
  while (!head.empty()) {
    size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    // A last line without a line feed is taken as well, and the loop then ends.
    head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The length 2 is given because the literal holds a NUL, at which a plain C string would stop.
    // One CR before the line feed is already removed, so a CR found here is a stray one.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return false;
    if (is_first) {
      // Blank lines before a request are allowed.
      if (line.empty()) continue;
      *first = std::string(line);
      is_first = false;
      continue;
    }
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    headers->push_back({std::string(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
  }
  // False also for a head that is empty or holds nothing but blank lines.
  return !is_first;
}

// The headers that belong to one connection, not to the message: never
// passed on, nor those the Connection header names.
bool is_hop_by_hop(const std::string& name, const std::vector<Header>& headers) {
  // Fixed names first; the Connection header of the same message can add more, so callers pass
  // that message's whole list.
  static const char* const kNames[] = {"Connection", "Keep-Alive", "Proxy-Connection",
                                       "Proxy-Authenticate", "Proxy-Authorization", "TE",
                                       "Trailer", "Transfer-Encoding", "Upgrade"};
  for (const char* hop : kNames) {
    if (same_name(name, hop)) return true;
  }
  for (const Header& h : headers) {
    if (!same_name(h.name, "Connection")) continue;
    std::string_view list = h.value;
    // With "Connection: close, X-Drop" the items are "close" and "X-Drop", so a header X-Drop
    // counts as hop-by-hop for this message.
    while (!list.empty()) {
      size_t comma = list.find(',');
      if (same_name(name, trimmed(list.substr(0, comma)).c_str())) return true;
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
  }
  return false;
}

// Gives the first match, so a caller that cares about repeats must look for them itself. The
// pointer goes into the vector and holds until that is changed.
const Header* find_header(const std::vector<Header>& headers, const char* name) {
  for (const Header& h : headers) {
    if (same_name(h.name, name)) return &h;
  }
  return nullptr;
}

bool parse_length(const std::string& text, uint64_t* length) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
  // Signs, blanks and an empty text are refused.
  if (text.empty() || text.size() > 18) return false;
  *length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *length = *length * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

int left_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already passed gives 0 rather than a negative wait.
  return static_cast<int>(std::max<long long>(0, left));
}

// Reads what comes within `timeout_ms`: the count, 0 at the peer's end, -1
// on an error, -2 when the time ran out.
long receive_within(net::Socket socket, char* buffer, size_t n, int timeout_ms) {
  int ready = net::wait(socket, false, timeout_ms);
  if (ready == 0) return -2;
  if (ready < 0) return -1;
  return net::receive(socket, buffer, n);
}

// Closes the device's connection when the forwarding ends, however it ends.
struct DeviceConnection {
  net::Socket socket = net::kNoSocket;
  // forward returns from many places; the destructor closes the socket on each of them.
  ~DeviceConnection() {
    if (socket != net::kNoSocket) net::close(socket);
  }
};

// Answers in the proxy's own name. It announces the close of the connection because it can be
// called with part of the request's body still unread, and those bytes must not be taken for a new
// request.
HandledAnswer send_own(const HandedRequest& handed, int status, const std::string& text) {
  std::string body = std::to_string(status) + " " + http::reason(status) + "\n" + text;
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + http::reason(status) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  // A HEAD answer keeps the Content-Length a GET would have had but carries no body, so it is
  // logged with 0 bytes.
  if (handed.request.method != "HEAD") answer += body;
  send_all(handed.socket, answer);
  HandledAnswer handled;
  handled.status = status;
  handled.bytes = handed.request.method == "HEAD" ? 0 : body.size();
  handled.note = " (device)";
  return handled;
}

}  // namespace

bool parse_device_url(const std::string& url, Device* device, std::string* error) {
  *device = Device();
  const std::string scheme = "http://";
  if (url.size() < scheme.size() ||
      !platform::equal_ignoring_case(url.data(), scheme.size(), scheme.c_str())) {
    *error = "--proxy takes the device's http:// address (http://HOST[:PORT]), not " + url;
    return false;
  }
  std::string authority = url.substr(scheme.size());
  // One closing slash is dropped; whatever path remains is caught by the character test below.
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  std::string host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    // An emptied host is the mark for a malformed address throughout this parse; the test near the
    // end turns it into the error.
    if (close == std::string::npos) host.clear();
    else {
      // In [fe80::1]:9000 the bracket closes at index 8, so the host is the 7 characters from 1,
      // index 9 must be the colon, and the port starts at 10.
      host = authority.substr(1, close - 1);
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') host.clear();
        port = authority.substr(close + 2);
        if (port.empty()) host.clear();
      }
    }
  } else if (authority.find(':') != std::string::npos) {
    // Splits at the first colon, so an IPv6 address without brackets is refused: fe80::1 would
    // give the port ":1", which is no number.
    host = authority.substr(0, authority.find(':'));
    port = authority.substr(authority.find(':') + 1);
    if (port.empty()) host.clear();
  }
  uint64_t number = 80;
  // The number stays 80 when no port is given. Ports 0 and 70000 both parse but fall outside 1 to
  // 65535.
  bool bad_port = !port.empty() && (!parse_length(port, &number) || number == 0 || number > 65535);
  if (host.empty() || bad_port || host.find_first_of("/?#@ \\") != std::string::npos) {
    *error = "--proxy takes the device's address as http://HOST[:PORT], not " + url;
    return false;
  }
  device->host = host;
  device->port = static_cast<uint16_t>(number);
  // Kept as written, brackets and port included, since it goes into the Host header.
  device->authority = authority;
  device->url = scheme + authority;
  return true;
}

Proxy::Proxy(Device device, ProxyLimits limits, std::function<void(const std::string&)> notice)
    : device_(std::move(device)), limits_(limits), notice_(std::move(notice)) {}

HandledAnswer Proxy::forward(const HandedRequest& handed) const {
  const http::Request& request = handed.request;
  // What a device's pages and programs send; nothing that tunnels or
  // echoes a request back.
  static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
  // Compared with exact case. CONNECT and TRACE, among others, end here with 405 before a
  // connection to the device is opened.
  if (std::none_of(std::begin(kMethods), std::end(kMethods),
                   [&](const char* m) { return request.method == m; })) {
    return send_own(handed, 405, "");
  }
  std::string request_line;
  std::vector<Header> headers;
  if (!read_headers(handed.head, &request_line, &headers)) return send_own(handed, 400, "");
  uint64_t body_length = 0;
  const Header* length = find_header(headers, "Content-Length");
  // Tested ahead of the length, so a request with both headers gets 411 too.
  if (find_header(headers, "Transfer-Encoding")) {
    return send_own(handed, 411, "A body sent to the device needs a Content-Length.\n");
  }
  if (length && !parse_length(length->value, &body_length)) return send_own(handed, 400, "");
  // Two lengths that differ would let the device read a body other than
  // the one forwarded.
  for (const Header& h : headers) {
    // length cannot be null here: a header of this name means find_header found one. The values
    // are compared as text, so 5 and 05 count as different.
    if (same_name(h.name, "Content-Length") && h.value != length->value) return send_own(handed, 400, "");
  }

  // Only the path and query go on: whatever host an absolute target names,
  // the device given is the one asked.
  std::string target = request.target;
  if (target.size() > 7 && platform::equal_ignoring_case(target.data(), 7, "http://")) {
    size_t slash = target.find('/', 7);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  // A fragment is cut off; without a # the npos count keeps the whole target.
  target = target.substr(0, target.find('#'));
  std::string head = request.method + " " + target + " HTTP/1.1\r\nHost: " + device_.authority + "\r\n";
  bool expect_continue = false;
  for (const Header& h : headers) {
    // Expect is settled here instead of being passed on: the client is told to continue once the
    // device has taken the head, and the device gets the body without being asked.
    if (same_name(h.name, "Expect")) {
      expect_continue = true;
      continue;
    }
    // Host and Content-Length are written anew, so the client's copies, repeated ones too, must
    // not go along.
    if (same_name(h.name, "Host") || same_name(h.name, "Content-Length") || is_hop_by_hop(h.name, headers)) {
      continue;
    }
    head += h.name + ": " + h.value + "\r\n";
  }
  if (length) head += "Content-Length: " + std::to_string(body_length) + "\r\n";
  // Asks the device to close after its answer, which marks the end of a body that has no length.
  head += "Connection: close\r\n\r\n";

  // Usable only while nothing of the device's answer has gone to the client, as it sends a
  // complete 502. The notice function may be empty.
  auto fail = [&](const std::string& why) {
    if (notice_) notice_("the device at " + device_.url + " did not answer " + request.method + " " + target + ": " + why);
    return send_own(handed, 502, "The device at " + device_.url + " did not answer: " + why + "\n");
  };
  DeviceConnection device;
  std::string why;
  device.socket = net::connect_within(device_.host, device_.port, limits_.connect_ms, &why);
  if (device.socket == net::kNoSocket) return fail(why);
  net::set_send_timeout(device.socket, limits_.idle_ms);
  if (!send_all(device.socket, head)) return fail("the connection broke");

  // The body, as the client sends it.
  if (expect_continue && body_length > 0 && !send_all(handed.socket, "HTTP/1.1 100 Continue\r\n\r\n")) {
    return send_own(handed, 400, "");
  }
  // Bytes the server has already read behind the head. Only the body's share is taken out; what
  // follows it belongs to the client's next request and must stay.
  std::string& pending = handed.pending;
  char chunk[16 << 10];
  for (uint64_t left = body_length; left > 0;) {
    if (pending.empty()) {
      // Asks for no more than the body still lacks, so the start of a following request is left in
      // the socket.
      long n = receive_within(handed.socket, chunk, std::min<uint64_t>(left, sizeof chunk), limits_.idle_ms);
      // The client is at fault here, not the device: 408 when it fell silent, 400 when it closed
      // or broke off.
      if (n <= 0) return send_own(handed, n == -2 ? 408 : 400, "");
      pending.append(chunk, static_cast<size_t>(n));
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(left, pending.size()));
    if (!send_all(device.socket, std::string_view(pending).substr(0, take))) {
      pending.erase(0, take);
      return fail("the connection broke while the body was sent");
    }
    pending.erase(0, take);
    left -= take;
  }

  // The answer's head, interim answers (100 Continue) skipped.
  std::string answer;
  size_t head_end = 0;
  int status = 0;
  std::string status_line;
  std::vector<Header> answer_headers;
  // One deadline for the whole head, interim answers included, so a device that sends a byte now
  // and then cannot stretch it. It starts after the body has gone out.
  auto deadline = Clock::now() + std::chrono::milliseconds(limits_.answer_ms);
  for (;;) {
    // Accepts a blank line in either form, and the earlier one ends the head. In "HTTP/1.1 200 OK"
    // with nothing after it but the blank line, the match is at 15 and end becomes 19, just past
    // it.
    size_t end = answer.find("\r\n\r\n");
    size_t bare = answer.find("\n\n");
    if (end != std::string::npos) end += 4;
    if (bare != std::string::npos && (end == std::string::npos || bare + 2 < end)) end = bare + 2;
    if (end == std::string::npos) {
      if (answer.size() > kMaxAnswerHead) return fail("its answer's head is larger than 64 KiB");
      long n = receive_within(device.socket, chunk, sizeof chunk, left_ms(deadline));
      if (n == -2) {
        return fail("no answer within " + std::to_string((limits_.answer_ms + 999) / 1000) + " s");
      }
      if (n <= 0) return fail(answer.empty() ? "it closed the connection without an answer" : "the answer broke off");
      answer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    // read_headers appends, so the headers of a skipped interim answer would otherwise mix with
    // these.
    answer_headers.clear();
    if (!read_headers(std::string_view(answer).substr(0, end), &status_line, &answer_headers) ||
        status_line.size() < 12 || status_line.compare(0, 7, "HTTP/1.") != 0 || status_line[8] != ' ') {
      return fail("its answer is not HTTP/1.x");
    }
    status = 0;
    // In "HTTP/1.1 200" index 8 is the blank and 9 to 11 are the status; the size test above makes
    // these reads valid.
    for (size_t i = 9; i < 12; ++i) {
      if (status_line[i] < '0' || status_line[i] > '9') return fail("its answer is not HTTP/1.x");
      status = status * 10 + (status_line[i] - '0');
    }
    if (status >= 100 && status < 200) {
      // The final answer may already lie behind the interim one in the same buffer, so the search
      // runs again before more is read.
      answer.erase(0, end);
      continue;
    }
    head_end = end;
    break;
  }
  // What is left came in with the head and is the beginning of the body.
  answer.erase(0, head_end);

  // How the body ends: no body, its length, or the device's end of sending
  // (chunks passed on as they are, or a body that runs to the close).
  uint64_t answer_length = 0;
  bool no_body = request.method == "HEAD" || status == 204 || status == 304;
  const Header* answer_chunked = find_header(answer_headers, "Transfer-Encoding");
  // Transfer-Encoding takes precedence, and a length beside it is not even parsed.
  const Header* answer_size = answer_chunked ? nullptr : find_header(answer_headers, "Content-Length");
  if (answer_size && !parse_length(answer_size->value, &answer_length)) {
    return fail("its answer has a Content-Length that is not a number");
  }
  bool to_the_end = !no_body && !answer_size;
  HandledAnswer handled;
  handled.status = status;
  handled.note = " (device)";
  // The chunks are not parsed, so their last one goes unnoticed; closing the client's connection
  // is what ends such an answer here.
  handled.keep_alive = request.keep_alive && !to_the_end;

  std::string out = status_line + "\r\n";
  for (const Header& h : answer_headers) {
    // With chunks, a length too would be a second account of the body.
    if (answer_chunked && same_name(h.name, "Content-Length")) continue;
    if (!is_hop_by_hop(h.name, answer_headers)) out += h.name + ": " + h.value + "\r\n";
  }
  // is_hop_by_hop has just dropped this header, but the chunks go on undecoded, so the client
  // still needs it.
  if (answer_chunked && !no_body) out += "Transfer-Encoding: " + answer_chunked->value + "\r\n";
  out += handled.keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (no_body) {
    send_all(handed.socket, out);
    return handled;
  }
  // The largest value stands for "until the device closes"; the loop then ends on a read, not on
  // the count.
  uint64_t left = to_the_end ? UINT64_MAX : answer_length;
  // With a known length, bytes the device sends beyond it are not passed on.
  size_t take = static_cast<size_t>(std::min<uint64_t>(left, answer.size()));
  out.append(answer, 0, take);
  handled.bytes = take;
  left -= take;
  if (!send_all(handed.socket, out)) {
    handled.keep_alive = false;
    return handled;
  }
  while (left > 0) {
    long n = receive_within(device.socket, chunk, std::min<uint64_t>(left, sizeof chunk), limits_.idle_ms);
    if (n <= 0) {
      // A body cut short cannot be told apart from a whole one by a client
      // that reads to the close; one with a length sees it short.
      if (!to_the_end) handled.keep_alive = false;
      break;
    }
    if (!send_all(handed.socket, std::string_view(chunk, static_cast<size_t>(n)))) {
      handled.keep_alive = false;
      break;
    }
    // Counts body bytes as they were relayed, the chunk framing of a chunked answer included.
    handled.bytes += static_cast<uint64_t>(n);
    left -= static_cast<uint64_t>(n);
  }
  return handled;
}
