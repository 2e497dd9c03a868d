// What socket_posix.cc and socket_win32.cc share, written once: looking an
// address up, the numeric form of one, and where a socket was bound. Each
// of the two includes it after its system's socket headers, which declare
// these calls and structures (getaddrinfo, getnameinfo, getsockname,
// sockaddr_storage, socklen_t) under the same names.
#pragma once

#include <cstdint>
#include <string>

namespace net::shared {

/// The addresses a lookup found, given back with the object.
struct Addresses {
  addrinfo* list = nullptr;
  Addresses() = default;
  ~Addresses() {
    if (list) freeaddrinfo(list);
  }
  Addresses(const Addresses&) = delete;
  Addresses& operator=(const Addresses&) = delete;
};

/// Looks up `host` and `port` for a TCP socket of `family` (AF_UNSPEC: any)
/// with getaddrinfo's `flags`; getaddrinfo's status, 0 when `found` holds
/// at least one address.
inline int look_up(const std::string& host, const std::string& port, int family, int flags,
                   Addresses* found) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return getaddrinfo(host.c_str(), port.c_str(), &hints, &found->list);
}

/// An address as a URL writes it: "127.0.0.1", "[::1]"; "?" when the
/// system cannot say.
inline std::string numeric_address(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return address->sa_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
}

/// The numeric address and the port `socket` is bound to.
template <typename NativeSocket>
void bound_name(NativeSocket socket, std::string* address, uint16_t* port) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length);
  *address = numeric_address(reinterpret_cast<sockaddr*>(&bound), length);
  *port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace net::shared
