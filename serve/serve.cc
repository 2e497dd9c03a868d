/*
 * Turns command-line arguments into a ServeCommand and words the text that listing and serving
 * print. parse_serve_command walks the arguments once, looks each up in a table, and lets that
 * row's function store the value and note in OptionsSeen what was given. check_combination runs
 * after the last argument, because its rules concern options that may come in any order, and it
 * settles the final job. The first error stops the parse, with its text in `error`. list_rows and
 * serving_line only read a Site and return text.
 */
#include "serve/serve.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

// The extern declaration in serve.h gives this const array external linkage; without it the name
// would be local to this source file. The defaults named in the text repeat the initial values in
// ServeCommand, so change both together.
const char kServeUsage[] =
    "Usage: wpack-serve [--port N] [--bind ADDRESS] [--proxy URL] FILE.c\n"
    "       wpack-serve --watch DIR [--wpack PROGRAM] [--port N] [--bind ADDRESS] [--proxy URL]\n"
    "       wpack-serve --list FILE.c\n"
    "       wpack-serve --check [--allow-external] [--max-bytes N]\n"
    "                   [--dynamic GLOB]... FILE.c\n"
    "\n"
    "Serves the files of a C file that wpack wrote over HTTP, as the device\n"
    "will serve them: each row of its table FileTab by its web name. One line a\n"
    "request: STATUS METHOD PATH BYTES. The file is read again when it changes.\n"
    "\n"
    "  --port N          port to listen on (default 8080; 0: any free port)\n"
    "  --bind ADDRESS    address to listen on (default 127.0.0.1, this computer\n"
    "                    only; another address serves the site to the network)\n"
    "  --watch DIR       pack the folder DIR with wpack (as wpack DIR TO FILE.c\n"
    "                    NOPRINT would), serve the pack, and pack again when a file\n"
    "                    below DIR changes; /__wpack/live shows the site in a frame\n"
    "                    that reloads itself after each pack\n"
    "  --wpack PROGRAM   the wpack program for --watch (default: the one beside\n"
    "                    wpack-serve, else wpack on PATH)\n"
    "  --proxy URL       forward a request for a name that is not in the table to\n"
    "                    the device at URL (http://HOST[:PORT]) and pass its answer on\n"
    "  --list            print each row (bytes, text or binary, web name),\n"
    "                    largest first, and the total, instead of serving\n"
    "  --check           instead of serving, follow every reference of the\n"
    "                    pages, style sheets, scripts, SVG images and web\n"
    "                    manifests: one line a problem (WEB-NAME:LINE: what),\n"
    "                    the files nothing refers to, then a summary line\n"
    "  --allow-external  loads from outside the device are no problem\n"
    "  --max-bytes N     the files together may hold N bytes; more is a problem\n"
    "  --dynamic GLOB    names the device's own program answers (* within a\n"
    "                    name, ** across /): no problem; again for more\n"
    "  --help, --version\n"
    "\n"
    "Serving prints the summary line of --check on standard error at start.\n"
    "\n"
    "Exit codes: 0 ended by Ctrl-C (or --list done, or --check found no\n"
    "problem), 2 --check found a problem, 1 bad arguments, a file that is not\n"
    "one wpack wrote, a first pack of --watch that failed, or a port that cannot\n"
    "be had.\n";

namespace {

// Accepts decimal digits only: no sign, space or suffix. `bytes` is written only on success.
bool parse_byte_count(const std::string& text, uint64_t* bytes) {
  // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the loop cannot
  // overflow.
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *bytes = value;
  return true;
}

// Port 0 passes, meaning any free port. "65536" has five digits and fails the range test, while
// "000080" fails on its length alone.
bool parse_port(const std::string& text, uint16_t* port) {
  uint64_t value = 0;
  if (text.size() > 5 || !parse_byte_count(text, &value) || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Which options the command has given so far, for the rules between them.
struct OptionsSeen {
  // Flags of their own, because the values cannot tell: a port of 8080 may be the default or typed
  // by the user.
  bool port = false;
  bool bind = false;
  bool check = false;
  bool check_option = false;  // --allow-external, --max-bytes or --dynamic
  bool watch = false;
  bool wpack = false;
  bool proxy = false;
};

// What one option does with its value (`word` is the option as written
// before any "="); false with `error` set.
using ApplyOption = bool (*)(const char* word, const std::string& value, ServeCommand* command,
                             OptionsSeen* seen, std::string* error);

bool apply_max_bytes(const char*, const std::string& value, ServeCommand* command, OptionsSeen* seen,
                     std::string* error) {
  seen->check_option = true;
  // has_budget doubles as the mark that the option was given, and is tested first so that a second
  // --max-bytes is refused before it can overwrite the first value. It also tells a budget of 0
  // from no budget.
  if (command->check.has_budget || !parse_byte_count(value, &command->check.max_bytes)) {
    *error = command->check.has_budget ? "--max-bytes given twice" : "not a number of bytes: " + value;
    return false;
  }
  command->check.has_budget = true;
  return true;
}

bool apply_dynamic(const char*, const std::string& value, ServeCommand* command, OptionsSeen* seen,
                   std::string* error) {
  seen->check_option = true;
  if (value.empty()) {
    *error = "--dynamic needs a glob";
    return false;
  }
  // Repeats are welcome here: each glob joins the list in the order given.
  command->check.dynamic.push_back(value);
  return true;
}

bool apply_allow_external(const char*, const std::string&, ServeCommand* command, OptionsSeen* seen,
                          std::string*) {
  command->check.allow_external = true;
  seen->check_option = true;
  return true;
}

// Only notes the wish. The job is set in check_combination, which could not see a clash with
// --list if this function overwrote it.
bool apply_check(const char*, const std::string&, ServeCommand*, OptionsSeen* seen, std::string*) {
  seen->check = true;
  return true;
}

bool apply_list(const char*, const std::string&, ServeCommand* command, OptionsSeen*, std::string*) {
  command->job = ServeCommand::List;
  return true;
}

bool apply_port(const char*, const std::string& value, ServeCommand* command, OptionsSeen* seen,
                std::string* error) {
  // The flag is tested before parsing, so a repeated --port leaves the first number in place and
  // gets its own message.
  if (seen->port || !parse_port(value, &command->port)) {
    *error = seen->port ? "--port given twice" : "not a port number: " + value;
    return false;
  }
  seen->port = true;
  return true;
}

bool apply_bind(const char*, const std::string& value, ServeCommand* command, OptionsSeen* seen,
                std::string* error) {
  // Any text that is not empty is taken; whether it is a usable address is not tested here.
  if (seen->bind || value.empty()) {
    *error = seen->bind ? "--bind given twice" : "--bind needs an address";
    return false;
  }
  command->address = value;
  seen->bind = true;
  return true;
}

// --watch, --wpack and --proxy: each once, with a value.
bool apply_watch_option(const char* word, const std::string& value, ServeCommand* command,
                        OptionsSeen* seen, std::string* error) {
  const std::string option = word;
  // A reference, so that setting `given` below marks the right flag in `seen`.
  bool& given = option == "--watch" ? seen->watch : option == "--wpack" ? seen->wpack : seen->proxy;
  if (given || value.empty()) {
    *error = given ? option + " given twice" : option + " needs a value";
    return false;
  }
  given = true;
  if (option == "--watch") {
    // Catches a FILE that came before --watch, since both are stored in command->file. One that
    // comes after is caught in the loop of parse_serve_command.
    if (!command->file.empty()) {
      *error = "--watch serves a folder: no FILE.c goes with it";
      return false;
    }
    command->file = value;
  } else {
    (option == "--wpack" ? command->wpack : command->proxy) = value;
  }
  return true;
}

struct OptionRow {
  const char* word;
  bool takes_value;  // the next argument, or what follows "=", is its value
  ApplyOption apply;
};

// Each word is written without "=" or value, as the parser cuts those off before the lookup. Three
// rows share apply_watch_option, which tells them apart by the word it is handed.
constexpr OptionRow kOptions[] = {
    {"--max-bytes", true, apply_max_bytes},
    {"--dynamic", true, apply_dynamic},
    {"--allow-external", false, apply_allow_external},
    {"--check", false, apply_check},
    {"--port", true, apply_port},
    {"--bind", true, apply_bind},
    {"--watch", true, apply_watch_option},
    {"--wpack", true, apply_watch_option},
    {"--proxy", true, apply_watch_option},
    {"--list", false, apply_list},
};

// Whole words only: "--max" does not find "--max-bytes". Null means the argument is no option of
// the table.
const OptionRow* find_option(const std::string& word) {
  for (const OptionRow& row : kOptions) {
    if (word == row.word) return &row;
  }
  return nullptr;
}

// --help (-h, -?, /?) or --version as the only argument.
bool answers_help_or_version(const std::vector<std::string>& args, ServeCommand* command) {
  if (args.size() != 1) return false;
  for (const char* help : {"--help", "-h", "-?", "/?"}) {
    if (args[0] == help) {
      command->job = ServeCommand::Help;
      return true;
    }
  }
  if (args[0] != "--version") return false;
  command->job = ServeCommand::Version;
  return true;
}

// The rules between the options, once all are read; the job they ask for.
bool check_combination(const OptionsSeen& seen, ServeCommand* command, std::string* error) {
  if (command->file.empty()) {
    *error = "no file given";
    return false;
  }
  // Must come before the next assignment, which replaces List by Check and would hide the clash.
  if (seen.check && command->job == ServeCommand::List) {
    *error = "--list and --check do not go together";
    return false;
  }
  if (seen.check) command->job = ServeCommand::Check;
  // From here to the setting of Watch the job is Serve, List or Check, so a job other than List
  // can be named "--check" in the messages.
  if (command->job != ServeCommand::Serve && (seen.port || seen.bind)) {
    *error = std::string(command->job == ServeCommand::List ? "--list" : "--check") +
             " serves nothing: --port and --bind do not go with it";
    return false;
  }
  // Only --list refuses these options. Plain serving accepts them without --check, as they also
  // shape the summary line printed at start.
  if (command->job == ServeCommand::List && seen.check_option) {
    *error = "--list checks nothing: --allow-external, --max-bytes and --dynamic do not go with it";
    return false;
  }
  if (command->job != ServeCommand::Serve && (seen.watch || seen.proxy)) {
    *error = std::string(command->job == ServeCommand::List ? "--list" : "--check") +
             " reads a C file: --watch and --proxy do not go with it";
    return false;
  }
  // Set after the tests for a job other than Serve; any earlier, --watch with --port would be
  // refused as if it were --check.
  if (seen.watch) command->job = ServeCommand::Watch;
  if (seen.wpack && !seen.watch) {
    *error = "--wpack goes with --watch";
    return false;
  }
  return true;
}

}  // namespace

// command = { option [ value ] | FILE }   (an option's value also as --option=value)
bool parse_serve_command(const std::vector<std::string>& args, ServeCommand* command,
                         std::string* error) {
  *command = ServeCommand();
  // Help and version need no file, so they skip check_combination. With a second argument "--help"
  // is not recognised here and ends as an unknown option.
  if (answers_help_or_version(args, command)) return true;
  OptionsSeen seen;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool has_value = false;
    size_t equals = arg.find('=');
    // Only words that begin with "--" are split, so a file named a=b.c stays whole. "--port=80"
    // becomes the word "--port" and the value "80"; only the first "=" splits, so a value may
    // contain more of them.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      has_value = true;
    }
    const OptionRow* option = find_option(arg);
    // An option without a value that was handed one, such as "--check=yes", is not applied. It
    // falls through to the errors below, and without --watch is reported as an unexpected
    // argument.
    if (option && (option->takes_value || !has_value)) {
      if (option->takes_value && !has_value) {
        if (i + 1 == args.size()) {
          *error = arg + " needs a value";
          return false;
        }
        // Takes the next argument whatever it looks like, even one that begins with "--", and
        // moves `i` past it so that it is not read again as an option or file.
        value = args[++i];
      }
      if (!option->apply(option->word, value, command, &seen, error)) return false;
    } else if (arg.size() > 1 && arg[0] == '-' && !has_value) {
      *error = "unknown option " + arg;
      return false;
    } else if (seen.watch) {
      *error = "--watch serves a folder: no FILE.c goes with it";
      return false;
    } else if (!command->file.empty() || has_value) {
      *error = "unexpected argument " + args[i];
      // Quotes args[i] and not `arg`, which has lost its "=value" by now.
      return false;
    } else {
      // A lone "-" also arrives here and is taken as a file name.
      command->file = arg;
    }
  }
  return check_combination(seen, command, error);
}

std::string list_rows(const Site& site) {
  const auto& rows = site.file.rows;
  // Indexes are sorted instead of rows, so the table keeps its order and each row its address. The
  // stable sort leaves rows of equal size in table order.
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&rows](size_t a, size_t b) { return rows[a].size > rows[b].size; });
  std::string out;
  // Room for the widest count: a 64-bit number has at most 20 digits, plus the closing null.
  char number[32];
  for (size_t i : order) {
    // Has to be a reference into the table: the duplicate test below compares its address with the
    // one find returns, and a copy would never match.
    const GeneratedRow& row = rows[i];
    std::snprintf(number, sizeof number, "%12llu", static_cast<unsigned long long>(row.size));
    out += number;
    out += site.file.arrays[row.array].text ? "  text    " : "  binary  ";
    // One line a row: a control byte in a name (a line end) shows as %XX.
    for (char c : row.web_name) {
      // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes;
      // the cast keeps UTF-8 names readable. A line feed, 0x0a, comes out as %0A.
      unsigned char b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7f) {
        std::snprintf(number, sizeof number, "%%%02X", b);
        out += number;
      } else {
        out += c;
      }
    }
    // A device finds only the first row of a name.
    if (site.find(row.web_name) != &row) out += "  (never served: an earlier row has this name)";
    out += "\n";
  }
  std::snprintf(number, sizeof number, "%12llu", static_cast<unsigned long long>(site.total_bytes));
  out += number;
  out += "  total   " + std::to_string(rows.size()) + (rows.size() == 1 ? " file\n" : " files\n");
  return out;
}

// Scripts and the program tests read the port from this line, so its wording is an interface.
// `port` should be the one really bound, not the 0 of --port 0. The text has no line end; the
// caller adds it.
std::string serving_line(const Site& site, const std::string& file, const std::string& address,
                         uint16_t port, bool live) {
  std::string root = "http://" + address + ":" + std::to_string(port) + "/";
  return "Serving " + std::to_string(site.file.rows.size()) + " files (" +
         std::to_string(site.total_bytes) + " bytes) of " + file + " at " + root +
         (live ? " (live: " + root + "__wpack/live)" : "");
}
