// How long wpack-serve --watch takes from a file's change to the new pack
// served, for bench/run: starts `wpack-serve --watch SITE`, then CHANGES
// times writes FILE anew with a mark of its own and asks for it every 2 ms
// until the answer holds the mark. Prints the median and the worst in
// milliseconds; exits 1 when a change is not served within 5 s.
//
//   watch_latency WPACK_SERVE WPACK SITE FILE CHANGES
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "serve/socket.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The body of GET /`name`, or "" when there is no whole answer.
std::string fetch(uint16_t port, const std::string& name) {
  net::Socket socket = net::connect_tcp("127.0.0.1", port);
  if (socket == net::kNoSocket) return "";
  std::string request = "GET /" + name + " HTTP/1.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (net::send_some(socket, request.data(), request.size()) == static_cast<long>(request.size())) {
    char chunk[65536];
    for (long n; net::wait(socket, false, 2000) > 0 && (n = net::receive(socket, chunk, sizeof chunk)) > 0;) {
      answer.append(chunk, static_cast<size_t>(n));
    }
  }
  net::close(socket);
  return answer.compare(0, 12, "HTTP/1.1 200") == 0 ? answer : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: watch_latency WPACK_SERVE WPACK SITE FILE CHANGES\n");
    return 2;
  }
  const std::string site = argv[3], name = argv[4];
  const int changes = std::atoi(argv[5]);
  std::string original;
  {
    std::ifstream in(site + "/" + name, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Each pack's lines are not what is measured.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = {argv[1], const_cast<char*>("--watch"), argv[3], const_cast<char*>("--wpack"),
                             argv[2], const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[1], &actions, nullptr, args.data(), environ) != 0) return 1;
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  size_t colon = line.rfind(":", line.find("/ "));
  uint16_t port = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
  if (port == 0) {
    std::fprintf(stderr, "watch_latency: no address in \"%s\"\n", line.c_str());
    return 1;
  }
  // The log lines are read and dropped, so the server never waits on them.
  std::thread drain([fd = out[0]] {
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
  });

  std::vector<double> ms;
  bool all = true;
  for (int i = 1; i <= changes && all; ++i) {
    const std::string mark = "<!-- change " + std::to_string(i) + " -->";
    {
      std::ofstream file(site + "/" + name, std::ios::binary | std::ios::trunc);
      file << original << mark << "\n";
    }
    auto changed = Clock::now();
    all = false;
    while (Clock::now() - changed < std::chrono::seconds(5)) {
      if (fetch(port, name).find(mark) != std::string::npos) {
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        all = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Changes apart from each other, as a user saves.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  drain.join();
  {
    std::ofstream file(site + "/" + name, std::ios::binary | std::ios::trunc);
    file << original;
  }
  if (!all) {
    std::fprintf(stderr, "watch_latency: change %zu was not served within 5 s\n", ms.size() + 1);
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("%.0f %.0f\n", median, ms.back());
  return 0;
}
