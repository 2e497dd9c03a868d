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

#include "serve/site.h"
#include "serve/socket.h"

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
