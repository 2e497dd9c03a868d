#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serve/http.h"
#include "serve/serve.h"
#include "serve/serve_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace std::string_literals;
using serve_test::exchange;
using serve_test::Response;
using serve_test::RunningServer;
using testing_support::ScopedTempDir;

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
  std::string pending;
  Response first = serve_test::read_response(socket, &pending);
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
  ServerOptions options;
  options.idle_timeout_ms = 1500;
  options.request_timeout_ms = 1500;
  RunningServer server(file_, options);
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
  ASSERT_EQ(server.notices().size(), 1u);
  EXPECT_EQ(server.notices()[0], "read again: 8 files (123 bytes)");

  testing_support::write_file(file_, "int broken;\n");
  Response broken = exchange(server.port(), get("/css/app.css"));
  EXPECT_EQ(broken.status, 500);
  EXPECT_NE(broken.body.find("line 1: not a line wpack writes"), std::string::npos) << broken.body;
  run = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir_.path());
  EXPECT_EQ(exchange(server.port(), get("/css/app.css")).status, 200);
}

TEST_F(ServeTest, ListsTheRowsLargestFirst) {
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
  ASSERT_TRUE(parse_serve_command({"web.c"}, &command, &error));
  EXPECT_EQ(command.port, 8080);
  EXPECT_EQ(command.address, "127.0.0.1");
  EXPECT_FALSE(parse_serve_command({"--port", "8o"}, &command, &error));
  EXPECT_FALSE(parse_serve_command({"--bind"}, &command, &error));
}

}  // namespace
