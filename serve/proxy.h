// --proxy: a request for a name the table does not have goes to the device
// itself (its CGI pages, its JSON answers), and the device's answer comes
// back as it was sent, but for the headers that belong to one connection.
// Only plain http, and only to the one device given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "serve/server.h"

/// Where the device answers.
struct Device {
  std::string host;  // a name or a numeric address (IPv6 without brackets)
  uint16_t port = 80;
  std::string authority;  // host[:port] as the Host header names it
  std::string url;        // "http://" + authority, for messages
};

/// Reads `http://HOST[:PORT][/]`. False with `error` set for anything else
/// (another scheme, a path, a user name).
bool parse_device_url(const std::string& url, Device* device, std::string* error);

struct ProxyLimits {
  int connect_ms = 5000;   // to reach the device
  int answer_ms = 10000;   // from the request sent to the answer's whole head
  int idle_ms = 30000;     // a body, either way, that stops coming this long
};

class Proxy {
 public:
  Proxy(Device device, ProxyLimits limits, std::function<void(const std::string&)> notice);
  /// Forwards the request (its body read from the client as it comes) and
  /// passes the answer on; 502 with the reason when the device does not
  /// answer.
  HandledAnswer forward(const HandedRequest& handed) const;

 private:
  Device device_;
  ProxyLimits limits_;
  std::function<void(const std::string&)> notice_;
};
