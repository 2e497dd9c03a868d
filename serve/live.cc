#include "serve/live.h"

#include <chrono>
#include <cstdio>

#include "serve/http.h"

const char kLivePath[] = "/__wpack/live";
const char kEventsPath[] = "/__wpack/events";

namespace {

// The frame shows the site at "/" and keeps wherever the user goes in it; a
// reload reloads the frame's own page. Only the pack's number decides a
// reload: a failed pack changes the bar, not the frame.
const char kLivePage[] = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>wpack-serve: live</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; }
body { display: flex; flex-direction: column; font: 13px/1.4 system-ui, sans-serif; }
#wpack-bar { flex: none; padding: 3px 8px; white-space: pre-wrap; max-height: 30vh; overflow: auto;
  background: #e6f0e6; color: #132; border-bottom: 1px solid #9b9; }
#wpack-bar.problems { background: #fbe3e3; color: #600; border-bottom-color: #c88; }
#wpack-frame { flex: 1; width: 100%; border: 0; }
</style>
</head>
<body>
<div id="wpack-bar" role="status">Waiting for wpack-serve</div>
<iframe id="wpack-frame" src="/" title="The site as the device serves it"></iframe>
<script>
"use strict";
const bar = document.getElementById("wpack-bar");
const frame = document.getElementById("wpack-frame");
let served = null;
const events = new EventSource("/__wpack/events");
events.addEventListener("pack", (event) => {
  const pack = JSON.parse(event.data);
  if (served !== null && pack.served !== served) frame.contentWindow.location.reload();
  served = pack.served;
  const lines = [(pack.ok ? "Packed " : "") + pack.summary + " (" + new Date().toLocaleTimeString() + ")"];
  if (pack.check) lines.push(pack.check);
  bar.textContent = lines.concat(pack.problems).join("\n");
  bar.className = pack.ok && !pack.checkProblem && pack.problems.length === 0 ? "" : "problems";
});
events.addEventListener("error", () => {
  bar.textContent = "wpack-serve does not answer; trying again";
  bar.className = "problems";
});
</script>
</body>
</html>
)page";

void append_json_string(std::string* out, const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back('"');
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (b < 0x20) {
      *out += "\\u00";
      out->push_back(kDigits[b >> 4]);
      out->push_back(kDigits[b & 15]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

std::string head(int status, const char* type, size_t length, bool keep_alive) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + http::reason(status) +
                     "\r\nContent-Type: " + type + "\r\nCache-Control: no-cache\r\n";
  if (status == 405) text += "Allow: GET, HEAD\r\n";
  if (length != std::string::npos) text += "Content-Length: " + std::to_string(length) + "\r\n";
  return text + (keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
}

HandledAnswer send_page(const HandedRequest& handed, int status, const char* type,
                        std::string_view body) {
  HandledAnswer answer;
  answer.status = status;
  answer.keep_alive = handed.request.keep_alive && !handed.request.has_body;
  bool head_only = handed.request.method == "HEAD";
  std::string text = head(status, type, body.size(), answer.keep_alive);
  if (!head_only) text.append(body.data(), body.size());
  if (!send_all(handed.socket, text)) answer.keep_alive = false;
  answer.bytes = head_only ? 0 : body.size();
  return answer;
}

// Sends each pack's state as it comes, the current one first, until the
// peer closes (or the server shuts the connection down at its end).
HandledAnswer stream_events(const HandedRequest& handed, FolderWatch& watch, int heartbeat_ms) {
  using Clock = std::chrono::steady_clock;
  HandledAnswer answer;
  answer.status = 200;
  if (!send_all(handed.socket, head(200, "text/event-stream", std::string::npos, false))) return answer;
  PackState state = watch.wait_for_pack(0, 0);
  uint64_t seen = 0;
  auto last_sent = Clock::now();
  for (;;) {
    std::string text;
    if (state.number != seen) {
      seen = state.number;
      text = "event: pack\ndata: " + pack_event(state) + "\n\n";
    } else if (Clock::now() - last_sent >= std::chrono::milliseconds(heartbeat_ms)) {
      text = ":\n\n";  // a comment: a dead peer shows as a failed write
    }
    if (!text.empty()) {
      if (!send_all(handed.socket, text)) return answer;
      answer.bytes += text.size();
      last_sent = Clock::now();
    }
    // The browser sends nothing on this connection: anything readable is
    // its end (or the server's shutdown).
    char sink[512];
    if (net::wait(handed.socket, false, 0) != 0 && net::receive(handed.socket, sink, sizeof sink) <= 0) {
      return answer;
    }
    state = watch.wait_for_pack(seen, 250);
  }
}

}  // namespace

std::string pack_event(const PackState& state) {
  std::string json = "{\"number\":" + std::to_string(state.number) +
                     ",\"served\":" + std::to_string(state.served) +
                     ",\"ok\":" + (state.ok ? "true" : "false") + ",\"summary\":";
  append_json_string(&json, state.summary);
  json += ",\"check\":";
  append_json_string(&json, state.check);
  json += std::string(",\"checkProblem\":") + (state.check_problem ? "true" : "false");
  json += ",\"problems\":[";
  for (size_t i = 0; i < state.problems.size(); ++i) {
    if (i > 0) json += ',';
    append_json_string(&json, state.problems[i]);
  }
  return json + "]}";
}

HandledAnswer answer_live(const HandedRequest& handed, FolderWatch& watch, int heartbeat_ms) {
  const http::Request& request = handed.request;
  if (request.method != "GET" && request.method != "HEAD") {
    return send_page(handed, 405, "text/plain; charset=utf-8", "405 Method Not Allowed\n");
  }
  if (request.path == kLivePath) return send_page(handed, 200, "text/html; charset=utf-8", kLivePage);
  if (request.path == kEventsPath && request.method == "GET") {
    return stream_events(handed, watch, heartbeat_ms);
  }
  return send_page(handed, 404, "text/plain; charset=utf-8", "404 Not Found\n");
}
