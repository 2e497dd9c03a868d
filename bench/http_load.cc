// A small HTTP load client for bench/run: N requests of one path over C
// connections at once, each kept alive where the server allows (and opened
// again where it closes). Prints the requests a second; exits 1 when any
// answer is not 200 with the expected length.
//
//   http_load PORT PATH REQUESTS CONNECTIONS EXPECTED_BYTES
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int open_connection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// One request and its answer; false on any fault. `open` says whether the
// server keeps the connection.
bool one_request(int fd, const std::string& request, size_t expected, bool* open) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::string buffer;
  char chunk[65536];
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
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
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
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
      int fd = -1;
      while (next.fetch_add(1) < total) {
        if (fd < 0) fd = open_connection(port);
        bool open = false;
        if (fd < 0 || !one_request(fd, request, expected, &open)) {
          ++failed;
          open = false;
        }
        if (!open && fd >= 0) {
          close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) close(fd);
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f\n", total / seconds);
  if (failed) std::fprintf(stderr, "http_load: %d requests failed\n", failed.load());
  return failed ? 1 : 0;
}
