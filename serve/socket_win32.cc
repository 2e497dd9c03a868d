#include "serve/socket.h"

// WSAPoll and inet_ntop come with Windows Vista.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace net {

namespace {

std::string last_error_text() {
  int code = WSAGetLastError();
  if (code == WSAEADDRINUSE) return "Address already in use";
  char text[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' ||
                   text[n - 1] == '.')) {
    text[--n] = '\0';
  }
  return n > 0 ? std::string(text) : "socket error " + std::to_string(code);
}

std::string numeric_address(const sockaddr* address, int length) {
  char host[NI_MAXHOST];
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return address->sa_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
}

SOCKET as_socket(Socket s) { return static_cast<SOCKET>(s); }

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
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    *error = last_error_text();
    return kNoSocket;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s == INVALID_SOCKET) {
    *error = last_error_text();
    freeaddrinfo(found);
    return kNoSocket;
  }
  // Windows lets a second program take a port bound without this.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 || listen(s, 128) != 0) {
    *error = last_error_text();
    freeaddrinfo(found);
    closesocket(s);
    return kNoSocket;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  int length = sizeof bound;
  getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
  *bound_address = numeric_address(reinterpret_cast<sockaddr*>(&bound), length);
  *bound_port = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return static_cast<Socket>(s);
}

Socket connect_tcp(const std::string& address, uint16_t port, const std::string& from) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return kNoSocket;
  }
  addrinfo* local = nullptr;
  hints.ai_family = found->ai_family;
  hints.ai_flags = AI_NUMERICHOST;
  if (!from.empty() && getaddrinfo(from.c_str(), "0", &hints, &local) != 0) {
    freeaddrinfo(found);
    return kNoSocket;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s != INVALID_SOCKET &&
      ((local && bind(s, local->ai_addr, static_cast<int>(local->ai_addrlen)) != 0) ||
       connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0)) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  if (local) freeaddrinfo(local);
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) return kNoSocket;
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

Socket connect_within(const std::string& address, uint16_t port, int timeout_ms,
                      std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    *error = last_error_text();
    return kNoSocket;
  }
  SOCKET s = INVALID_SOCKET;
  *error = "no address";
  for (addrinfo* at = found; at && s == INVALID_SOCKET; at = at->ai_next) {
    s = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (s == INVALID_SOCKET) {
      *error = last_error_text();
      continue;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    bool connected = connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
      // select, not WSAPoll: WSAPoll does not report a refused connection.
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
      int n = select(0, nullptr, &writable, &failed, &limit);
      int code = 0;
      int length = sizeof code;
      if (n == 0) {
        *error = "no answer within " + std::to_string((timeout_ms + 999) / 1000) + " s";
      } else if (n > 0 && FD_ISSET(s, &writable)) {
        connected = true;
      } else {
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
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long off = 0;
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
    int code = WSAGetLastError();
    *exhausted = code == WSAEMFILE || code == WSAENOBUFS;
    return kNoSocket;
  }
  *exhausted = false;
  *peer = numeric_address(reinterpret_cast<sockaddr*>(&from), length);
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

void set_send_timeout(Socket socket, int timeout_ms) {
  DWORD limit = static_cast<DWORD>(timeout_ms);
  setsockopt(as_socket(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
             sizeof limit);
}

int wait(Socket socket, bool for_write, int timeout_ms) {
  WSAPOLLFD p{};
  p.fd = as_socket(socket);
  p.events = for_write ? POLLWRNORM : POLLRDNORM;
  int n = WSAPoll(&p, 1, timeout_ms);
  return n == SOCKET_ERROR ? -1 : n;
}

long receive(Socket socket, void* buffer, size_t n) {
  int got = recv(as_socket(socket), static_cast<char*>(buffer),
                 static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

long send_some(Socket socket, const void* data, size_t n) {
  int sent = send(as_socket(socket), static_cast<const char*>(data),
                  static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

void shutdown_send(Socket socket) { shutdown(as_socket(socket), SD_SEND); }
void shutdown_both(Socket socket) { shutdown(as_socket(socket), SD_BOTH); }
void close(Socket socket) { closesocket(as_socket(socket)); }

}  // namespace net
