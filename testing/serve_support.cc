/*
 * Converts a small site with the real wpack, serves the generated file from a thread inside the
 * test and talks HTTP to it over plain sockets. A test calls convert_site first, hands the file to
 * RunningServer, then uses exchange for a single request, or send_text and read_response to keep
 * one connection for several. The server thread appends log and notice lines while the test reads
 * them, so both sides take the same mutex.
 */
#include "testing/serve_support.h"

#include <chrono>
#include <stdexcept>

#include "testing/test_support.h"

namespace serve_test {

using namespace std::string_literals;

// Stays above kSiteFiles, which copies this string at start-up: objects in one source file are
// initialized in the order of their definitions.
const std::string kCutName = "assets/inter-latin-400-normal-C38fXH4l.woff2";

const std::vector<std::pair<std::string, std::string>> kSiteFiles = {
    {"index.html", "<!DOCTYPE html>\n<link rel=\"stylesheet\" href=\"css/app.css\">\n<p>Hi?" "?</p>\n"},
    {"css/app.css", "body { color: \"red\"; }\r\n"},
    {"img/logo.png", "\x89PNG\r\n\x1a\n\x00\x01\x02"s},
    {"sp ace.txt", "blank in the name"},
    {"data.bin", "\x00\xff"s},
    {"font.WOFF2", "wOF2"},
    {kCutName, "cut"},
};

std::string convert_site(const std::string& dir, const std::string& output) {
  for (const auto& f : kSiteFiles) testing_support::write_file(dir + "/site/" + f.first, f.second);
  testing_support::RunResult run =
      testing_support::run_wpack({"site", "TO", output, "NOPR"}, dir);
  // A cut name makes the run say so; the file is whole all the same.
  if (run.exit_code != 0 && run.exit_code != 2) return "wpack exited " + std::to_string(run.exit_code) + ": " + run.out + run.err;
  return "";
}

RunningServer::RunningServer(const std::string& file, ServerOptions options) {
  std::string error;
  std::shared_ptr<const Site> site = load_site(file, &error);
  if (!site) throw std::runtime_error(error);
  watcher_ = std::make_unique<SiteWatcher>(file, site);
  options.address = "127.0.0.1";
  options.port = 0;
  options.log = [this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
  };
  options.notice = [this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(line);
  };
  server_ = std::make_unique<Server>(*watcher_, options);
  // Both throws come before the thread starts: no destructor runs for a half-built object, and
  // destroying a joinable std::thread would end the process.
  if (!server_->open(&error)) throw std::runtime_error(error);
  thread_ = std::thread([this] { server_->run(); });
}

RunningServer::~RunningServer() {
  server_->stop();
  thread_.join();
}

// Polls 200 times, 10 ms apart, so for about two seconds, then returns what there is, even if
// fewer than `count` lines. The lock is released before each sleep so that the server can append.
std::vector<std::string> RunningServer::log(size_t count) {
  // The line is written just before the answer goes out, so it is there
  // once the answer has come; the wait only covers a slow machine.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (log_.size() >= count) return log_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<std::string> RunningServer::notices() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notices_;
}

bool send_text(net::Socket socket, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    long n = net::send_some(socket, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Reads more into `buffer`; false at the end or after the deadline.
bool read_more(net::Socket socket, std::string* buffer, std::chrono::steady_clock::time_point deadline) {
  // Measures what is left until the deadline, so many small reads share one timeout instead of
  // each getting a full one.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0 || net::wait(socket, false, static_cast<int>(left)) <= 0) return false;
  char chunk[16384];
  long n = net::receive(socket, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer->append(chunk, static_cast<size_t>(n));
  return true;
}

}  // namespace

Response read_response(net::Socket socket, std::string* pending, int timeout_ms, bool head_only) {
  Response response;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string& buffer = *pending;
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more(socket, &buffer, deadline)) return response;
  }
  // Keeps the CR LF of the last header line, so the loop below finds an end for each line.
  std::string head = buffer.substr(0, end + 2);
  buffer.erase(0, end + 4);
  // `HTTP/1.1 ` is nine characters, so `HTTP/1.1 200 OK` gives 200.
  response.status = std::stoi(head.substr(9, 3));
  for (size_t at = head.find("\r\n") + 2; at < head.size();) {
    size_t eol = head.find("\r\n", at);
    std::string line = head.substr(at, eol - at);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response.headers[name] = line.substr(colon + 2);
    at = eol + 2;
  }
  // The answer to a HEAD may announce a length though no body follows; waiting for those bytes
  // would last until the deadline. Other answers need a Content-Length header.
  size_t length = head_only ? 0 : std::stoul(response.headers["content-length"]);
  while (buffer.size() < length) {
    if (!read_more(socket, &buffer, deadline)) break;
  }
  response.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return response;
}

Response exchange(uint16_t port, const std::string& request, bool head_only) {
  net::Socket socket = net::connect_tcp("127.0.0.1", port);
  if (socket == net::kNoSocket) return Response();
  Response response;
  if (send_text(socket, request)) {
    std::string pending;
    response = read_response(socket, &pending, 5000, head_only);
    // An idle connection that the server keeps open costs the full two seconds here before
    // `closed` is set to false.
    response.closed = closed_by_server(socket, 2000);
  }
  net::close(socket);
  return response;
}

bool closed_by_server(net::Socket socket, int timeout_ms) {
  char byte;
  if (net::wait(socket, false, timeout_ms) <= 0) return false;
  return net::receive(socket, &byte, 1) <= 0;
}

}  // namespace serve_test
