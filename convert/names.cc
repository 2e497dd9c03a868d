// Web names and array names.
#include "convert/names.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "report/listing.h"

namespace {

constexpr size_t kNameLimit = 29;

struct NameState {
  std::set<std::string> array_names;  // array names in the output
  std::set<std::string> web_names;    // web names of every file so far
  bool told_how_to_shorten = false;   // the hint after the first cut name
} Names;

// Names the output's own text uses, and C's keywords: an array of such a
// name would not compile, so they count as taken.
const std::set<std::string>& reserved_names() {
  static const std::set<std::string> names = {
      "FILECNT", "FileCnt", "FileTab", "U16", "U8", "http_file", "xhuge",
      "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic", "_Imaginary",
      "_Noreturn", "_Static_assert", "_Thread_local", "auto", "break", "case", "char",
      "const", "continue", "default", "do", "double", "else", "enum", "extern", "float",
      "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
      "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union",
      "unsigned", "void", "volatile", "while"};
  return names;
}

// Drops `prefix` and the one character after it from a name that begins
// with it.
std::string_view without_prefix(const char* name, const std::string& prefix) {
  std::string_view rest(name);
  if (!prefix.empty() && rest.compare(0, prefix.size(), prefix) == 0) {
    // A name equal to the prefix has nothing after it to drop.
    rest.remove_prefix(std::min(rest.size(), prefix.size() + 1));
  }
  return rest;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool taken(const std::string& name) {
  return Names.array_names.count(name) != 0 || reserved_names().count(name) != 0;
}

}  // namespace

std::string output_prefix(const std::string& output_path) {
  size_t backslash = output_path.rfind('\\');
  size_t p = backslash == std::string::npos ? 0 : std::min(backslash, kNameLimit);
  return output_path.substr(0, p);
}

WebNameMade make_web_name(const char* typed_name, const std::string& prefix) {
  std::string_view rest = without_prefix(typed_name, prefix);
  WebNameMade web{std::string(rest.substr(0, kNameLimit)), rest.size() > kNameLimit};
  std::replace(web.name.begin(), web.name.end(), '\\', '/');
  return web;
}

std::string web_name_literal(const char* web_name) {
  std::string literal;
  char previous = 0;
  for (const char* p = web_name; *p; ++p) {
    switch (*p) {
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      case '\r': literal += "\\r"; break;
      case '\n': literal += "\\n"; break;
      // "??" would begin a trigraph under a strict compiler.
      case '?': literal += previous == '?' ? "\\?" : "?"; break;
      default: literal += *p;
    }
    previous = *p;
  }
  return literal;
}

std::string make_array_name(const char* web_name, const std::string& prefix) {
  std::string name(without_prefix(web_name, prefix).substr(0, kNameLimit));
  for (char& c : name) {
    if (!is_identifier_char(c)) c = '_';
  }
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(0, "_");
  return name;
}

std::string make_array_name_unique(const std::string& name) {
  if (!taken(name)) return name;
  for (unsigned n = 2;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

void keep_array_name(const std::string& name) { Names.array_names.insert(name); }

bool notify_web_name(const std::string& typed, const std::string& web_name, bool cut) {
  // No period after a name: it would read as part of it.
  if (cut) {
    console_notice("Web name cut to 29 characters: %s is served as \"%s\"\n", typed.c_str(),
                   web_name.c_str());
    // Cut names come by the dozen from a bundler's default names; what to
    // do about them is said once a run, not once a file.
    if (!Names.told_how_to_shorten) {
      Names.told_how_to_shorten = true;
      console_notice("  Pages ask for the whole name: keep names to 29 characters (for a bundler's "
                     "output, see \"From a bundler\" in wpack's README.md)\n");
    }
  }
  bool twice = !Names.web_names.insert(web_name).second;
  if (twice) {
    console_notice("Web name used twice: %s is served as \"%s\", which an earlier file has\n",
                   typed.c_str(), web_name.c_str());
  }
  return cut || twice;
}

void reset_names_for_test() { Names = NameState{}; }
