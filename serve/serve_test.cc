#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "serve/http.h"
#include "serve/log_queue.h"
#include "serve/serve.h"
#include "testing/serve_support.h"
#include "testing/test_support.h"

namespace {

using namespace std::string_literals;
using serve_test::exchange;
using serve_test::Response;
using serve_test::RunningServer;
using testing_support::ScopedTempDir;

// Each test gets its own directory with a fresh web.c, so a test may rewrite the site or break the
// file without touching another. The directory must outlive a server started on file_, which holds
// because members go after the test body's locals.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error = serve_test::convert_site(dir_.path());
    ASSERT_EQ(error, "");
    file_ = dir_.file("web.c");
  }
  ScopedTempDir dir_;
  std::string file_;
};

std::string get(const std::string& path, const std::string& more_headers = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + more_headers + "\r\n";
}

// What the device sends for a text file: CR dropped, LF as CR LF.
const std::string kIndexBytes =
    "<!DOCTYPE html>\r\n<link rel=\"stylesheet\" href=\"css/app.css\">\r\n<p>Hi?" "?</p>\r\n";

TEST_F(ServeTest, AnswersEachRequestAsTheDeviceWould) {
  RunningServer server(file_);
  const std::string big_header = "X-Big: " + std::string(9000, 'b') + "\r\n";
  const struct {
    std::string request;
    int status;
    std::string type;  // "" when not checked
    std::string body;  // "*" when not checked
    std::string log;
    bool head = false;
  } cases[] = {
      {get("/index.html"), 200, "text/html", kIndexBytes, "200 GET /index.html 74"},
      {get("/"), 200, "text/html", kIndexBytes, "200 GET / 74"},
      {get("/css/app.css?v=3#top"), 200, "text/css", "body { color: \"red\"; }\r\n",
       "200 GET /css/app.css 24"},
      {"HEAD /css/app.css HTTP/1.1\r\nConnection: close\r\n\r\n", 200, "text/css", "",
       "200 HEAD /css/app.css 0", true},
      {get("/img%2Flogo.png"), 200, "image/png", "\x89PNG\r\n\x1a\n\x00\x01\x02"s,
       "200 GET /img%2Flogo.png 11"},
      {get("/sp%20ace.txt"), 200, "text/plain", "blank in the name", "200 GET /sp%20ace.txt 17"},
      {get("/data.bin"), 200, "application/octet-stream", "\x00\xff"s, "200 GET /data.bin 2"},
      {get("/font.WOFF2"), 200, "font/woff2", "wOF2", "200 GET /font.WOFF2 4"},
      // Bare LF line ends, and the absolute form a proxy sends.
      {"GET http://127.0.0.1/data.bin HTTP/1.1\nConnection: close\n\n", 200,
       "application/octet-stream", "\x00\xff"s, "200 GET http://127.0.0.1/data.bin 2"},
      {get("/missing.js"), 404, "", "*", "404 GET /missing.js 14"},
      {get("/Index.html"), 404, "", "*", "404 GET /Index.html 14"},
      {get("/" + serve_test::kCutName), 404, "", "*",
       "404 GET /" + serve_test::kCutName + " 63 (web names are cut to 29 characters)"},
      {"POST /index.html HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405, "", "*",
       "405 POST /index.html 23"},
      {get("/%zz"), 400, "", "*", "400 - - 16"},
      {"GARBAGE\r\n\r\n", 400, "", "*", "400 - - 16"},
      {"GET /index.html HTTP/2.0\r\n\r\n", 400, "", "*", "400 - - 16"},
      {"GET /x\x01y HTTP/1.1\r\n\r\n", 400, "", "*", "400 - - 16"},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400, "", "*", "400 - - 16"},
      {get("/index.html", big_header), 431, "", "*", "431 - - 36"},
      // Any "close" ends the connection, whatever else the header says.
      {"GET /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive, close\r\n\r\n", 200,
       "", "\x00\xff"s, "200 GET /data.bin 2"},
      // On loopback only the loopback's names are answered, with any port:
      // a page of another site reaching it through its own name is not.
      {"GET /data.bin HTTP/1.1\r\nHost: LocalHost:9000\r\nConnection: close\r\n\r\n", 200, "",
       "\x00\xff"s, "200 GET /data.bin 2"},
      {"GET /data.bin HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: close\r\n\r\n", 200, "",
       "\x00\xff"s, "200 GET /data.bin 2"},
      {"GET /data.bin HTTP/1.1\r\nHost: evil.example:8080\r\n\r\n", 403, "",
       "403 Forbidden: this server on 127.0.0.1 answers only requests for 127.0.0.1, localhost or "
       "[::1], not for \"evil.example:8080\" (wpack-serve --bind serves the site to the network).\n",
       "403 GET /data.bin 178 (host not this computer's)"},
      {"GET /data.bin HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", 403, "", "*",
       "403 GET /data.bin 183 (host not this computer's)"},
      {"GET http://evil.example/data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403, "", "*",
       "403 GET http://evil.example/data.bin 173 (host not this computer's)"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, "", "*",
       "400 - - 16"},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    Response r = exchange(server.port(), c.request, c.head);
    EXPECT_EQ(r.status, c.status);
    if (!c.type.empty()) {
      EXPECT_EQ(r.headers["content-type"], c.type);
    }
    if (c.body != "*") {
      EXPECT_EQ(r.body, c.body);
    }
    if (c.status == 200) {
      std::string expected_length = c.head ? "24" : std::to_string(c.body.size());
      EXPECT_EQ(r.headers["content-length"], expected_length);
    }
    EXPECT_TRUE(r.closed);
    std::vector<std::string> log = server.log(++lines);
    ASSERT_EQ(log.size(), lines);
    EXPECT_EQ(log.back(), c.log);
  }
}

TEST_F(ServeTest, KeepsAConnectionForRequestsThatFollowEachOther) {
  RunningServer server(file_);
  net::Socket socket = net::connect_tcp("127.0.0.1", server.port());
  ASSERT_NE(socket, net::kNoSocket);
  // Two requests in one write, then a third: each answered in turn.
  ASSERT_TRUE(serve_test::send_text(socket, "GET /data.bin HTTP/1.1\r\n\r\nHEAD / HTTP/1.1\r\n\r\n"));
  // Both answers may arrive in one read; this string carries what lies beyond the first over to
  // the second, so the reads on this socket must share it.
  std::string pending;
  Response first = serve_test::read_response(socket, &pending);
  // The 74 announced bytes never come for a HEAD; without the flag the read would run into its
  // five second limit.
  Response second = serve_test::read_response(socket, &pending, 5000, true);
  ASSERT_TRUE(serve_test::send_text(socket, "GET /css/app.css HTTP/1.0\r\n\r\n"));
  Response third = serve_test::read_response(socket, &pending);
  EXPECT_EQ(first.body, "\x00\xff"s);
  EXPECT_EQ(first.headers["connection"], "keep-alive");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.headers["content-length"], "74");
  // HTTP/1.0 without keep-alive: the server closes after the answer.
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.headers["connection"], "close");
  EXPECT_TRUE(serve_test::closed_by_server(socket, 2000));
  net::close(socket);
}

// A browser opens several connections at once; none waits for another, and
// idle or slow ones are dropped after the time limit without holding
// anybody up.
TEST_F(ServeTest, ParallelConnectionsNeverWaitAndIdleOnesAreDropped) {
  // Both limits are longer than the second allowed for the eight answers below and shorter than
  // the five seconds given to the closing checks.
  ServerOptions options;
  options.idle_timeout_ms = 1500;
  options.request_timeout_ms = 1500;
  RunningServer server(file_, options);
  // Sends nothing, so it falls under the idle limit; the next one stops inside its head and falls
  // under the request limit.
  net::Socket idle = net::connect_tcp("127.0.0.1", server.port());
  net::Socket slow = net::connect_tcp("127.0.0.1", server.port());
  ASSERT_TRUE(serve_test::send_text(slow, "GET /index.html HTTP/1.1\r\nHo"));

  // Eight kept-alive connections, each asked before any is read, read in
  // the reverse order.
  std::vector<net::Socket> sockets;
  for (int i = 0; i < 8; ++i) {
    sockets.push_back(net::connect_tcp("127.0.0.1", server.port()));
    ASSERT_TRUE(serve_test::send_text(sockets.back(), "GET /index.html HTTP/1.1\r\n\r\n"));
  }
  auto start = std::chrono::steady_clock::now();
  // A server that handled one connection at a time would sit on the idle one for 1500 ms, so the
  // read of connection 7 would give up after 1000 ms with status 0.
  for (int i = 7; i >= 0; --i) {
    std::string pending;
    Response r = serve_test::read_response(sockets[static_cast<size_t>(i)], &pending, 1000);
    EXPECT_EQ(r.status, 200) << "connection " << i;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

  // The idle and the slow one are closed once their time is up; the others
  // were kept alive meanwhile, the same.
  EXPECT_TRUE(serve_test::closed_by_server(idle, 5000));
  EXPECT_TRUE(serve_test::closed_by_server(slow, 5000));
  for (net::Socket s : sockets) net::close(s);
  net::close(idle);
  net::close(slow);
  EXPECT_EQ(exchange(server.port(), get("/data.bin")).status, 200);
}

// A rebuild replaces the file in one step: the next request sees it. A file
// that is not one wpack wrote answers 500 until it is mended.
TEST_F(ServeTest, ReadsTheFileAgainWhenItChanged) {
  RunningServer server(file_);
  EXPECT_EQ(exchange(server.port(), get("/css/app.css")).body, "body { color: \"red\"; }\r\n");

  testing_support::write_file(dir_.file("site/css/app.css"), "p {}\n");
  testing_support::write_file(dir_.file("site/new.js"), "let x;");
  testing_support::RunResult run = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir_.path());
  ASSERT_NE(run.exit_code, 3) << run.out << run.err;
  EXPECT_EQ(exchange(server.port(), get("/css/app.css")).body, "p {}\r\n");
  EXPECT_EQ(exchange(server.port(), get("/new.js")).status, 200);
  // One notice for two requests: the first one reloaded, the second found nothing new. No wait is
  // needed, as the notice is given before the answer goes out.
  ASSERT_EQ(server.notices().size(), 1u);
  EXPECT_EQ(server.notices()[0], "read again: 8 files (123 bytes)");

  testing_support::write_file(file_, "int broken;\n");
  Response broken = exchange(server.port(), get("/css/app.css"));
  // The good site loaded earlier is not served in its place; the request after the next conversion
  // shows that the same server recovers.
  EXPECT_EQ(broken.status, 500);
  EXPECT_NE(broken.body.find("line 1: not a line wpack writes"), std::string::npos) << broken.body;
  run = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir_.path());
  EXPECT_EQ(exchange(server.port(), get("/css/app.css")).status, 200);
}

TEST_F(ServeTest, ListsTheRowsLargestFirst) {
  // The long name shows as its first 29 characters. No row carries the never served mark, since
  // the seven names stay different after the cut.
  testing_support::RunResult run =
      testing_support::run_program(WPACK_SERVE_BINARY, {"--list", "web.c"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "          74  text    index.html\n"
            "          24  text    css/app.css\n"
            "          17  binary  sp ace.txt\n"
            "          11  binary  img/logo.png\n"
            "           4  binary  font.WOFF2\n"
            "           3  binary  assets/inter-latin-400-normal\n"
            "           2  binary  data.bin\n"
            "         135  total   7 files\n");
  EXPECT_EQ(run.err, "");

#ifndef _WIN32  // Windows allows no line end in a file name
  // One line a row, whatever the name holds.
  testing_support::write_file(dir_.file("odd/line\nend.htm"), "x");
  ASSERT_EQ(testing_support::run_wpack({"odd", "TO", "odd.c", "NOPR"}, dir_.path()).exit_code, 0);
  run = testing_support::run_program(WPACK_SERVE_BINARY, {"--list", "odd.c"}, dir_.path());
  EXPECT_EQ(run.out, "           1  text    line%0Aend.htm\n           1  total   1 file\n");
#endif
}

TEST_F(ServeTest, EndsWithExitCode1ForWhatItCannotServe) {
  // Holds its port until the test ends, so the last case finds it in use.
  RunningServer taken(file_);
  testing_support::write_file(dir_.file("hand.c"), "#include <stdio.h>\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "wpack-serve: no file given (wpack-serve --help shows the usage)\n"},
      {{"--port", "70000", "web.c"}, "wpack-serve: not a port number: 70000 (wpack-serve --help shows the usage)\n"},
      {{"--list", "--port", "1", "web.c"},
       "wpack-serve: --list serves nothing: --port and --bind do not go with it (wpack-serve --help shows the usage)\n"},
      {{"--fast", "web.c"}, "wpack-serve: unknown option --fast (wpack-serve --help shows the usage)\n"},
      {{"web.c", "more.c"}, "wpack-serve: unexpected argument more.c (wpack-serve --help shows the usage)\n"},
      {{"none.c"}, "wpack-serve: cannot open none.c\n"},
      {{"--list", "hand.c"},
       "wpack-serve: hand.c: line 1: not a line wpack writes: \"#include <stdio.h>\" (not a file wpack wrote)\n"},
      {{"--port", std::to_string(taken.port()), "web.c"},
       "wpack-serve: 127.0.0.1 port " + std::to_string(taken.port()) + ": Address already in use\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    testing_support::RunResult run = testing_support::run_program(WPACK_SERVE_BINARY, c.args, dir_.path());
    EXPECT_EQ(run.exit_code, 1);
    // A script that waits on standard output for the serving line must not take an error for it.
    // Mistakes in the arguments carry the hint at --help, trouble with the file or the port does
    // not.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(ServeCommand, HelpAndVersion) {
  ScopedTempDir dir;
  testing_support::RunResult run = testing_support::run_program(WPACK_SERVE_BINARY, {"--version"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "wpack-serve " WPACK_TEST_VERSION_TEXT "\n");
  run = testing_support::run_program(WPACK_SERVE_BINARY, {"--help"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kServeUsage);
}

TEST(ServeCommand, ReadsPortAndAddress) {
  ServeCommand command;
  std::string error;
  ASSERT_TRUE(parse_serve_command({"--port=0", "--bind", "0.0.0.0", "web.c"}, &command, &error));
  EXPECT_EQ(command.port, 0);
  EXPECT_EQ(command.address, "0.0.0.0");
  EXPECT_EQ(command.file, "web.c");
  EXPECT_EQ(command.job, ServeCommand::Serve);
  // The same command is parsed into again: the port goes from 0 back to 8080, which shows that old
  // values do not carry over.
  ASSERT_TRUE(parse_serve_command({"web.c"}, &command, &error));
  EXPECT_EQ(command.port, 8080);
  EXPECT_EQ(command.address, "127.0.0.1");
  EXPECT_FALSE(parse_serve_command({"--port", "8o"}, &command, &error));
  EXPECT_FALSE(parse_serve_command({"--bind"}, &command, &error));
}

TEST(ServeHost, LoopbackNamesAndAddresses) {
  for (const char* host : {"127.0.0.1", "127.0.0.1:8080", "localhost", "LOCALHOST:1", "[::1]",
                           "[::1]:65535"}) {
    EXPECT_TRUE(http::names_loopback(host)) << host;
  }
  for (const char* host : {"", "evil.example", "localhost.evil.example", "127.0.0.1.nip.io",
                           "127.0.0.2", "[::1]x", "localhost:", "localhost:80:80", "[::2]:80"}) {
    EXPECT_FALSE(http::names_loopback(host)) << host;
  }
  // Bound elsewhere, the server answers for any host, as a device on the
  // network does.
  for (const char* address : {"127.0.0.1", "127.1.2.3", "[::1]"}) EXPECT_TRUE(is_loopback_address(address));
  for (const char* address : {"0.0.0.0", "[::]", "192.168.1.20", "[fe80::1]"}) {
    EXPECT_FALSE(is_loopback_address(address)) << address;
  }
}

// One address can hold only so many connections; refused ones get 503 from
// a thread of their own, so neither silent newcomers nor a full house hold
// up anyone else.
TEST_F(ServeTest, OnePeerCannotLockOthersOut) {
  ServerOptions options;
  options.max_per_peer = 4;
  RunningServer server(file_, options);
  // 127.0.0.2 stands for another computer of the network.
  std::vector<net::Socket> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(net::connect_tcp("127.0.0.1", server.port(), "127.0.0.2"));
    ASSERT_NE(held.back(), net::kNoSocket);
  }
  net::Socket fifth = net::connect_tcp("127.0.0.1", server.port(), "127.0.0.2");
  ASSERT_TRUE(serve_test::send_text(fifth, get("/data.bin")));
  std::string pending;
  EXPECT_EQ(serve_test::read_response(fifth, &pending).status, 503);
  EXPECT_TRUE(serve_test::closed_by_server(fifth, 2000));
  net::close(fifth);
  EXPECT_EQ(exchange(server.port(), get("/data.bin")).status, 200);

  // A connection that ends frees its place.
  net::close(held.back());
  held.pop_back();
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    net::Socket again = net::connect_tcp("127.0.0.1", server.port(), "127.0.0.2");
    std::string more;
    if (serve_test::send_text(again, get("/data.bin"))) status = serve_test::read_response(again, &more).status;
    net::close(again);
  }
  EXPECT_EQ(status, 200);
  for (net::Socket s : held) net::close(s);
}

TEST_F(ServeTest, AFullHouseAnswers503WithoutWaitingOnSilentClients) {
  ServerOptions options;
  options.max_connections = 2;
  RunningServer server(file_, options);
  std::vector<net::Socket> sockets;
  for (int i = 0; i < 2; ++i) sockets.push_back(net::connect_tcp("127.0.0.1", server.port()));
  // Silent newcomers: each refused one would be read for half a second by
  // the thread that accepts, were it that thread's job.
  for (int i = 0; i < 30; ++i) sockets.push_back(net::connect_tcp("127.0.0.1", server.port()));
  auto start = std::chrono::steady_clock::now();
  net::Socket client = net::connect_tcp("127.0.0.1", server.port());
  ASSERT_TRUE(serve_test::send_text(client, get("/data.bin")));
  std::string pending;
  Response r = serve_test::read_response(client, &pending, 10000);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "503 Too many connections: try again.\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(serve_test::closed_by_server(client, 2000));
  net::close(client);
  for (net::Socket s : sockets) net::close(s);
}

// The time limit is for the whole answer too, not only for each send: a
// client that takes a little now and then is cut off once it falls below
// the minimum rate.
TEST_F(ServeTest, AnAnswerMustGoAtAMinimumRate) {
  const size_t kBig = 8 << 20;
  testing_support::write_file(dir_.file("big/big.bin"), std::string(kBig, 'b'));
  ASSERT_EQ(testing_support::run_wpack({"big", "TO", "big.c", "NOPR"}, dir_.path()).exit_code, 0);
  ServerOptions options;
  options.send_timeout_ms = 1000;
  options.min_bytes_per_second = 4 << 20;  // 1 s + 2 s for the answer
  RunningServer server(dir_.file("big.c"), options);
  net::Socket socket = net::connect_tcp("127.0.0.1", server.port());
  ASSERT_TRUE(serve_test::send_text(socket, get("/big.bin")));
  size_t received = 0;
  bool ended = false;
  char chunk[16 << 10];
  auto start = std::chrono::steady_clock::now();
  // 160 KiB a second for 5 s, never stopping for a whole second; then as
  // fast as it comes, to the end.
  while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    bool slow = std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (net::wait(socket, false, 1000) <= 0) continue;
    long n = net::receive(socket, chunk, sizeof chunk);
    if (n <= 0) ended = true;
    else received += static_cast<size_t>(n);
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(received, kBig);
  net::close(socket);
  std::vector<std::string> log = server.log(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "200 GET /big.bin " + std::to_string(kBig));
}

// A file larger than any wpack writes is refused before a byte of it is
// read: at the start, with --list, and when it takes the served file's
// place (500 with the reason, until a good file is back).
TEST_F(ServeTest, AFileLargerThanWpackWritesIsRefusedUnread) {
  const std::string big = dir_.file("big.c");
  testing_support::write_file(big, "");
  std::filesystem::resize_file(big, 1ull << 30);  // sparse: no byte on the disk
  const std::string why = "big.c: 1073741824 bytes, larger than any file wpack writes (268435456 bytes at most)";
  for (const auto& args : {std::vector<std::string>{"big.c"}, std::vector<std::string>{"--list", "big.c"}}) {
    testing_support::RunResult run = testing_support::run_program(WPACK_SERVE_BINARY, args, dir_.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "wpack-serve: " + why + "\n");
  }

  RunningServer server(file_);
  std::filesystem::rename(file_, dir_.file("good.c"));
  std::filesystem::rename(big, file_);
  Response r = exchange(server.port(), get("/data.bin"));
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("web.c: 1073741824 bytes, larger than any file wpack writes"), std::string::npos)
      << r.body;
  std::filesystem::rename(dir_.file("good.c"), file_);
  EXPECT_EQ(exchange(server.port(), get("/data.bin")).status, 200);
}

// Opens that fail (no descriptor left) while the file is there, and an open
// on one thread that returns only after a rebuild has replaced the file.
std::atomic<bool> OpensFail{false};
std::atomic<std::thread::id> SlowThread{};
std::atomic<bool> SlowOpened{false}, Rebuilt{false};

platform::system::Handle faulty_open(const std::string& path, platform::system::OpenMode mode) {
  if (OpensFail) return platform::system::kNoHandle;
  platform::system::Handle file = platform::system::kSystemCalls.open(path, mode);
  if (std::this_thread::get_id() == SlowThread.load()) {
    SlowThread = std::thread::id();
    SlowOpened = true;
    for (int i = 0; i < 10000 && !Rebuilt; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return file;
}

// The served version stays while the file cannot be opened; of two looks
// around a rebuild the later decides, so a slow request that opened the old
// file never brings it back; a version replaced is freed with its last user.
TEST_F(ServeTest, AReloadNeverGoesBackAndAFileThatCannotBeOpenedKeepsTheSite) {
  std::string error;
  std::shared_ptr<const Site> first = load_site(file_, &error);
  ASSERT_TRUE(first) << error;
  std::weak_ptr<const Site> first_seen = first;
  SiteWatcher watcher(file_, first);
  first.reset();
  platform::system::Calls calls = platform::system::kSystemCalls;
  calls.open = faulty_open;
  platform::system::ScopedCalls faulty(calls);

  bool reloaded = false;
  OpensFail = true;
  std::shared_ptr<const Site> now = watcher.current(&error, &reloaded);
  OpensFail = false;
  ASSERT_TRUE(now);
  EXPECT_FALSE(reloaded);
  EXPECT_EQ(now->file.rows.size(), 7u);
  now.reset();

#ifndef _WIN32  // Windows lets no rebuild replace a file that is open
  std::shared_ptr<const Site> slow_one;
  bool slow_reloaded = false;
  std::thread slow([&] {
    SlowThread = std::this_thread::get_id();
    std::string why;
    slow_one = watcher.current(&why, &slow_reloaded);
  });
  while (!SlowOpened) std::this_thread::yield();  // it holds the old file now
#endif
  testing_support::write_file(dir_.file("site/new.js"), "let x;");
  testing_support::RunResult run = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir_.path());
  now = watcher.current(&error, &reloaded);
#ifndef _WIN32
  Rebuilt = true;
  slow.join();
  ASSERT_TRUE(slow_one);
  EXPECT_EQ(slow_one->file.rows.size(), 8u);
  EXPECT_FALSE(slow_reloaded);
#endif
  ASSERT_NE(run.exit_code, 3);
  ASSERT_TRUE(now);
  EXPECT_TRUE(reloaded);
  EXPECT_EQ(now->file.rows.size(), 8u);
  EXPECT_TRUE(first_seen.expired());
}

// A stream that takes nothing holds up no line's sender: lines beyond the
// queue's room are dropped and counted, and the count is told once the
// stream takes lines again.
TEST(ServeLog, AStreamThatTakesNothingDropsLinesAndSaysHowMany) {
  std::mutex mutex;
  std::condition_variable changed;
  bool blocked = true;
  std::vector<std::pair<int, std::string>> written;
  {
    LogQueue queue(
        [&](int stream, const std::string& lines) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return !blocked; });
          written.emplace_back(stream, lines);
        },
        100);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) queue.add(1, "200 GET /line" + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The writer took the first lines and waits; a few more fit.
    EXPECT_GT(queue.dropped(), 30u);
    {
      std::lock_guard<std::mutex> lock(mutex);
      blocked = false;
    }
    changed.notify_all();
  }
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0].first, 1);
  EXPECT_EQ(written[0].second.compare(0, 15, "200 GET /line0\n"), 0) << written[0].second;
  EXPECT_EQ(written.back().first, 2);
  EXPECT_NE(written.back().second.find(" log lines dropped: standard output or error took no more"),
            std::string::npos)
      << written.back().second;
}

}  // namespace
