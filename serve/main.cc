// wpack-serve: serves a C file that wpack wrote over HTTP, each row of its
// table by its web name, so a site can be seen as the device will serve it.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "serve/log_queue.h"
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

// Ends the process at once, without flushing: standard output may be a pipe
// nobody reads, and a flush would wait on it for ever.
void on_interrupt() { std::_Exit(0); }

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
  LogQueue* queue = lines.get();
  SiteWatcher watcher(command.file, site);
  ServerOptions options;
  options.address = command.address;
  options.port = command.port;
  options.log = [queue](const std::string& line) { queue->add(1, line); };
  options.notice = [queue](const std::string& line) { queue->add(2, "wpack-serve: " + line); };
  Server server(watcher, options);
  if (!server.open(&error)) fail(error);
  queue->add(1, serving_line(*site, command.file, server.bound_address(), server.bound_port()));
  if (!server.on_loopback()) {
    queue->add(2, "wpack-serve: listening on " + server.bound_address() +
                      ": the site is now served to the network, not only to this computer");
  }
  server.run();
  platform::end_process(0);
}
