#include "serve/server.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "serve/http.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWebNameLength = 29;  // the generator cuts web names here

int milliseconds_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Writes all of `data` before `deadline`; false when the peer stopped
// taking it, took nothing for `send_timeout_ms`, or the time is up.
bool send_all(net::Socket socket, std::string_view data, Clock::time_point deadline,
              int send_timeout_ms) {
  while (!data.empty()) {
    int left = milliseconds_left(deadline);
    if (left <= 0) return false;
    net::set_send_timeout(socket, std::min(left, send_timeout_ms));
    long sent = net::send_some(socket, data.data(), std::min<size_t>(data.size(), 256 << 10));
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  // The handlers' answers (the live page, the device's) keep to the limit
  // per send.
  net::set_send_timeout(socket, send_timeout_ms);
  return true;
}

constexpr char k503[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 38\r\nConnection: close\r\n\r\n"
    "503 Too many connections: try again.\r\n";
static_assert(sizeof "503 Too many connections: try again.\r\n" - 1 == 38, "Content-Length");

// How long a refused connection is read and dropped before it is closed,
// and how much of it.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr size_t kDrainBytes = 256 << 10;
// Refused connections waiting to be closed; beyond this they close at once.
constexpr size_t kMaxRefused = 256;

// Ends a connection whose peer may still be sending (a head too large, a
// body never read): the answer goes out first, then what the peer sent is
// read for a moment and dropped, so closing does not reset the connection
// before the peer has read the answer.
void close_gently(net::Socket socket) {
  net::shutdown_send(socket);
  char sink[16 << 10];
  size_t drained = 0;
  auto deadline = Clock::now() + kDrainTime;
  while (drained < kDrainBytes && net::wait(socket, false, milliseconds_left(deadline)) > 0) {
    long n = net::receive(socket, sink, sizeof sink);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

// A name the table answers, "/" as the device answers it.
bool in_table(const Site& site, const std::string& path) {
  if (path == "/") return site.find("index.html") || site.find("index.htm");
  return site.find(path.substr(1)) != nullptr;
}

}  // namespace

// Writes all of `data`; false when the peer stopped taking it.
bool send_all(net::Socket socket, std::string_view data) {
  while (!data.empty()) {
    long sent = net::send_some(socket, data.data(), std::min<size_t>(data.size(), 1 << 20));
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

/// What one request gets.
struct Answer {
  int status = 200;
  std::string method = "-";
  std::string logged_path = "-";
  std::string_view body;
  std::string own_body;             // the body when it is not a row's bytes
  const char* type = "text/plain; charset=utf-8";
  bool head_only = false;
  bool keep_alive = false;
  const char* log_note = "";
  std::shared_ptr<const Site> site;  // keeps `body` alive
};

namespace {

// Reads from `socket` until `buffer` holds a whole request head, or one
// that is malformed or too large; Incomplete when the peer ended, a time
// ran out or the server began to stop first. Between requests a client may
// keep the connection for the idle time; once a request has begun, its
// head must come whole within the request time.
http::HeadState read_head(net::Socket socket, const ServerOptions& options,
                          const std::atomic<bool>& stopping, std::string* buffer,
                          http::Request* request, size_t* head_length) {
  char chunk[http::kMaxHead];
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.request_timeout_ms);
  for (;;) {
    http::HeadState state = http::parse_head(*buffer, request, head_length);
    if (state != http::HeadState::Incomplete) return state;
    int timeout = buffer->empty() ? options.idle_timeout_ms : milliseconds_left(deadline);
    int ready = timeout > 0 ? net::wait(socket, false, timeout) : 0;
    if (ready <= 0 || stopping) return http::HeadState::Incomplete;
    // Never more than a head may hold: a larger one is refused unread.
    long n = net::receive(socket, chunk, http::kMaxHead - buffer->size());
    if (n <= 0) return http::HeadState::Incomplete;
    if (buffer->empty()) {
      deadline = Clock::now() + std::chrono::milliseconds(options.request_timeout_ms);
    }
    buffer->append(chunk, static_cast<size_t>(n));
  }
}

// The 403 of a request that reached the loopback naming another host: a
// page of another site that came to this computer's loopback through a
// name of its own (DNS rebinding) must not read the site.
void forbid_other_host(const http::Request& request, const std::string& bound_address,
                       Answer* reply) {
  reply->status = 403;
  reply->own_body = "403 Forbidden: this server on " + bound_address +
                    " answers only requests for 127.0.0.1, localhost or [::1], not for \"" +
                    http::loggable(request.host) +
                    "\" (wpack-serve --bind serves the site to the network).\n";
  reply->log_note = " (host not this computer's)";
  reply->keep_alive = false;
}

// The handler a request goes to instead of the table (the reserved names
// below /__wpack/, or the fallback for a name the table lacks), or nullptr.
const RequestHandler* handler_for(const http::Request& request, const Site* site,
                                  const ServerOptions& options) {
  if (options.reserved && request.path.compare(0, 9, "/__wpack/") == 0) return &options.reserved;
  if (options.fallback && site && !in_table(*site, request.path)) return &options.fallback;
  return nullptr;
}

// The answer from the table: the row the path names ("/" as index.html,
// else index.htm), or why there is none (`error`: why the file cannot be
// served).
void answer_from_table(const http::Request& request, const std::string& error,
                       const ServerOptions& options, Answer* reply) {
  if (request.method != "GET" && request.method != "HEAD") {
    reply->status = 405;
    reply->own_body = "405 Method Not Allowed\n";
    return;
  }
  if (!reply->site) {
    reply->status = 500;
    reply->own_body = "The file cannot be served: " + error + "\n";
    return;
  }
  std::string name = request.path.substr(1);
  const GeneratedRow* row = nullptr;
  if (name.empty()) {
    row = reply->site->find("index.html");
    if (!row) row = reply->site->find("index.htm");
    if (row) name = row->web_name;
  } else {
    row = reply->site->find(name);
  }
  if (row) {
    if (options.served) options.served(row->web_name);
    reply->body = row->body(reply->site->file.arrays);
    reply->type = http::content_type(name);
    return;
  }
  reply->status = 404;
  reply->own_body = "404 Not Found\n";
  if (name.size() > kWebNameLength && reply->site->find(name.substr(0, kWebNameLength))) {
    reply->log_note = " (web names are cut to 29 characters)";
    reply->own_body += "The device's web names are cut to 29 characters.\n";
  }
}

}  // namespace

Server::Server(SiteWatcher& site, ServerOptions options)
    : site_(site), options_(std::move(options)) {}

Server::~Server() {
  stop();
  if (listener_ != net::kNoSocket) net::close(listener_);
}

bool Server::open(std::string* error) {
  std::string why;
  if (!net::start(&why)) {
    *error = why;
    return false;
  }
  listener_ = net::listen_tcp(options_.address, options_.port, &bound_address_, &bound_port_, &why);
  if (listener_ == net::kNoSocket) {
    *error = options_.address + " port " + std::to_string(options_.port) + ": " + why;
    return false;
  }
  return true;
}

bool is_loopback_address(const std::string& numeric_address) {
  return numeric_address.compare(0, 4, "127.") == 0 || numeric_address == "[::1]";
}

bool Server::on_loopback() const { return is_loopback_address(bound_address_); }

void Server::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    running_ = true;
  }
  try {
    refuser_ = std::thread([this] { drain_refused(); });
  } catch (const std::exception&) {
    // No thread to spare even now: refused connections close at once.
  }
  while (!stopping_) {
    // A short wait, so that stop() is seen soon and finished connections
    // are joined.
    int ready = net::wait(listener_, false, 200);
    reap(false);
    if (ready <= 0) continue;
    std::string peer;
    bool exhausted = false;
    net::Socket socket = net::accept_connection(listener_, &peer, &exhausted);
    if (socket == net::kNoSocket) {
      // Out of descriptors: the listener stays ready and accepting again
      // at once fails again. A pause lets connections end meanwhile.
      if (exhausted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto count = per_peer_.find(peer);
    if (static_cast<int>(connections_.size()) >= options_.max_connections ||
        (count != per_peer_.end() && count->second >= options_.max_per_peer)) {
      refuse(socket);
      continue;
    }
    bool counted = false, added = false;
    try {
      ++per_peer_[peer];
      counted = true;
      connections_.emplace_back();
      added = true;
      Connection& connection = connections_.back();
      connection.socket = socket;
      connection.peer = peer;
      connection.thread = std::thread([this, &connection] {
        try {
          serve_connection(connection);
        } catch (const std::exception&) {
          // Out of memory for this one connection: it ends, the others not.
        }
        connection.done = true;
      });
    } catch (const std::exception&) {
      // No thread (a limit of the user or the container) or no memory for
      // one more connection: this one is refused, the server goes on.
      if (added) connections_.pop_back();
      if (counted && --per_peer_[peer] <= 0) per_peer_.erase(peer);
      refuse(socket);
    }
  }
  for (Connection& connection : connections_) net::shutdown_both(connection.socket);
  reap(true);
  if (refuser_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(refused_mutex_);
      refuser_ending_ = true;
    }
    refused_added_.notify_all();
    refuser_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  run_ended_.notify_all();
}

void Server::refuse(net::Socket socket) {
  // A new connection's send buffer is empty: the answer goes out at once.
  net::set_send_timeout(socket, 100);
  net::send_some(socket, k503, sizeof k503 - 1);
  net::shutdown_send(socket);
  {
    std::lock_guard<std::mutex> lock(refused_mutex_);
    if (refuser_.joinable() && refused_.size() < kMaxRefused) {
      try {
        refused_.push_back(Refused{socket, Clock::now() + kDrainTime});
        refused_added_.notify_one();
        return;
      } catch (const std::bad_alloc&) {
        // No memory to wait with it: it is closed at once.
      }
    }
  }
  net::close(socket);
}

// Reads what refused clients still send and drops it, so that closing does
// not reset a connection before its peer has read the 503; closes each once
// its peer has ended or its time is up.
void Server::drain_refused() {
  std::unique_lock<std::mutex> lock(refused_mutex_);
  char sink[16 << 10];
  for (;;) {
    refused_added_.wait(lock, [this] { return refuser_ending_ || !refused_.empty(); });
    if (refuser_ending_) break;
    Clock::time_point now = Clock::now();
    for (auto it = refused_.begin(); it != refused_.end();) {
      bool over = now >= it->until || it->drained >= kDrainBytes;
      while (!over && net::wait(it->socket, false, 0) > 0) {
        long n = net::receive(it->socket, sink, sizeof sink);
        if (n <= 0) over = true;
        else it->drained += static_cast<size_t>(n);
        if (it->drained >= kDrainBytes) over = true;
      }
      if (over) {
        net::close(it->socket);
        it = refused_.erase(it);
      } else {
        ++it;
      }
    }
    refused_added_.wait_for(lock, std::chrono::milliseconds(20),
                            [this] { return refuser_ending_; });
  }
  for (const Refused& r : refused_) net::close(r.socket);
  refused_.clear();
}

// Must not be called from run() or a connection's thread, callbacks included: run() would then
// wait for the caller and the caller for run().
void Server::stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  run_ended_.wait(lock, [this] { return !running_; });
}

void Server::reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || it->done) {
      it->thread.join();
      net::close(it->socket);
      auto count = per_peer_.find(it->peer);
      if (count != per_peer_.end() && --count->second <= 0) per_peer_.erase(count);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::log(const std::string& line) {
  if (options_.log) options_.log(line);
}

void Server::notice(const std::string& line) {
  if (options_.notice) options_.notice(line);
}

// connection = { request answer }: read, route, answer, until the peer or
// the answer ends it.
void Server::serve_connection(Connection& connection) {
  net::Socket socket = connection.socket;
  net::set_send_timeout(socket, options_.send_timeout_ms);
  std::string buffer;  // received and not yet answered
  for (;;) {
    http::Request request;
    size_t head_length = 0;
    http::HeadState state = read_head(socket, options_, stopping_, &buffer, &request, &head_length);
    if (state == http::HeadState::Incomplete) return;
    Answer reply;
    if (state != http::HeadState::Complete) {
      reply.status = state == http::HeadState::TooLarge ? 431 : 400;
      reply.own_body = std::to_string(reply.status) + " " + http::reason(reply.status) + "\n";
      answer(socket, reply);
      close_gently(socket);
      return;
    }
    std::string head = buffer.substr(0, head_length);
    buffer.erase(0, head_length);
    reply.method = http::loggable(request.method);
    reply.logged_path = http::loggable(request.target.substr(0, request.target.find_first_of("?#")));
    reply.keep_alive = request.keep_alive && !request.has_body;
    reply.head_only = request.method == "HEAD";
    if (on_loopback() && request.has_host && !http::names_loopback(request.host)) {
      forbid_other_host(request, bound_address_, &reply);
      answer(socket, reply);
      close_gently(socket);
      return;
    }
    std::string error;
    reply.site = current_site(&error);
    if (const RequestHandler* handler = handler_for(request, reply.site.get(), options_)) {
      HandledAnswer handled = (*handler)(HandedRequest{request, head, buffer, socket});
      log(std::to_string(handled.status) + " " + reply.method + " " + reply.logged_path + " " +
          std::to_string(handled.bytes) + handled.note);
      if (!handled.keep_alive) {
        close_gently(socket);
        return;
      }
      continue;
    }
    answer_from_table(request, error, options_, &reply);
    bool more = answer(socket, reply);
    if (request.has_body) {
      close_gently(socket);
      return;
    }
    if (!more || !reply.keep_alive) {
      net::shutdown_send(socket);
      return;
    }
  }
}

std::shared_ptr<const Site> Server::current_site(std::string* error) {
  bool reloaded = false;
  std::shared_ptr<const Site> site = site_.current(error, &reloaded);
  if (reloaded) {
    notice(site ? "read again: " + std::to_string(site->file.rows.size()) + " files (" +
                      std::to_string(site->total_bytes) + " bytes)"
                : *error);
  }
  return site;
}

bool Server::answer(net::Socket socket, const Answer& reply) {
  std::string_view body = reply.status == 200 ? reply.body : std::string_view(reply.own_body);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + http::reason(reply.status) +
                     "\r\nContent-Type: " + reply.type +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nCache-Control: no-cache\r\n";
  if (reply.status == 405) head += "Allow: GET, HEAD\r\n";
  head += reply.keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  size_t sent_body = reply.head_only ? 0 : body.size();
  log(std::to_string(reply.status) + " " + reply.method + " " + reply.logged_path + " " +
      std::to_string(sent_body) + reply.log_note);
  // Per send and for the whole answer: a client that takes a little now and
  // then keeps its connection no longer than the rate allows.
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.send_timeout_ms) +
                  std::chrono::milliseconds(static_cast<int64_t>(sent_body) * 1000 /
                                            std::max(1, options_.min_bytes_per_second));
  // A small body goes out with its head in one write.
  if (sent_body <= (256u << 10)) {
    head.append(body.data(), sent_body);
    return send_all(socket, head, deadline, options_.send_timeout_ms);
  }
  return send_all(socket, head, deadline, options_.send_timeout_ms) &&
         send_all(socket, body.substr(0, sent_body), deadline, options_.send_timeout_ms);
}
