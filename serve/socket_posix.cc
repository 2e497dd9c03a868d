/*
 * Opens, accepts, reads, writes and closes TCP sockets through the POSIX calls, with a Socket
 * holding the plain file descriptor. Listening and connecting both start from look_up's address
 * list and hand back a blocking descriptor that the caller must close. Failures come back as
 * kNoSocket or -1, and a descriptor opened on the way is closed first. Reads, writes and polls
 * interrupted by a signal are repeated, so callers never see EINTR from them.
 */
#include "serve/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serve/socket_shared.h"

namespace net {

namespace {

#ifdef MSG_NOSIGNAL
// Keeps a write to a closed connection from raising SIGPIPE, call by call; where the flag does not
// exist, start() alone prevents the signal.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

using shared::Addresses;
using shared::look_up;

}  // namespace

bool start(std::string*) {
  // Holds for the whole process: such a write now fails with EPIPE, which send_some returns as -1.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

Socket listen_tcp(const std::string& address, uint16_t port, std::string* bound_address,
                  uint16_t* bound_port, std::string* error) {
  Addresses found;
  int status = look_up(address, std::to_string(port), AF_UNSPEC, AI_PASSIVE, &found);
  if (status != 0) {
    *error = gai_strerror(status);
    return kNoSocket;
  }
  // Only the first address found is bound, even when a host name has several.
  const addrinfo* at = found.list;
  // SOCK_CLOEXEC keeps the descriptor out of programs this process may exec, which would otherwise
  // hold the port open.
  int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
  if (fd < 0) {
    *error = std::strerror(errno);
    return kNoSocket;
  }
  // A restart may bind the port while the last run's connections linger.
  int on = 1;
  // Has to be set before bind, which is the call that looks at it.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, 128) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  // With port 0 the system has chosen the port by now, so the real one can be reported.
  shared::bound_name(fd, bound_address, bound_port);
  return fd;
}

Socket connect_tcp(const std::string& address, uint16_t port, const std::string& from) {
  Addresses found, local;
  if (look_up(address, std::to_string(port), AF_UNSPEC, 0, &found) != 0) return kNoSocket;
  // Looked up in the destination's family, since a socket cannot bind an address of another one;
  // port 0 leaves the local port to the system.
  if (!from.empty() && look_up(from, "0", found.list->ai_family, AI_NUMERICHOST, &local) != 0) {
    return kNoSocket;
  }
  const addrinfo* to = found.list;
  int fd = socket(to->ai_family, to->ai_socktype | SOCK_CLOEXEC, to->ai_protocol);
  if (fd >= 0 && ((local.list && bind(fd, local.list->ai_addr, local.list->ai_addrlen) != 0) ||
                  connect(fd, to->ai_addr, to->ai_addrlen) != 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    int on = 1;
    // Small writes go out at once instead of waiting for the acknowledgement of earlier ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

Socket connect_within(const std::string& address, uint16_t port, int timeout_ms,
                      std::string* error) {
  Addresses found;
  int status = look_up(address, std::to_string(port), AF_UNSPEC, 0, &found);
  if (status != 0) {
    *error = gai_strerror(status);
    return kNoSocket;
  }
  int fd = -1;
  *error = "no address";
  // Stops at the first address that connects; when none does, `error` tells of the last one tried.
  for (const addrinfo* at = found.list; at && fd < 0; at = at->ai_next) {
    fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) {
      *error = std::strerror(errno);
      continue;
    }
    int failed = connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
    // A non-blocking connect usually ends here: the attempt goes on in the background and the
    // socket turns writable when it is decided, for better or worse.
    if (failed == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n;
      while ((n = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
      }
      socklen_t length = sizeof failed;
      // Writable does not mean connected, so SO_ERROR puts the outcome into `failed`: 0 for a
      // connection, ECONNREFUSED for a refusal. The seconds in the message are rounded up: 1500 ms
      // gives 2499 / 1000 = 2.
      if (n == 0) {
        failed = ETIMEDOUT;
        *error = "no answer within " + std::to_string((timeout_ms + 999) / 1000) + " s";
      } else if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failed, &length) != 0) {
        failed = errno;
      }
    }
    if (failed != 0) {
      if (failed != ETIMEDOUT) *error = std::strerror(failed);
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return kNoSocket;
  // Back to blocking, which receive and send_some count on: on a non-blocking socket they would
  // return -1 whenever they had to wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

Socket accept_connection(Socket listener, std::string* peer, bool* exhausted) {
  // Large enough for an IPv4 or an IPv6 peer; accept4 sets `length` to the size used.
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  int fd = accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&from), &length,
                   SOCK_CLOEXEC);
  *exhausted = fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
  if (fd < 0) return kNoSocket;
  *peer = shared::numeric_address(reinterpret_cast<sockaddr*>(&from), length);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void set_send_timeout(Socket socket, int timeout_ms) {
  // 1500 ms becomes 1 s and 500000 us. A limit of 0 means no limit to the system, not an immediate
  // failure.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int wait(Socket socket, bool for_write, int timeout_ms) {
  pollfd p{static_cast<int>(socket), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    int n = poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    // With one descriptor polled, n is 0 or 1. An error or hang-up also counts as 1, and the read
    // or write that follows reports it.
    return n < 0 ? -1 : n;
  }
}

long receive(Socket socket, void* buffer, size_t n) {
  for (;;) {
    ssize_t got = recv(static_cast<int>(socket), buffer, n, 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

long send_some(Socket socket, const void* data, size_t n) {
  for (;;) {
    // May take fewer than `n` bytes, so the caller has to send the rest. Once the send timeout
    // passes with nothing taken, this fails with EAGAIN and returns -1.
    ssize_t sent = send(static_cast<int>(socket), data, n, kSendFlags);
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 ? -1 : static_cast<long>(sent);
  }
}

void shutdown_send(Socket socket) { shutdown(static_cast<int>(socket), SHUT_WR); }
// The descriptor stays open, so its number cannot go to a new connection while another thread
// still uses it; close() is still due.
void shutdown_both(Socket socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }
// The leading :: matters: a plain close here would call this function again without end.
void close(Socket socket) { ::close(static_cast<int>(socket)); }

}  // namespace net
