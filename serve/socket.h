// The sockets wpack-serve uses, the one place where it meets the system's
// network calls. socket_posix.cc and socket_win32.cc implement it; CMake
// picks one. Sockets block; a wait with a time limit comes before every
// read, and a write that cannot go on fails after the send timeout, so no
// peer can hold a thread for longer than those limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

/// Readies the system's sockets (Winsock; on POSIX a write to a closed
/// connection must not end the process). False with `error` set.
bool start(std::string* error);

/// A listening TCP socket on `address` (a numeric IPv4 or IPv6 address, or
/// a host name) and `port` (0: any free port). Sets `bound_address` (numeric,
/// as a URL writes it: an IPv6 address in brackets) and `bound_port`. On
/// failure kNoSocket, with `error` saying why ("address already in use").
Socket listen_tcp(const std::string& address, uint16_t port, std::string* bound_address,
                  uint16_t* bound_port, std::string* error);

/// A connection to address:port, from the local address `from` when one is
/// given (another loopback address stands for another computer), or
/// kNoSocket (for tests and the benchmark).
Socket connect_tcp(const std::string& address, uint16_t port, const std::string& from = "");
/// A connection to address:port made within `timeout_ms` (the device behind
/// --proxy), trying each address the name has; kNoSocket with `error` set
/// ("Connection refused", "no answer within 5 s") otherwise.
Socket connect_within(const std::string& address, uint16_t port, int timeout_ms,
                      std::string* error);
/// The next connection of a listener, with the peer's numeric address in
/// `peer`; kNoSocket on failure, with `exhausted` set when the system ran
/// out of descriptors or buffers for it (accepting again at once would
/// fail again).
Socket accept_connection(Socket listener, std::string* peer, bool* exhausted);

/// A write that cannot go on for `timeout_ms` fails instead of waiting on.
void set_send_timeout(Socket socket, int timeout_ms);

/// Waits until `socket` can be read (or written, with `for_write`):
/// 1 ready, 0 `timeout_ms` passed, -1 error.
int wait(Socket socket, bool for_write, int timeout_ms);
/// Reads what is there, up to `n` bytes: their number, 0 at the peer's end
/// of sending, -1 on an error.
long receive(Socket socket, void* buffer, size_t n);
/// Writes up to `n` bytes: how many were taken, -1 on an error.
long send_some(Socket socket, const void* data, size_t n);
/// Ends sending (the peer reads its end); reading goes on.
void shutdown_send(Socket socket);
/// Ends both directions: a thread waiting on the socket wakes up.
void shutdown_both(Socket socket);
void close(Socket socket);

}  // namespace net
