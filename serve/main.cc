// wpack-serve: serves a C file that wpack wrote over HTTP, each row of its
// table by its web name, so a site can be seen as the device will serve it.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check/check.h"
#include "platform/platform.h"
#include "serve/live.h"
#include "serve/log_queue.h"
#include "serve/process.h"
#include "serve/proxy.h"
#include "serve/request_tally.h"
#include "serve/serve.h"
#include "serve/server.h"
#include "serve/site.h"
#include "serve/socket.h"
#include "serve/watch.h"

namespace {

// --watch's private folder, removed at every end of the process (which a
// signal's thread may begin while main sets it).
std::mutex folder_mutex;
std::string private_folder;  // guarded by folder_mutex
// What the first pack said, until serving has begun; then nullptr.
std::vector<std::string>* first_pack_said = nullptr;

void clean_up() {
  std::lock_guard<std::mutex> lock(folder_mutex);
  if (private_folder.empty()) return;
  proc::end_running_program();
  proc::remove_folder(private_folder);
}

// "wpack-serve: <message>", exit code 1.
[[noreturn]] void fail(const std::string& message) {
  clean_up();
  std::fprintf(stderr, "wpack-serve: %s\n", message.c_str());
  platform::end_process(1);
}

void write_line(FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Once serving has begun, every line goes out through this queue, so that a
// stream nobody reads never holds up a request, a pack or Ctrl-C.
std::atomic<LogQueue*> Lines{nullptr};

// A line for standard output (1) or standard error (2).
void say(int stream, const std::string& line) {
  if (LogQueue* lines = Lines) {
    lines->add(stream, line);
  } else {
    write_line(stream == 1 ? stdout : stderr, line);
  }
}

// What the end of a session reports: the rows no request asked for.
struct Session {
  std::atomic<SiteWatcher*> watcher{nullptr};  // set once serving has begun
  RequestTally tally;
};
Session session;

void on_interrupt() {
  if (SiteWatcher* watcher = session.watcher) {
    std::string error;
    bool reloaded = false;
    std::shared_ptr<const Site> site = watcher->current(&error, &reloaded);
    std::string rows = site ? session.tally.never_requested(*site) : "";
    if (!rows.empty() && rows.back() == '\n') rows.pop_back();
    if (!rows.empty()) say(1, rows);
  }
  // Standard output may be a pipe nobody reads: its lines get a moment, and
  // the process ends without a flush that could wait on it for ever.
  if (LogQueue* lines = Lines) lines->wait_written(2000);
  clean_up();
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  proc::arm_other_ends(clean_up);
  platform::arm_interrupt(on_interrupt);
  ServeCommand command;
  std::string error;
  if (!parse_serve_command(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
    fail(error + " (wpack-serve --help shows the usage)");
  }
  if (command.job == ServeCommand::Help) {
    std::fputs(kServeUsage, stdout);
    platform::end_process(0);
  }
  if (command.job == ServeCommand::Version) {
    write_line(stdout, "wpack-serve " + platform::read_version_info().version);
    platform::end_process(0);
  }

  Device device;
  if (!command.proxy.empty() && !parse_device_url(command.proxy, &device, &error)) fail(error);

  std::shared_ptr<const Site> site;
  std::unique_ptr<FolderWatch> watch;
  std::vector<std::string> first_report;  // the first pack's lines
  std::string served = command.file;
  if (command.job == ServeCommand::Watch) {
    if (!platform::is_folder(command.file)) {
      fail(platform::path_exists(command.file) ? "--watch needs a folder: " + command.file + " is a file"
                                               : "--watch " + command.file + ": no such folder");
    }
    WatchSettings settings;
    settings.folder = command.file;
    settings.wpack = proc::find_program(command.wpack);
    if (settings.wpack.empty()) {
      fail("cannot find " + command.wpack + " beside wpack-serve or on PATH (--wpack names the program)");
    }
    settings.work = proc::make_private_folder(&error);
    if (settings.work.empty()) fail(error);
    {
      std::lock_guard<std::mutex> lock(folder_mutex);
      private_folder = settings.work;
    }
    // The first pack's lines wait for the first line on standard output.
    settings.report = [](const std::string& line) {
      if (first_pack_said) {
        first_pack_said->push_back(line);
      } else {
        say(2, line);
      }
    };
    settings.check = [options = command.check](const Site& packed, bool* problem) {
      CheckReport report = check_generated_file(packed.file, options);
      *problem = report.problem;
      return report.last_line;
    };
    watch = std::make_unique<FolderWatch>(settings);
    std::vector<std::string> said;
    first_pack_said = &said;
    bool packed = watch->pack_first(&error);
    first_pack_said = nullptr;
    if (!packed) {
      for (const std::string& line : said) write_line(stderr, line);
      fail("the first pack of " + command.file + " failed: " + error);
    }
    first_report.swap(said);
    site = watch->first_site();
    served = watch->served_file();
  } else {
    site = load_site(command.file, &error);
    if (!site) fail(error);
  }
  if (command.job == ServeCommand::List) {
    std::fputs(list_rows(*site).c_str(), stdout);
    platform::end_process(0);
  }
  if (command.job == ServeCommand::Check) {
    CheckReport check = check_generated_file(site->file, command.check);
    std::fputs(check.text().c_str(), stdout);
    platform::end_process(check.exit_code());
  }

  std::unique_ptr<LogQueue> lines;
  try {
    lines = std::make_unique<LogQueue>([](int stream, const std::string& text) {
      FILE* to = stream == 1 ? stdout : stderr;
      std::fwrite(text.data(), 1, text.size(), to);
      std::fflush(to);
    });
  } catch (const std::exception&) {
    fail("cannot start a thread");
  }
  Lines = lines.get();
  SiteWatcher watcher(served, site);
  ServerOptions options;
  options.address = command.address;
  options.port = command.port;
  options.log = [](const std::string& line) { say(1, line); };
  options.notice = [](const std::string& line) { say(2, "wpack-serve: " + line); };
  options.served = [](const std::string& web_name) { session.tally.count(web_name); };
  if (watch) {
    options.reserved = [&watch](const HandedRequest& handed) { return answer_live(handed, *watch); };
  }
  std::unique_ptr<Proxy> proxy;
  if (!command.proxy.empty()) {
    ProxyLimits limits;
    limits.answer_ms = options.request_timeout_ms;
    limits.idle_ms = options.send_timeout_ms;
    proxy = std::make_unique<Proxy>(device, limits, options.notice);
    options.fallback = [&proxy](const HandedRequest& handed) { return proxy->forward(handed); };
  }
  Server server(watcher, options);
  if (!server.open(&error)) fail(error);
  session.watcher = &watcher;
  say(1, serving_line(*site, command.file, server.bound_address(), server.bound_port(),
                      watch != nullptr));
  // Problems are seen before the first page is opened (each pack of
  // --watch has said its own). After the first line on standard output, so
  // that it stays the first a script reads where standard error goes to the
  // same place; requests are answered only from run() on.
  if (!watch) say(2, check_generated_file(site->file, command.check).last_line);
  for (const std::string& line : first_report) say(2, line);
  if (!server.on_loopback()) {
    say(2, "wpack-serve: listening on " + server.bound_address() +
               ": the site is now served to the network, not only to this computer");
  }
  if (watch) watch->start(watcher);
  server.run();
  clean_up();
  platform::end_process(0);
}
