#include "serve/server.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "serve/http.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWebNameLength = 29;  // the generator cuts web names here

int milliseconds_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Ends a connection whose peer may still be sending (a head too large, a
// body never read): the answer goes out first, then what the peer sent is
// read for a moment and dropped, so closing does not reset the connection
// before the peer has read the answer.
void close_gently(net::Socket socket) {
  net::shutdown_send(socket);
  char sink[16 << 10];
  size_t drained = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(500);
  while (drained < (256u << 10) && net::wait(socket, false, milliseconds_left(deadline)) > 0) {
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

void Server::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    running_ = true;
  }
  while (!stopping_) {
    // A short wait, so that stop() is seen soon and finished connections
    // are joined.
    int ready = net::wait(listener_, false, 200);
    reap(false);
    if (ready <= 0) continue;
    net::Socket socket = net::accept_connection(listener_);
    if (socket == net::kNoSocket) continue;
    if (static_cast<int>(connections_.size()) >= options_.max_connections) {
      send_all(socket,
               "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      close_gently(socket);
      net::close(socket);
      continue;
    }
    net::set_send_timeout(socket, options_.send_timeout_ms);
    connections_.emplace_back();
    Connection& connection = connections_.back();
    connection.socket = socket;
    connection.thread = std::thread([this, &connection] {
      serve_connection(connection);
      connection.done = true;
    });
  }
  for (Connection& connection : connections_) net::shutdown_both(connection.socket);
  reap(true);
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  run_ended_.notify_all();
}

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
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::log(const std::string& line) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (options_.log) options_.log(line);
}

void Server::notice(const std::string& line) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (options_.notice) options_.notice(line);
}

void Server::serve_connection(Connection& connection) {
  net::Socket socket = connection.socket;
  std::string buffer;  // received and not yet answered
  char chunk[http::kMaxHead];
  for (;;) {
    http::Request request;
    size_t head_length = 0;
    http::HeadState state = http::HeadState::Incomplete;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.request_timeout_ms);
    for (;;) {
      state = http::parse_head(buffer, &request, &head_length);
      if (state != http::HeadState::Incomplete) break;
      // Between requests a client may keep the connection for a while; once
      // a request has begun, its head must come whole within the limit.
      int timeout = buffer.empty() ? options_.idle_timeout_ms : milliseconds_left(deadline);
      int ready = timeout > 0 ? net::wait(socket, false, timeout) : 0;
      if (ready <= 0 || stopping_) return;
      // Never more than a head may hold: a larger one is refused unread.
      long n = net::receive(socket, chunk, http::kMaxHead - buffer.size());
      if (n <= 0) return;
      if (buffer.empty()) {
        deadline = Clock::now() + std::chrono::milliseconds(options_.request_timeout_ms);
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }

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

    std::string error;
    bool reloaded = false;
    reply.site = site_.current(&error, &reloaded);
    if (reloaded) {
      notice(reply.site ? "read again: " + std::to_string(reply.site->file.rows.size()) +
                              " files (" + std::to_string(reply.site->total_bytes) + " bytes)"
                        : error);
    }
    const RequestHandler* handler = nullptr;
    if (options_.reserved && request.path.compare(0, 9, "/__wpack/") == 0) {
      handler = &options_.reserved;
    } else if (options_.fallback && reply.site && !in_table(*reply.site, request.path)) {
      handler = &options_.fallback;
    }
    if (handler) {
      HandledAnswer handled = (*handler)(HandedRequest{request, head, buffer, socket});
      log(std::to_string(handled.status) + " " + reply.method + " " + reply.logged_path + " " +
          std::to_string(handled.bytes) + handled.note);
      if (!handled.keep_alive) {
        close_gently(socket);
        return;
      }
      continue;
    }
    if (request.method != "GET" && request.method != "HEAD") {
      reply.status = 405;
      reply.own_body = "405 Method Not Allowed\n";
    } else if (!reply.site) {
      reply.status = 500;
      reply.own_body = "The file cannot be served: " + error + "\n";
    } else {
      std::string name = request.path.substr(1);
      const GeneratedRow* row = nullptr;
      if (name.empty()) {
        row = reply.site->find("index.html");
        if (!row) row = reply.site->find("index.htm");
        if (row) name = row->web_name;
      } else {
        row = reply.site->find(name);
      }
      if (row) {
        if (options_.served) options_.served(row->web_name);
        reply.body = row->body(reply.site->file.arrays);
        reply.type = http::content_type(name);
      } else {
        reply.status = 404;
        reply.own_body = "404 Not Found\n";
        if (name.size() > kWebNameLength && reply.site->find(name.substr(0, kWebNameLength))) {
          reply.log_note = " (web names are cut to 29 characters)";
          reply.own_body += "The device's web names are cut to 29 characters.\n";
        }
      }
    }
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
  // A small body goes out with its head in one write.
  if (sent_body <= (256u << 10)) {
    head.append(body.data(), sent_body);
    return send_all(socket, head);
  }
  return send_all(socket, head) && send_all(socket, body.substr(0, sent_body));
}
