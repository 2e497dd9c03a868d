// wpack-serve: serves a C file that wpack wrote over HTTP, each row of its
// table by its web name, so a site can be seen as the device will serve it.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "check/check.h"
#include "platform/platform.h"
#include "serve/request_tally.h"
#include "serve/serve.h"
#include "serve/server.h"
#include "serve/site.h"
#include "serve/socket.h"

namespace {

// "wpack-serve: <message>", exit code 1.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "wpack-serve: %s\n", message.c_str());
  platform::end_process(1);
}

void write_line(FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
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
    if (site) std::fputs(session.tally.never_requested(*site).c_str(), stdout);
  }
  platform::end_process(0);
}

// A loopback address (127.0.0.0/8, ::1), numeric as the server reports it.
bool is_loopback(const std::string& numeric_address) {
  return numeric_address.compare(0, 4, "127.") == 0 || numeric_address == "[::1]";
}

}  // namespace

int main(int argc, char** argv) {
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

  std::shared_ptr<const Site> site = load_site(command.file, &error);
  if (!site) fail(error);
  if (command.job == ServeCommand::List) {
    std::fputs(list_rows(*site).c_str(), stdout);
    platform::end_process(0);
  }
  CheckReport check = check_generated_file(site->file, command.check);
  if (command.job == ServeCommand::Check) {
    std::fputs(check.text().c_str(), stdout);
    platform::end_process(check.exit_code());
  }

  SiteWatcher watcher(command.file, site);
  ServerOptions options;
  options.address = command.address;
  options.port = command.port;
  options.log = [](const std::string& line) { write_line(stdout, line); };
  options.notice = [](const std::string& line) { write_line(stderr, "wpack-serve: " + line); };
  options.served = [](const std::string& web_name) { session.tally.count(web_name); };
  Server server(watcher, options);
  if (!server.open(&error)) fail(error);
  session.watcher = &watcher;
  // The first line on standard output stays the first a script reads, also
  // where standard error goes to the same place; requests are answered only
  // from run() on, so the check's line still comes before the first answer.
  write_line(stdout, serving_line(*site, command.file, server.bound_address(), server.bound_port()));
  write_line(stderr, check.last_line);
  if (!is_loopback(server.bound_address())) {
    write_line(stderr, "wpack-serve: listening on " + server.bound_address() +
                           ": the site is now served to the network, not only to this computer");
  }
  server.run();
  platform::end_process(0);
}
