// --watch: a folder packed by the real wpack, packed again on each change,
// served by a server in the test with the live page's answers beside it.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serve/live.h"
#include "serve/process.h"
#include "testing/serve_support.h"
#include "serve/watch.h"
#include "testing/test_support.h"

namespace {

using namespace std::string_literals;
using serve_test::exchange;
using serve_test::Response;
using testing_support::ScopedTempDir;

// Connection: close asks for one answer per connection, and the blank line at the end closes a
// request without a body.
std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// True once `done` holds; gives up after 10 s (a pack comes within a few
// hundred milliseconds, so the limit only ends a broken run).
bool eventually(const std::function<bool()>& done) {
  // The limit counts the sleeps alone; the time that `done` itself takes, a fetch for instance,
  // comes on top.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The site of the server tests in a folder, watched and served.
class WatchTest : public ::testing::Test {
 protected:
  // Prepares the folder and the settings but starts nothing, so a test can still alter the site or
  // set settings_.check before it calls start.
  void SetUp() override {
    for (const auto& f : serve_test::kSiteFiles) write(f.first, f.second);
    std::string error;
    settings_.folder = site_;
    settings_.wpack = testing_support::wpack_binary();
    settings_.work = proc::make_private_folder(&error);
    ASSERT_NE(settings_.work, "") << error;
    // Called on the test's own thread during pack_first and on the watching thread afterwards,
    // hence the lock around reports_.
    settings_.report = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(line);
    };
  }
  // The order matters: run has to return before its thread is joined, and the watching has to end
  // before the work folder goes, since a pack under way still writes there. The tests for null and
  // joinable cover a start that gave up early.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    if (watch_) watch_->stop();
    proc::remove_folder(settings_.work);
  }
  void write(const std::string& name, const std::string& bytes) {
    testing_support::write_file(site_ + "/" + name, bytes);
  }
  // Packs, serves and watches; false when the first pack failed.
  bool start(std::string* error) {
    // FolderWatch gets a copy, so settings_ altered after this point has no effect on it.
    watch_ = std::make_unique<FolderWatch>(settings_);
    // Returning here leaves watcher_ and server_ null and no thread running.
    if (!watch_->pack_first(error)) return false;
    watcher_ = std::make_unique<SiteWatcher>(watch_->served_file(), watch_->first_site());
    ServerOptions options;
    // The system picks a free port, so that runs side by side do not clash; fetch asks the server
    // for the number.
    options.port = 0;
    options.reserved = [this](const HandedRequest& handed) { return answer_live(handed, *watch_, 300); };
    server_ = std::make_unique<Server>(*watcher_, options);
    // Opened before run gets its thread, so bound_port is known by the time start returns.
    if (!server_->open(error)) return false;
    thread_ = std::thread([this] { server_->run(); });
    // Last, so that the early returns above leave no watching thread behind.
    watch_->start(*watcher_);
    return true;
  }
  // A copy made under the lock, since the watching thread may add a line while the test compares.
  std::vector<std::string> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  Response fetch(const std::string& path) { return exchange(server_->bound_port(), get(path)); }

  ScopedTempDir dir_;
  // Initialised from dir_, which therefore has to be declared before it.
  std::string site_ = dir_.file("site");
  WatchSettings settings_;
  std::unique_ptr<FolderWatch> watch_;
  std::unique_ptr<SiteWatcher> watcher_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

TEST_F(WatchTest, ServesEachPackAsTheDeviceWouldAndPacksAgainOnEveryChange) {
  std::string error;
  ASSERT_TRUE(start(&error)) << error;
  // The third line holds a time that differs from run to run, so it is compared with itself here;
  // the comparison still proves that there are exactly three lines and what the first two say.
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Web name cut to 29 characters: " + site_ + "/" + serve_test::kCutName +
                               " is served as \"assets/inter-latin-400-normal\"",
                           "  Pages ask for the whole name: keep names to 29 characters (for a "
                           "bundler's output, see \"From a bundler\" in wpack's README.md)",
                           reports().at(2)}));
  // rfind with position 0 tests how the line begins, which leaves out the milliseconds at its end.
  EXPECT_EQ(reports().at(2).rfind("wpack-serve: packed 7 files (135 bytes) in ", 0), 0u);

  // Every row answers with exactly the C file's bytes.
  std::string why;
  std::shared_ptr<const Site> site = load_site(watch_->served_file(), &why);
  ASSERT_TRUE(site) << why;
  for (const GeneratedRow& row : site->file.rows) {
    if (row.web_name.size() == 29) continue;  // the cut name: see the server's tests
    std::string path;
    // Only a blank is escaped: "a b" is asked for as "a%20b". A site file whose name holds another
    // character special in a URL, such as % or ?, would need more here.
    for (char c : row.web_name) path += c == ' ' ? "%20"s : std::string(1, c);
    EXPECT_EQ(fetch("/" + path).body, row.body(site->file.arrays)) << row.web_name;
  }

  // The cases run in order on one folder and build on each other: "renamed" moves the js/new.js
  // that "added" wrote. The stylesheet is written with LF but expected with CRLF, the form in
  // which the pack serves it.
  const struct {
    const char* what;
    std::function<void()> change;
    std::string path;
    int status;
    std::string body;  // "*" when not compared
  } cases[] = {
      {"changed", [&] { write("css/app.css", "p { margin: 0 }\n"); }, "/css/app.css", 200, "p { margin: 0 }\r\n"},
      {"added", [&] { write("js/new.js", "export {};"); }, "/js/new.js", 200, "export {};"},
      {"removed", [&] { std::remove((site_ + "/data.bin").c_str()); }, "/data.bin", 404, "*"},
      {"renamed", [&] { std::rename((site_ + "/js/new.js").c_str(), (site_ + "/js/old.js").c_str()); },
       "/js/new.js", 404, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The pack is made on another thread, so the answer is asked for until it fits. That also ends
    // each change before the next one begins.
    EXPECT_TRUE(eventually([&] {
      Response r = fetch(c.path);
      return r.status == c.status && (c.body == "*" || r.body == c.body);
    }));
  }
  // Needs no waiting: the pack that dropped js/new.js was made from a folder that already held
  // js/old.js.
  EXPECT_EQ(fetch("/js/old.js").body, "export {};");
  EXPECT_EQ(fetch("/index.html").status, 200);
}

// The live page's events: the pack being served first, then each pack as it
// comes; a pack that fails is told, and the last good one stays served.
TEST_F(WatchTest, TellsTheLivePageOfEachPackAndKeepsTheLastGoodOne) {
  // Reports a problem for exactly 7 files, which is what both good packs here hold. This shows
  // that a finding of the check reaches the page and does not keep the pack from being served.
  settings_.check = [](const Site& site, bool* problem) {
    *problem = site.file.rows.size() == 7;
    return "Checked " + std::to_string(site.file.rows.size()) + " files";
  };
  std::string error;
  ASSERT_TRUE(start(&error)) << error;
  Response page = fetch(kLivePath);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("new EventSource(\"/__wpack/events\")"), std::string::npos);
  // A path below the reserved prefix that is not one of the live page's own gets a 404.
  EXPECT_EQ(fetch("/__wpack/other").status, 404);

  // A socket held by the test instead of fetch, because this answer stays open and brings several
  // packs one after the other.
  net::Socket events = net::connect_tcp("127.0.0.1", server_->bound_port());
  ASSERT_TRUE(serve_test::send_text(events, get(kEventsPath)));
  std::string received;
  // Reads until `count` events have come.
  auto read_events = [&](size_t count) {
    char chunk[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t found = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // Counted afresh over everything received so far, so `count` is a total for the connection:
      // read_events(2) waits for the second event, not for two more.
      found = 0;
      for (size_t at = received.find("event: pack\n"); at != std::string::npos;
           at = received.find("event: pack\n", at + 1)) {
        ++found;
      }
      // An event's name can arrive ahead of its data. Asking for the blank line at the end makes
      // sure that the last event is whole before its text is compared.
      if (found >= count && received.size() >= 2 && received.compare(received.size() - 2, 2, "\n\n") == 0) break;
      // Waits in steps of 100 ms so that the deadline is looked at even when nothing comes.
      if (net::wait(events, false, 100) <= 0) continue;
      long n = net::receive(events, chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<size_t>(n));
    }
    return found;
  };
  // The exact count also fails when more packs were told of than the test caused.
  ASSERT_EQ(read_events(1), 1u);
  EXPECT_NE(received.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  std::string json_site;  // a Windows path's backslashes, as JSON writes them
  // For example C:\t becomes C:\\t; without this the expected notice would not match on Windows.
  for (char c : site_) json_site += c == '\\' ? "\\\\" : std::string(1, c);
  // The cut name's notice and the line that says what to do.
  const std::string cut_notices = "Web name cut to 29 characters: " + json_site + "/" + serve_test::kCutName +
                                 " is served as \\\"assets/inter-latin-400-normal\\\"\",\"" +
                                 "  Pages ask for the whole name: keep names to 29 characters (for a "
                                 "bundler's output, see \\\"From a bundler\\\" in wpack's README.md)";
  // The pack ended before this connection was made, yet its state comes as the first event,
  // straight after the blank line that ends the headers.
  EXPECT_NE(received.find("\r\n\r\nevent: pack\ndata: {\"number\":1,\"served\":1,\"ok\":true,"
                          "\"summary\":\"7 files (135 bytes)\",\"check\":\"Checked 7 files\",\"checkProblem\":true,"
                          "\"problems\":[\"" + cut_notices + "\"]}\n\n"),
            std::string::npos)
      << received;

  // A name that only the live page may have: the pack is refused.
  write("__wpack/live", "mine");
  // The refused pack counts as number 2 while `served` stays at 1. Its check is empty because a
  // refused site is not handed to the check.
  ASSERT_EQ(read_events(2), 2u);
  EXPECT_NE(received.find("data: {\"number\":2,\"served\":1,\"ok\":false,"
                          "\"summary\":\"the pack failed: a web name is refused\",\"check\":\"\",\"checkProblem\":false,"
                          "\"problems\":[\"" +
                          cut_notices + "\",\"The web name __wpack/live is refused: names beginning "
                          "with __wpack/ are the live page's own\"]}\n\n"),
            std::string::npos)
      << received;
  // Can be read without waiting: pack reports its lines before it publishes the state that the
  // event is made from.
  EXPECT_EQ(reports().back(), "wpack-serve: the pack failed: a web name is refused; the last good pack is still served");
  EXPECT_EQ(fetch("/index.html").status, 200);

  // The removal and the new index.html are meant to fall into one pack: the watch waits until the
  // folder has stood still for settle_ms. The number 3 below counts on it.
  testing_support::remove_tree(site_ + "/__wpack");
  write("index.html", "<p>again</p>");
  ASSERT_EQ(read_events(3), 3u);
  // `served` goes from 1 to 3, since it takes the pack's own number and does not count the good
  // ones.
  EXPECT_NE(received.find("data: {\"number\":3,\"served\":3,\"ok\":true,\"summary\":\"7 files (73 bytes)\","
                          "\"check\":\"Checked 7 files\",\"checkProblem\":true,"),
            std::string::npos)
      << received;
  EXPECT_EQ(fetch("/").body, "<p>again</p>");
  net::close(events);
}

TEST_F(WatchTest, AFirstPackThatFailsLeavesNothingToServe) {
  // An empty file is enough, as the refusal looks at the name alone.
  write("__wpack/x.js", "");
  std::string error;
  EXPECT_FALSE(start(&error));
  EXPECT_EQ(error, "a web name is refused");
  // Without the words about the last good pack, because no pack has succeeded yet.
  EXPECT_EQ(reports().back(), "wpack-serve: the pack failed: a web name is refused");
  // wpack itself succeeded, so pack.c was there and was removed after the refusal. site.c is
  // missing because the name is checked before the pack is put in place.
  EXPECT_EQ(testing_support::folder_names(settings_.work), (std::vector<std::string>{"pack.err", "pack.out"}));
}

TEST(WatchProgram, EndsWithExitCode1ForWhatItCannotWatch) {
  ScopedTempDir dir;
  testing_support::write_file(dir.file("web.c"), "");
  testing_support::write_file(dir.file("refused/__wpack/live"), "");
  const std::string wpack = testing_support::wpack_binary();
  // The whole of standard error is compared, so a case fixes the order of the lines as well: for
  // "refused" first the pack's message, then its outcome, then the program's own last line.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--watch", "web.c"}, "wpack-serve: --watch needs a folder: web.c is a file\n"},
      {{"--watch", "none"}, "wpack-serve: --watch none: no such folder\n"},
      {{"--watch", "refused", "--wpack", wpack},
       "The web name __wpack/live is refused: names beginning with __wpack/ are the live page's own\n"
       "wpack-serve: the pack failed: a web name is refused\n"
       "wpack-serve: the first pack of refused failed: a web name is refused\n"},
      {{"--watch", ".", "--wpack", "no-such-wpack"},
       "wpack-serve: cannot find no-such-wpack beside wpack-serve or on PATH (--wpack names the program)\n"},
      {{"--watch", ".", "web.c"}, "wpack-serve: --watch serves a folder: no FILE.c goes with it (wpack-serve --help shows the usage)\n"},
      {{"--wpack", wpack, "web.c"}, "wpack-serve: --wpack goes with --watch (wpack-serve --help shows the usage)\n"},
      {{"--list", "--watch", "."}, "wpack-serve: --list reads a C file: --watch and --proxy do not go with it (wpack-serve --help shows the usage)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // Runs inside the temporary folder, so the relative names in the arguments show up unchanged
    // in the messages.
    testing_support::RunResult run = testing_support::run_program(WPACK_SERVE_BINARY, c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(WatchPack, QuotesTheNamesForWpacksCommandLine) {
  std::vector<std::string> args;
  std::string error;
  ASSERT_TRUE(pack_arguments("my site, 'new'", "/tmp/w/pack.c", &args, &error));
  // The name ends in three quotes: two stand for its own last quote and the third closes the
  // string. The blank and the comma need nothing beyond the quotes.
  EXPECT_EQ(args, (std::vector<std::string>{"'my site, ''new'''", "TO", "'/tmp/w/pack.c'", "NOPRINT"}));
  // One name for each kind of refusal: a separator, "&", the two comment openers and a line end.
  for (const char* name : {"a;b", "a&b", "a//b", "a/*b", "a\nb"}) {
    EXPECT_FALSE(pack_arguments(name, "/tmp/w/pack.c", &args, &error)) << name;
  }
  // `error` is overwritten on each turn, so this is the message for the last name in the list, its
  // line end included.
  EXPECT_EQ(error, "--watch a\nb: the name holds a character that wpack's command line cannot carry (; & // /* tab or line end)");
}

}  // namespace
