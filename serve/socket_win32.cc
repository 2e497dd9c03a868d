/*
 * Carries TCP over Winsock behind the net functions, with Socket as the handle that callers hold
 * and SOCKET used just around the Winsock calls. start has to succeed first, because Winsock
 * refuses other calls until WSAStartup has run. listen_tcp and accept_connection make the serving
 * side, connect_tcp and connect_within the client side; wait, receive and send_some then move
 * bytes on either. A function that fails after opening a socket closes it before it returns
 * kNoSocket.
 */
#include "serve/socket.h"

// WSAPoll and inet_ntop come with Windows Vista.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/platform.h"
#include "serve/socket_shared.h"

namespace net {

namespace {

// Winsock keeps one error code per thread and later calls may overwrite it, so this has to run
// before any cleanup such as closesocket.
std::string last_error_text() {
  int code = WSAGetLastError();
  if (code == WSAEADDRINUSE) return "Address already in use";
  return platform::error_text(static_cast<unsigned long>(code), "socket error");
}

SOCKET as_socket(Socket s) { return static_cast<SOCKET>(s); }

using shared::Addresses;
using shared::look_up;

}  // namespace

bool start(std::string* error) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    *error = "cannot start Winsock";
    return false;
  }
  return true;
}

Socket listen_tcp(const std::string& address, uint16_t port, std::string* bound_address,
                  uint16_t* bound_port, std::string* error) {
  Addresses found;
  if (look_up(address, std::to_string(port), AF_UNSPEC, AI_PASSIVE, &found) != 0) {
    *error = last_error_text();
    return kNoSocket;
  }
  // Just the first address found is bound; with AF_UNSPEC that may be an IPv4 or an IPv6 one.
  SOCKET s = socket(found.list->ai_family, found.list->ai_socktype, found.list->ai_protocol);
  if (s == INVALID_SOCKET) {
    *error = last_error_text();
    return kNoSocket;
  }
  // Windows lets a second program take a port bound without this.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  // Without this, a child process started with inherited handles would hold the port open after
  // this program closes it.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (bind(s, found.list->ai_addr, static_cast<int>(found.list->ai_addrlen)) != 0 ||
      listen(s, 128) != 0) {
    *error = last_error_text();
    closesocket(s);
    return kNoSocket;
  }
  // With port 0 the system picks a free port, so the real one has to be read back from the socket.
  shared::bound_name(s, bound_address, bound_port);
  return static_cast<Socket>(s);
}

Socket connect_tcp(const std::string& address, uint16_t port, const std::string& from) {
  Addresses found, local;
  if (look_up(address, std::to_string(port), AF_UNSPEC, 0, &found) != 0) return kNoSocket;
  // The local address is looked up in the family of the remote one, since a socket binds and
  // connects within one family. Port "0" leaves the local port to the system.
  if (!from.empty() && look_up(from, "0", found.list->ai_family, AI_NUMERICHOST, &local) != 0) {
    return kNoSocket;
  }
  const addrinfo* to = found.list;
  SOCKET s = socket(to->ai_family, to->ai_socktype, to->ai_protocol);
  // With `from` empty, local.list stays null and the bind is skipped, so the system picks the
  // local address.
  if (s != INVALID_SOCKET &&
      ((local.list && bind(s, local.list->ai_addr, static_cast<int>(local.list->ai_addrlen)) != 0) ||
       connect(s, to->ai_addr, static_cast<int>(to->ai_addrlen)) != 0)) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  if (s == INVALID_SOCKET) return kNoSocket;
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

// Tries the found addresses in turn until one connects. Each gets the whole of timeout_ms, so two
// silent addresses at 3000 ms take about 6 s; on failure `error` tells of the last one tried.
Socket connect_within(const std::string& address, uint16_t port, int timeout_ms,
                      std::string* error) {
  Addresses found;
  if (look_up(address, std::to_string(port), AF_UNSPEC, 0, &found) != 0) {
    *error = last_error_text();
    return kNoSocket;
  }
  SOCKET s = INVALID_SOCKET;
  *error = "no address";
  for (const addrinfo* at = found.list; at && s == INVALID_SOCKET; at = at->ai_next) {
    s = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (s == INVALID_SOCKET) {
      *error = last_error_text();
      continue;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    // Non-blocking, so that connect returns at once with WSAEWOULDBLOCK and select can bound the
    // wait.
    ioctlsocket(s, FIONBIO, &on);
    bool connected = connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
      // select, not WSAPoll: WSAPoll does not report a refused connection.
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      // 2500 ms becomes 2 s and 500000 microseconds.
      timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
      int n = select(0, nullptr, &writable, &failed, &limit);
      int code = 0;
      int length = sizeof code;
      if (n == 0) {
        *error = "no answer within " + std::to_string((timeout_ms + 999) / 1000) + " s";
      } else if (n > 0 && FD_ISSET(s, &writable)) {
        connected = true;
      } else {
        // The reason for a failed connect waits in SO_ERROR; it is made the thread's last error so
        // that last_error_text can word it.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
        WSASetLastError(code);
        *error = last_error_text();
      }
    } else if (!connected) {
      *error = last_error_text();
    }
    if (!connected) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long off = 0;
  // Blocking again: callers get the same kind of socket as from connect_tcp.
  ioctlsocket(s, FIONBIO, &off);
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

Socket accept_connection(Socket listener, std::string* peer, bool* exhausted) {
  sockaddr_storage from{};
  int length = sizeof from;
  SOCKET s = accept(as_socket(listener), reinterpret_cast<sockaddr*>(&from), &length);
  if (s == INVALID_SOCKET) {
    // `exhausted` tells a lack of sockets or buffers from a failure of this one connection; `peer`
    // is left as it was.
    int code = WSAGetLastError();
    *exhausted = code == WSAEMFILE || code == WSAENOBUFS;
    return kNoSocket;
  }
  *exhausted = false;
  *peer = shared::numeric_address(reinterpret_cast<sockaddr*>(&from), length);
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

void set_send_timeout(Socket socket, int timeout_ms) {
  // Winsock takes this limit as a DWORD of milliseconds, not as a timeval.
  DWORD limit = static_cast<DWORD>(timeout_ms);
  setsockopt(as_socket(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
             sizeof limit);
}

// 1 when the socket is ready, 0 when the time ran out, -1 on failure. A hang-up or socket error
// counts as ready too; the receive or send that follows brings it to light.
int wait(Socket socket, bool for_write, int timeout_ms) {
  WSAPOLLFD p{};
  p.fd = as_socket(socket);
  p.events = for_write ? POLLWRNORM : POLLRDNORM;
  int n = WSAPoll(&p, 1, timeout_ms);
  return n == SOCKET_ERROR ? -1 : n;
}

long receive(Socket socket, void* buffer, size_t n) {
  // recv takes an int length, so a larger request is cut to 1 GiB. 0 means the peer has ended its
  // sending.
  int got = recv(as_socket(socket), static_cast<char*>(buffer),
                 static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

// May take fewer bytes than given, so a caller goes on from the count returned.
long send_some(Socket socket, const void* data, size_t n) {
  int sent = send(as_socket(socket), static_cast<const char*>(data),
                  static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// Both shutdowns leave the handle open; close is still needed to release it.
void shutdown_send(Socket socket) { shutdown(as_socket(socket), SD_SEND); }
void shutdown_both(Socket socket) { shutdown(as_socket(socket), SD_BOTH); }
void close(Socket socket) { closesocket(as_socket(socket)); }

}  // namespace net
