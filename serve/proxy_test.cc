// --proxy against a small device of the test's own on loopback: what the
// device is sent, what comes back, and what never goes to it.
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serve/proxy.h"
#include "testing/serve_support.h"
#include "testing/test_support.h"

namespace {

using serve_test::Response;

// Answers by path, as a device's own program would; records each request
// as it came (head and body).
class FakeDevice {
 public:
  // Port 0 lets the system pick a free port, which listen_tcp stores in port_ for the tests to
  // read.
  FakeDevice() {
    std::string address, error;
    // Winsock must be started before the first socket: alone, this test
    // comes before any server.
    if (!net::start(&error)) throw std::runtime_error(error);
    listener_ = net::listen_tcp("127.0.0.1", 0, &address, &port_, &error);
    if (listener_ == net::kNoSocket) throw std::runtime_error(error);
    // Started last, when the listener is open and the members the thread uses are set up.
    thread_ = std::thread([this] { run(); });
  }
  ~FakeDevice() {
    // The order matters: once run() has been joined no more connection threads are added, so the
    // list can be walked, and the listener is closed when nobody waits on it.
    stopping_ = true;
    thread_.join();
    for (std::thread& t : connections_) t.join();
    net::close(listener_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    // Returns a copy made under the lock, because connection threads may append while the test
    // looks at it.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    while (!stopping_) {
      // Wakes at least every 50 ms to look at stopping_, so the destructor is not held up by a
      // quiet listener.
      if (net::wait(listener_, false, 50) <= 0) continue;
      std::string peer;
      bool exhausted = false;
      net::Socket s = net::accept_connection(listener_, &peer, &exhausted);
      // Each connection has its own thread, so a path that stays silent does not block the others.
      if (s != net::kNoSocket) connections_.emplace_back([this, s] { answer(s); });
    }
  }
  void answer(net::Socket s) {
    std::string got;
    char chunk[4096];
    // False at the peer's end, on an error, or after 5 s without data, so the reading loops below
    // cannot hang for good.
    auto more = [&] {
      if (net::wait(s, false, 5000) <= 0) return false;
      long n = net::receive(s, chunk, sizeof chunk);
      if (n > 0) got.append(chunk, static_cast<size_t>(n));
      return n > 0;
    };
    while (got.find("\r\n\r\n") == std::string::npos && more()) {
    }
    size_t end = got.find("\r\n\r\n") + 4;
    size_t length_at = got.find("Content-Length: ");
    // A length counts only if it stands in the head: a match in the body lies past end, and so
    // does npos. The 16 is the length of "Content-Length: ".
    size_t length = length_at < end ? std::stoul(got.substr(length_at + 16)) : 0;
    while (got.size() < end + length && more()) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the reply is sent, so a test that has the answer also finds the request
      // here.
      requests_.push_back(got);
    }
    // The target lies between the first two blanks of the request line; the query is then split
    // off at the question mark.
    std::string path = got.substr(got.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    std::string query = path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1);
    path = path.substr(0, path.find('?'));
    std::string reply;
    // extra holds whole header lines, each with its own line end, since the blank line follows it
    // directly.
    auto plain = [](const std::string& status, const std::string& extra, const std::string& body) {
      return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    };
    // X-Hop is named by Connection and must be dropped on the way, while Set-Cookie must arrive.
    if (path == "/cgi/status") {
      reply = plain("200 OK", "Connection: keep-alive, X-Hop\r\nKeep-Alive: timeout=5\r\nX-Hop: 1\r\nSet-Cookie: s=1\r\n",
                    "query " + query);
    } else if (path == "/api/save") {
      // Both heads leave in one send, so the proxy can find the final answer in the buffer it read
      // the interim one from.
      reply = "HTTP/1.1 100 Continue\r\n\r\n" + plain("201 Created", "", "saved " + got.substr(end));
    } else if (path == "/chunked") {
      reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    } else if (path == "/silent") {
      // Waits up to 5 s, longer than the 1 s the fixture allows for an answer, so the proxy gives
      // up first.
      more();  // answers nothing; waits for the peer's end
    } else {
      reply = plain("404 Not Found", "", "no such page on the device");
    }
    serve_test::send_text(s, reply);
    // Ending the sending side tells the proxy that a body without a length is complete. The read
    // that follows waits for the proxy to close before this side does.
    net::shutdown_send(s);
    more();
    net::close(s);
  }

  net::Socket listener_;
  uint16_t port_ = 0;
  // Written by the thread that destroys the device and read by run().
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::list<std::thread> connections_;  // only run()'s thread adds, before the join
  // Guards requests_.
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A port nothing listens on.
uint16_t closed_port() {
  std::string address, error;
  uint16_t port = 0;
  net::start(&error);
  // Takes a free port from the system and gives it up at once, so a connection to it should be
  // refused.
  net::Socket s = net::listen_tcp("127.0.0.1", 0, &address, &port, &error);
  net::close(s);
  return port;
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty string means success. A failure here keeps the test body from running without a
    // site.
    ASSERT_EQ(serve_test::convert_site(dir_.path()), "");
  }
  // A server of the site with `device_port` behind it.
  std::unique_ptr<serve_test::RunningServer> serve(uint16_t device_port) {
    std::string error;
    // device_ is kept in the fixture because the tests build the expected error messages from its
    // url.
    EXPECT_TRUE(parse_device_url("http://127.0.0.1:" + std::to_string(device_port), &device_, &error));
    ProxyLimits limits;
    // Short limits keep the failing cases quick. The message rounds up to seconds: (1000 + 999) /
    // 1000 gives the "1 s" that a test expects.
    limits.connect_ms = 1000;
    limits.answer_ms = 1000;
    limits.idle_ms = 1000;
    proxy_ = std::make_unique<Proxy>(device_, limits, nullptr);
    ServerOptions options;
    // Captures the fixture, not the proxy, so a later call of serve() also changes where an
    // earlier server's requests go.
    options.fallback = [this](const HandedRequest& handed) { return proxy_->forward(handed); };
    return std::make_unique<serve_test::RunningServer>(dir_.file("web.c"), options);
  }
  testing_support::ScopedTempDir dir_;
  Device device_;
  std::unique_ptr<Proxy> proxy_;
};

TEST_F(ProxyTest, ForwardsWhatTheTableLacksToTheDeviceAndPassesItsAnswerOn) {
  // Declared before the server and therefore destroyed after it, so the device outlasts whatever
  // still forwards to it.
  FakeDevice fake;
  auto server = serve(fake.port());
  // The Host the device should see: its own address, not the one the client sent.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(fake.port()) + "\r\n";
  const struct {
    std::string request;
    std::string forwarded;  // what the device got
    int status;
    std::string body;
    std::string log;
  } cases[] = {
      // A CGI-like GET with a query; the headers of this connection stay here.
      {"GET /cgi/status?led=on&x=%20 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nCookie: a=b\r\n"
       "Connection: close, X-Drop\r\nX-Drop: 1\r\nKeep-Alive: 300\r\nProxy-Authorization: Basic eA==\r\n"
       "Upgrade: h2c\r\nAccept: */*\r\n\r\n",
       "GET /cgi/status?led=on&x=%20 HTTP/1.1\r\n" + host + "Cookie: a=b\r\nAccept: */*\r\nConnection: close\r\n\r\n",
       200, "query led=on&x=%20", "200 GET /cgi/status 18 (device)"},
      // A POST with its body; the device's interim answer is not passed on.
      {"POST /api/save HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
       "Connection: close\r\n\r\na=1&b=2",
       "POST /api/save HTTP/1.1\r\n" + host +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\nConnection: close\r\n\r\na=1&b=2",
       201, "saved a=1&b=2", "201 POST /api/save 13 (device)"},
      // The device's own 404, passed on.
      {"GET /nothing.json HTTP/1.1\r\nConnection: close\r\n\r\n",
       "GET /nothing.json HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404, "no such page on the device",
       "404 GET /nothing.json 26 (device)"},
      // An absolute target names a host (on loopback, this computer): the
      // device given is asked all the same.
      {"GET http://localhost:9/cgi/status?q HTTP/1.1\r\nConnection: close\r\n\r\n",
       "GET /cgi/status?q HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200, "query q",
       "200 GET http://localhost:9/cgi/status 7 (device)"},
  };
  // Requests sent so far. Each case reaches the device once and is logged once, so the same number
  // checks both lists.
  size_t lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    Response r = serve_test::exchange(server->port(), c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.count("keep-alive") + r.headers.count("x-hop"), 0u);
    EXPECT_EQ(r.headers["connection"], "close");
    ASSERT_EQ(server->log(++lines).size(), lines);
    // The logged target has no query, and the number is the body's size: "query led=on&x=%20" is 6
    // + 12 = 18 bytes.
    EXPECT_EQ(server->log().back(), c.log);
    ASSERT_EQ(fake.requests().size(), lines);
    // Compares the exact bytes, so the order counts too: Host comes first, and Connection is the
    // last header.
    EXPECT_EQ(fake.requests().back(), c.forwarded);
  }
  Response cgi = serve_test::exchange(server->port(), "GET /cgi/status HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(cgi.headers["set-cookie"], "s=1");
  EXPECT_EQ(cgi.headers["content-type"], "text/plain");
  // The extra request above went to the device as well, and the count below relies on it.
  ++lines;

  // A name in the table is never forwarded, whatever the method; the
  // connection carries on after a forwarded answer of known length.
  net::Socket socket = net::connect_tcp("127.0.0.1", server->port());
  // Three requests in one write: the bytes of the second and third already wait behind the first
  // when it is forwarded, and they get their answers only if forwarding leaves them alone.
  ASSERT_TRUE(serve_test::send_text(socket, "GET /cgi/status?k HTTP/1.1\r\n\r\nGET /data.bin HTTP/1.1\r\n\r\n"
                                            "POST /index.html HTTP/1.1\r\nContent-Length: 1\r\n\r\nx"));
  // Carries bytes read past the end of one response over to the next call.
  std::string pending;
  Response forwarded = serve_test::read_response(socket, &pending);
  Response table = serve_test::read_response(socket, &pending);
  Response post = serve_test::read_response(socket, &pending);
  net::close(socket);
  EXPECT_EQ(forwarded.body, "query k");
  EXPECT_EQ(forwarded.headers["connection"], "keep-alive");
  EXPECT_EQ(table.body, std::string("\x00\xff", 2));
  // The name is in the table, so the server itself refuses the POST; the count below shows that
  // only the first of the three reached the device.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(fake.requests().size(), lines + 1);

  // A chunked answer goes on as it came, to the device's end.
  socket = net::connect_tcp("127.0.0.1", server->port());
  // The request does not ask for a close, so the "Connection: close" expected below comes from the
  // proxy, which cannot tell where the chunks end.
  ASSERT_TRUE(serve_test::send_text(socket, "GET /chunked HTTP/1.1\r\n\r\n"));
  std::string all;
  char chunk[4096];
  // Reads the raw stream until the server closes, or until 5 s pass in silence, because
  // read_response would hide how the bytes were framed.
  for (long n; net::wait(socket, false, 5000) > 0 && (n = net::receive(socket, chunk, sizeof chunk)) > 0;) {
    all.append(chunk, static_cast<size_t>(n));
  }
  net::close(socket);
  EXPECT_EQ(all, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n");

  // Two lengths of one body, or a body of chunks, never reach the device.
  size_t asked = fake.requests().size();
  EXPECT_EQ(serve_test::exchange(server->port(), "POST /api/save HTTP/1.1\r\nContent-Length: 3\r\n"
                                                 "Content-Length: 5\r\n\r\nabcde").status, 400);
  EXPECT_EQ(serve_test::exchange(server->port(), "POST /api/save HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
                                                 "\r\n3\r\nabc\r\n0\r\n\r\n").status, 411);
  EXPECT_EQ(fake.requests().size(), asked);
}

TEST_F(ProxyTest, ADeviceThatDoesNotAnswerGives502WithTheReason) {
  FakeDevice fake;
  auto server = serve(fake.port());
  Response silent = serve_test::exchange(server->port(), "GET /silent HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(silent.status, 502);
  // The first line is the status that send_own puts before each text; the rest is the reason from
  // the time limit on the answer.
  EXPECT_EQ(silent.body, "502 Bad Gateway\nThe device at " + device_.url + " did not answer: no answer within 1 s\n");
  EXPECT_EQ(server->log(1).back(), "502 GET /silent " + std::to_string(silent.body.size()) + " (device)");

  // Replaces the fixture's proxy_ and device_, so the url in the messages below is that of the
  // closed port.
  auto alone = serve(closed_port());
  Response refused = serve_test::exchange(alone->port(), "HEAD /api HTTP/1.1\r\n\r\n", true);
  EXPECT_EQ(refused.status, 502);
  // A HEAD answer has no body, hence the 0 where the GET to the silent device logged its body's
  // size.
  EXPECT_EQ(alone->log(1).back(), "502 HEAD /api 0 (device)");
  refused = serve_test::exchange(alone->port(), "GET /api HTTP/1.1\r\n\r\n");
  // rfind from position 0 tests for a prefix. The reason after it comes from the failed connection
  // and may differ between systems, so it is left open.
  EXPECT_EQ(refused.body.rfind("502 Bad Gateway\nThe device at " + device_.url + " did not answer: ", 0), 0u)
      << refused.body;
}

TEST(ProxyAddress, TakesOnlyAPlainHttpAddressOfOneDevice) {
  const struct {
    std::string url;
    std::string host;  // "" when refused
    uint16_t port;
    std::string authority;
  } cases[] = {
      {"http://192.168.1.50", "192.168.1.50", 80, "192.168.1.50"},
      {"http://device.local:8081/", "device.local", 8081, "device.local:8081"},
      {"HTTP://[fe80::1]:9000", "fe80::1", 9000, "[fe80::1]:9000"},
      {"https://192.168.1.50", "", 0, ""},
      {"192.168.1.50", "", 0, ""},
      {"http://", "", 0, ""},
      {"http://dev:", "", 0, ""},
      {"http://dev:0", "", 0, ""},
      {"http://dev:70000", "", 0, ""},
      {"http://dev/cgi", "", 0, ""},
      {"http://user@dev", "", 0, ""},
      {"http://dev?x", "", 0, ""},
  };
  // An empty host in the table means that the parse must fail; the other fields are then not
  // compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Device device;
    std::string error;
    EXPECT_EQ(parse_device_url(c.url, &device, &error), !c.host.empty()) << error;
    if (c.host.empty()) continue;
    EXPECT_EQ(device.host, c.host);
    EXPECT_EQ(device.port, c.port);
    EXPECT_EQ(device.authority, c.authority);
  }
  // The same refusal seen through the real program. The folder has no web.c put into it, and the
  // exact match shows that the address error is all that gets reported.
  testing_support::ScopedTempDir dir;
  testing_support::RunResult run =
      testing_support::run_program(WPACK_SERVE_BINARY, {"--proxy", "https://dev", "web.c"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "wpack-serve: --proxy takes the device's http:// address (http://HOST[:PORT]), not https://dev\n");
}

}  // namespace
