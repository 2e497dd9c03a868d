// wpack-serve's command line and its two jobs: listing a generated file's
// rows, and serving them over HTTP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"
#include "serve/site.h"

struct ServeCommand {
  enum Job { Serve, Watch, List, Check, Help, Version } job = Serve;
  std::string file;    // the C file, or with --watch the site's folder
  CheckOptions check;  // --check's, and the line serving prints at start
  std::string wpack = "wpack";  // --wpack: the program that packs for --watch
  std::string proxy;   // --proxy: the device's address, "" for none
  std::string address = "127.0.0.1";
  uint16_t port = 8080;
};

/// Reads the arguments (without the program's name). False with `error`
/// set when they are not a command.
bool parse_serve_command(const std::vector<std::string>& args, ServeCommand* command,
                         std::string* error);

/// The usage text of --help.
extern const char kServeUsage[];

/// The --list text: each row (bytes, text or binary, web name), largest
/// first, then the total.
std::string list_rows(const Site& site);

/// The first line on standard output when serving. `live`: the address
/// of --watch's live page is named too.
std::string serving_line(const Site& site, const std::string& file, const std::string& address,
                         uint16_t port, bool live = false);
