// The whole command-line phase on fuzzed input: the program's arguments, a
// command file and the lines typed at the ">>" prompt. Every input must end
// either in settings the later phases can use or in a report that ends the
// run with exit code 3; anything else (a crash, a sanitizer report, a
// hang, another exit code) is a fault.
//
// The input is three parts separated by 0x01 bytes:
//   arguments (separated by 0x00) 0x01 command file 0x01 standard input
// An argument that starts with "@" and names something always names the
// command file of the second part, so no other file is ever read.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/invocation.h"
#include "cmdline/scanner.h"
#include "convert/input_files.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "run/settings.h"
#include "testing/command_helpers.h"

// What the target may do to the machine's files goes through the platform's
// call table, which it runs with these entries replaced.
using platform::system::Calls;
using platform::system::kSystemCalls;

// A fuzzed output path may name any file on the machine, and a stop removes
// the output: the target removes nothing.
bool remove_nothing(const std::string&) { return false; }
bool remove_nothing_open(platform::system::Handle, const std::string&) { return false; }

// A fuzzed name that is a folder (".", "/", "..") is walked file by file; a
// walk of the whole machine would take minutes. Only folders inside this one
// are listed; any other reads as unreadable. Seeds name it, so the walk
// itself is fuzzed.
constexpr char kSiteFolder[] = "/tmp/wpack-fuzz-site";

bool list_site_only(const std::string& path, std::vector<platform::FolderEntry>* entries) {
  char resolved[PATH_MAX];
  size_t n = sizeof kSiteFolder - 1;
  if (!realpath(path.empty() ? "." : path.c_str(), resolved) ||
      std::strncmp(resolved, kSiteFolder, n) != 0 || (resolved[n] != '\0' && resolved[n] != '/')) {
    return false;
  }
  return kSystemCalls.list(path, entries);
}

Calls confined_calls() {
  Calls calls = kSystemCalls;
  calls.remove = remove_nothing;
  calls.remove_open = remove_nothing_open;
  calls.list = list_site_only;
  return calls;
}

namespace {

// A small site for folder inputs: nested folders, a hidden file, a link.
void make_site_folder() {
  const std::string root = kSiteFolder;
  for (const char* folder : {"", "/css", "/img", "/img/deep", "/.hidden"}) {
    mkdir((root + folder).c_str(), 0755);
  }
  for (const char* file : {"/index.htm", "/css/style.css", "/img/logo.gif", "/img/deep/a b.htm",
                           "/.hidden/x.htm", "/.dot"}) {
    FILE* f = std::fopen((root + file).c_str(), "wb");
    if (f) std::fclose(f);
  }
  symlink("index.htm", (root + "/link.htm").c_str());
}

struct Ended {
  int code;
};
void throw_ended(int code) { throw Ended{code}; }

struct Scratch {
  std::string command_file;  // holds the second part of each input
  std::string console;       // holds the third part, read as standard input
};

Scratch& scratch() {
  static Scratch files = [] {
    char dir[] = "/tmp/wpack-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    make_site_folder();
    // Console text goes nowhere; libFuzzer reports on standard error.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    platform::set_end_process_hook_for_test(throw_ended);
    return Scratch{std::string(dir) + "/site.cmd", std::string(dir) + "/console.txt"};
  }();
  return files;
}

void write_whole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// What settings that made it through the grammar must hold.
void check_settings() {
  if (!InputFileList.head) std::abort();
  if (Settings.page_width < 79 || Settings.page_width > 132) std::abort();
  if (Settings.page_length < 10 || Settings.page_length > 65535) std::abort();
  if (Settings.output.shown.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& files = scratch();
  std::vector<std::string> parts = split(std::string(reinterpret_cast<const char*>(data), size), '\x01');
  parts.resize(std::max<size_t>(parts.size(), 3));
  std::vector<std::string> args = split(parts[0], '\0');
  if (args.size() > 1 || !args[0].empty()) {
    if (args[0].size() > 1 && args[0][0] == '@') args[0] = "@" + files.command_file;
  } else {
    args.clear();
  }
  write_whole(files.command_file, parts[1]);
  write_whole(files.console, parts[2]);
  if (!std::freopen(files.console.c_str(), "rb", stdin)) std::abort();

  cmdline_test::reset_all();
  cmdline_test::Arguments arguments(args);
  platform::system::ScopedCalls confined(confined_calls());
  try {
    read_command(arguments.argc(), arguments.argv());
    check_settings();
  } catch (const Ended& end) {
    if (end.code != 3) std::abort();
  }
  release_invocation_echo();
  // Records that a stop left off the list live only in the pool: give them
  // back now, so nothing of this input is left for the leak check at exit.
  reset_input_files_for_test();
  return 0;
}
