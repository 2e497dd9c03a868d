// A lock-out attack for bench/run: ATTACKERS connections from 127.0.0.2,
// half of them idle (a request head begun and never ended), half reading an
// answer slowly, each opened again as soon as the server closes it; meanwhile
// a second client at 127.0.0.1 makes REQUESTS requests one after another,
// each on a new connection. Prints the share of the second client's requests
// answered 200 (percent) and their median latency (ms), with no attack and
// under it:
//
//   lockout PORT SMALL_PATH BIG_PATH REQUESTS ATTACKERS
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "serve/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stop{false};

void attack(uint16_t port, const std::string& big_path, bool slow) {
  const std::string idle = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Waiting: ";
  const std::string read_slowly = "GET " + big_path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  char chunk[1024];
  while (!stop) {
    net::Socket s = net::connect_tcp("127.0.0.1", port, "127.0.0.2");
    if (s == net::kNoSocket) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const std::string& request = slow ? read_slowly : idle;
    net::send_some(s, request.data(), request.size());
    // Until the server closes: a kilobyte every half second, or nothing.
    while (!stop) {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (net::wait(s, false, slow ? 0 : 200) == 0) continue;
      if (net::receive(s, chunk, slow ? sizeof chunk : 1) <= 0) break;
    }
    net::close(s);
  }
}

// One request on a new connection: its latency in ms, or -1 when it was not
// answered 200 within 5 s.
double one_request(uint16_t port, const std::string& path) {
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(5);
  net::Socket s = net::connect_tcp("127.0.0.1", port);
  if (s == net::kNoSocket) return -1;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  char chunk[16384];
  bool ok = net::send_some(s, request.data(), request.size()) == static_cast<long>(request.size());
  while (ok) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || net::wait(s, false, static_cast<int>(left)) <= 0) {
      ok = false;
      break;
    }
    long n = net::receive(s, chunk, sizeof chunk);
    if (n <= 0) break;  // the whole answer (Connection: close)
    answer.append(chunk, static_cast<size_t>(n));
  }
  net::close(s);
  if (!ok || answer.compare(0, 12, "HTTP/1.1 200") != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void measure(uint16_t port, const std::string& path, int requests, const char* what) {
  std::vector<double> latencies;
  for (int i = 0; i < requests; ++i) {
    double ms = one_request(port, path);
    if (ms >= 0) latencies.push_back(ms);
  }
  std::sort(latencies.begin(), latencies.end());
  double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
  std::printf("%-22s %9.1f %10.2f\n", what, 100.0 * static_cast<double>(latencies.size()) / requests, median);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: lockout PORT SMALL_PATH BIG_PATH REQUESTS ATTACKERS\n");
    return 2;
  }
  std::string error;
  if (!net::start(&error)) {
    std::fprintf(stderr, "lockout: %s\n", error.c_str());
    return 2;
  }
  uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
  int requests = std::atoi(argv[4]);
  int attackers = std::atoi(argv[5]);
  measure(port, argv[2], requests, "none");
  std::vector<std::thread> threads;
  for (int i = 0; i < attackers; ++i) threads.emplace_back(attack, port, std::string(argv[3]), i % 2 == 1);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the attack in full swing
  measure(port, argv[2], requests, (std::to_string(attackers) + " from one address").c_str());
  stop = true;
  for (auto& t : threads) t.join();
  return 0;
}
