// What the server's tests share: a small site converted by the real wpack,
// a server run on a thread of the test, and a plain HTTP client.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/server.h"
#include "serve/site.h"
#include "serve/socket.h"

namespace serve_test {

/// The site's files: web name -> bytes.
extern const std::vector<std::pair<std::string, std::string>> kSiteFiles;
/// A long name the table cuts to 29 characters.
extern const std::string kCutName;

/// Writes kSiteFiles below `dir`/site and converts them into `dir`/web.c
/// with the real wpack. Returns wpack's error stream on failure, else "".
std::string convert_site(const std::string& dir, const std::string& output = "web.c");

/// A server on 127.0.0.1, a free port, run on a thread of its own.
class RunningServer {
 public:
  RunningServer(const std::string& file, ServerOptions options = ServerOptions());
  ~RunningServer();
  uint16_t port() const { return server_->bound_port(); }
  /// The log lines so far (waits a moment for `count` of them).
  std::vector<std::string> log(size_t count = 0);
  std::vector<std::string> notices();

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> notices_;
  std::unique_ptr<SiteWatcher> watcher_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

struct Response {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;                         // the server closed after it
};

/// Reads one answer (within `timeout_ms`); `head_only` for the answer to a
/// HEAD, which has no body. `pending` carries bytes read beyond an answer
/// over to the next call on the connection.
Response read_response(net::Socket socket, std::string* pending, int timeout_ms = 5000,
                       bool head_only = false);
/// Sends `request` on a new connection and reads one answer.
Response exchange(uint16_t port, const std::string& request, bool head_only = false);
bool send_text(net::Socket socket, const std::string& text);
/// True when the server ends the connection within `timeout_ms`.
bool closed_by_server(net::Socket socket, int timeout_ms);

}  // namespace serve_test
