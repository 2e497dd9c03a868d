// The HTTP server of wpack-serve: a thread a connection, so a browser's
// parallel requests never wait for each other, and a time limit on every
// wait, so an idle or slow client holds only its own thread. Limits on
// connections a peer and on how long an answer may take keep one computer
// of the network from holding every connection; a system that runs out of
// descriptors, threads or memory costs the connections it cannot take, not
// the process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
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
  /// An answer may take send_timeout_ms and one second more for every this
  /// many bytes: a client reading slower than that on average is cut off.
  int min_bytes_per_second = 32 << 10;
  int max_connections = 256;      // more get 503
  int max_per_peer = 32;          // connections from one address; more get 503
  /// Where the request log lines go (one call a line, without its LF), and
  /// the notices (a file that cannot be read any more). Called on the
  /// connections' threads: they must not wait.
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

/// A loopback address (127.0.0.0/8, [::1]), numeric as the server reports
/// its own.
bool is_loopback_address(const std::string& numeric_address);

class Server {
 public:
  Server(SiteWatcher& site, ServerOptions options);
  ~Server();
  /// Binds and listens. False with `error` set ("127.0.0.1 port 8080:
  /// Address already in use").
  bool open(std::string* error);
  const std::string& bound_address() const { return bound_address_; }
  uint16_t bound_port() const { return bound_port_; }
  /// Listening on a loopback address (127.0.0.0/8, ::1): only requests that
  /// name the loopback as their host are answered.
  bool on_loopback() const;
  /// Serves until stop(); returns then.
  void run();
  /// Ends run() and every connection; returns when all have ended. Any thread.
  void stop();

 private:
  struct Connection {
    net::Socket socket;
    std::string peer;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  /// A connection refused with 503, read and dropped until its time is up.
  struct Refused {
    net::Socket socket;
    std::chrono::steady_clock::time_point until;
    size_t drained = 0;
  };
  void serve_connection(Connection& connection);
  /// The site as the file holds it now (nullptr with `error` set when it
  /// cannot be served), read again when it changed, which is noticed.
  std::shared_ptr<const Site> current_site(std::string* error);
  /// Answers one request; false when the connection must end.
  bool answer(net::Socket socket, const struct Answer& answer);
  /// Sends 503 and hands the connection to the refuser thread, which
  /// closes it: the accept thread never waits on a refused client.
  void refuse(net::Socket socket);
  void drain_refused();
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
  // Only run()'s thread touches these two.
  std::list<Connection> connections_;
  std::map<std::string, int> per_peer_;   // open connections of each address
  std::mutex refused_mutex_;              // guards refused_ and refuser_ending_
  std::condition_variable refused_added_;
  std::deque<Refused> refused_;
  bool refuser_ending_ = false;
  std::thread refuser_;
};
