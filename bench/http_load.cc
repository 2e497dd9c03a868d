// A small HTTP load client for bench/run: N requests of one path over C
// connections at once, each kept alive where the server allows (and opened
// again where it closes). Prints the requests a second; exits 1 when any
// answer is not 200 with the expected length.
//
//   http_load PORT PATH REQUESTS CONNECTIONS EXPECTED_BYTES
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serve/socket.h"

namespace {

// One request and its answer; false on any fault. `open` says whether the
// server keeps the connection.
bool one_request(net::Socket socket, const std::string& request, size_t expected, bool* open) {
  if (net::send_some(socket, request.data(), request.size()) != static_cast<long>(request.size())) return false;
  std::string buffer;
  char chunk[65536];
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    long n = net::receive(socket, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  std::string head = buffer.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.compare(0, 12, "http/1.1 200") != 0 && head.compare(0, 12, "http/1.0 200") != 0) return false;
  size_t at = head.find("content-length:");
  if (at == std::string::npos || std::strtoull(head.c_str() + at + 15, nullptr, 10) != expected) return false;
  *open = head.compare(0, 8, "http/1.1") == 0 && head.find("connection: close") == std::string::npos;
  size_t body = buffer.size() - end - 4;
  while (body < expected) {
    long n = net::receive(socket, chunk, sizeof chunk);
    if (n <= 0) return false;
    body += static_cast<size_t>(n);
  }
  return body == expected;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: http_load PORT PATH REQUESTS CONNECTIONS EXPECTED_BYTES\n");
    return 2;
  }
  int port = std::atoi(argv[1]);
  std::string error;
  if (!net::start(&error)) {
    std::fprintf(stderr, "http_load: %s\n", error.c_str());
    return 2;
  }
  std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  int total = std::atoi(argv[3]);
  int connections = std::atoi(argv[4]);
  size_t expected = std::strtoull(argv[5], nullptr, 10);
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      net::Socket socket = net::kNoSocket;
      while (next.fetch_add(1) < total) {
        if (socket == net::kNoSocket) socket = net::connect_tcp("127.0.0.1", static_cast<uint16_t>(port));
        bool open = false;
        if (socket == net::kNoSocket || !one_request(socket, request, expected, &open)) {
          ++failed;
          open = false;
        }
        if (!open && socket != net::kNoSocket) {
          net::close(socket);
          socket = net::kNoSocket;
        }
      }
      if (socket != net::kNoSocket) net::close(socket);
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f\n", total / seconds);
  if (failed) std::fprintf(stderr, "http_load: %d requests failed\n", failed.load());
  return failed ? 1 : 0;
}
