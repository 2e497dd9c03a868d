// The HTTP server of wpack-serve: a thread a connection, so a browser's
// parallel requests never wait for each other, and a time limit on every
// wait, so an idle or slow client holds only its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serve/http.h"
#include "serve/site.h"
#include "serve/socket.h"

/// A request the server hands to a handler instead of answering it from
/// the table.
struct HandedRequest {
  const http::Request& request;
  std::string_view head;  // as received: request line, headers, blank line
  std::string& pending;   // bytes received after the head (a body's start);
                          // the handler removes what it reads of the body
  net::Socket socket;     // the handler writes its whole answer here
};

/// What a handler answered, for the log line.
struct HandledAnswer {
  int status = 0;
  uint64_t bytes = 0;       // body bytes sent
  bool keep_alive = false;  // the connection may carry the next request
  std::string note;         // ends the log line (" (device)")
};

using RequestHandler = std::function<HandledAnswer(const HandedRequest&)>;

/// Writes all of `data`; false when the peer stopped taking it.
bool send_all(net::Socket socket, std::string_view data);

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8080;
  int idle_timeout_ms = 15000;    // a kept-alive connection without a request
  int request_timeout_ms = 10000; // from a request's first byte to its whole head
  int send_timeout_ms = 30000;    // a client that takes nothing for this long
  int max_connections = 256;      // more are closed at once
  /// Where the request log lines go (one call a line, without its LF), and
  /// the notices (a file that cannot be read any more).
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> notice;
  /// Called with the web name of each row a request was answered with.
  std::function<void(const std::string&)> served;
  /// When set, answers every path below /__wpack/ (the live page).
  RequestHandler reserved;
  /// When set, answers the names the table lacks, whatever the method (the
  /// device behind --proxy).
  RequestHandler fallback;
};

class Server {
 public:
  Server(SiteWatcher& site, ServerOptions options);
  ~Server();
  /// Binds and listens. False with `error` set ("127.0.0.1 port 8080:
  /// Address already in use").
  bool open(std::string* error);
  const std::string& bound_address() const { return bound_address_; }
  uint16_t bound_port() const { return bound_port_; }
  /// Serves until stop(); returns then.
  void run();
  /// Ends run() and every connection; returns when all have ended. Any thread.
  void stop();

 private:
  struct Connection {
    net::Socket socket;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void serve_connection(Connection& connection);
  /// Answers one request; false when the connection must end.
  bool answer(net::Socket socket, const struct Answer& answer);
  void log(const std::string& line);
  void notice(const std::string& line);
  void reap(bool all);

  SiteWatcher& site_;
  ServerOptions options_;
  net::Socket listener_ = net::kNoSocket;
  std::string bound_address_;
  uint16_t bound_port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;                      // guards running_
  std::condition_variable run_ended_;
  bool running_ = false;                  // run() has begun and not ended
  std::list<Connection> connections_;     // only run()'s thread touches the list
  std::mutex log_mutex_;
};
