/*
 * Turns a reference as written in a page into either an outside URL or a name looked up in a table
 * of served names. A page's own path becomes a base with an empty origin, which a base reference
 * may replace; resolve then cleans the reference, sorts it by scheme and merges its path with that
 * base. An empty origin is what marks a result as being on the device. The name it yields has no
 * leading "/" and is percent-decoded, the form NameTable is asked with. Glob matching over such
 * names stands apart and shares no state with the rest.
 */
#include "check/resolver.h"

#include "check/text.h"

namespace {

bool is_scheme_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The scheme of an absolute URL in lower case ("https"), or "".
std::string scheme_of(std::string_view ref) {
  if (ref.empty() || !((ref[0] >= 'a' && ref[0] <= 'z') || (ref[0] >= 'A' && ref[0] <= 'Z'))) return "";
  size_t at = 1;
  while (at < ref.size() && is_scheme_byte(ref[at])) ++at;
  // The run of scheme bytes must end right at a ":", so "img/a:b.png" stops at the "/" and has no
  // scheme.
  if (at >= ref.size() || ref[at] != ':') return "";
  return platform::to_lower(std::string(ref.substr(0, at)));
}

// A URL as the browser's parser first cleans it: C0 controls and spaces
// cut at both ends, tabs and line ends dropped, "\\" as "/".
std::string cleaned(std::string_view ref) {
  size_t begin = 0, end = ref.size();
  while (begin < end && static_cast<unsigned char>(ref[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(ref[end - 1]) <= 0x20) --end;
  ref = ref.substr(begin, end - begin);
  if (ref.find_first_of("\t\n\r\\") == std::string_view::npos) return std::string(ref);
  std::string out;
  for (char c : ref) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out += c == '\\' ? '/' : c;
  }
  return out;
}

// "%2e" counts as a dot here because the percent decoding comes only after the dot segments are
// gone; a segment missed now would turn into a dot in the final name.
bool is_dot(std::string_view segment) {
  return segment == "." || same_ignoring_case(segment, "%2e");
}
bool is_dot_dot(std::string_view segment) {
  return segment == ".." || same_ignoring_case(segment, ".%2e") ||
         same_ignoring_case(segment, "%2e.") || same_ignoring_case(segment, "%2e%2e");
}

// "/a/./b/../c" -> "/a/c"; ".." never climbs above the root.
std::string without_dot_segments(std::string_view path) {
  // Most paths have no dot segment at all: "/." or "/%2e" is where one begins.
  if (path.find("/.") == std::string_view::npos && path.find("/%2") == std::string_view::npos &&
      !path.empty() && path[0] == '/') {
    return std::string(path);
  }
  std::vector<std::string_view> segments;
  size_t at = 1;  // past the leading "/"
  bool last_was_dot = false;
  // "<=" lets a path that ends in "/" give one last empty segment: "/a/" yields "a" and "", which
  // join to "/a/" again. With "<" the final slash would be lost.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(at, end - at);
    last_was_dot = is_dot(segment) || is_dot_dot(segment);
    if (is_dot_dot(segment)) {
      // With nothing left to drop, ".." is ignored, so "/../x" gives "/x".
      if (!segments.empty()) segments.pop_back();
    } else if (!is_dot(segment)) {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  // "a/." and "a/.." name the folder: they end in "/".
  if (out.empty() || last_was_dot) out += '/';
  return out;
}

// %XX decoded; a "%" without two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text: "%4" at the end is copied as it stands, while "%41"
    // becomes "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The path of `ref` (no scheme, no "//") against `base_path`: "" keeps the
// page's path, "/x" is from the root, anything else from the base's folder.
std::string merged_path(std::string_view ref_path, std::string_view base_path) {
  if (ref_path.empty()) return std::string(base_path);
  if (ref_path[0] == '/') return without_dot_segments(ref_path);
  // The folder keeps its final "/": for base "/docs/index.html" it is "/docs/", so "../x.css"
  // joins to "/docs/../x.css" and comes out as "/x.css".
  std::string_view folder = base_path.substr(0, base_path.rfind('/') + 1);
  std::string path;
  path.reserve(folder.size() + ref_path.size());
  path += folder;
  path += ref_path;
  return without_dot_segments(path);
}

// "https://host:port/path?q" -> origin "https://host:port", path "/path".
BaseUrl split_absolute(std::string_view url) {
  size_t authority = url.find("//");
  authority = authority == std::string_view::npos ? 0 : authority + 2;
  size_t path_begin = url.find_first_of("/?#", authority);
  if (path_begin == std::string_view::npos) path_begin = url.size();
  std::string_view rest = url.substr(path_begin);
  rest = rest.substr(0, rest.find_first_of("?#"));
  BaseUrl out;
  out.origin = std::string(url.substr(0, path_begin));
  // A URL with nothing after the host gets "/", so merged_path finds a folder in it.
  out.path = rest.empty() ? "/" : without_dot_segments(rest);
  return out;
}

}  // namespace

BaseUrl page_base(std::string_view web_name) {
  BaseUrl base;
  base.path = "/" + std::string(web_name);
  return base;
}

Resolved resolve(std::string_view ref, const BaseUrl& base) {
  Resolved out;
  // Cleaning comes before the scheme test, since a line end inside "ht\ntps:" would otherwise hide
  // the scheme.
  std::string url = cleaned(ref);
  // Nothing to look up: the result stays as constructed, as it does for schemes other than http
  // and https.
  if (url.empty() || url[0] == '#') return out;
  std::string scheme = scheme_of(url);
  if (!scheme.empty()) {
    if (scheme != "http" && scheme != "https") return out;
    out.kind = Resolved::Outside;
    out.url = url;
    return out;
  }
  if (url.compare(0, 2, "//") == 0) {
    out.kind = Resolved::Outside;
    out.url = url;
    return out;
  }
  // The query and fragment are cut off before merging, so a "/" or ".." in them cannot change the
  // path. A bare "?q" leaves an empty path, which merged_path answers with the base's own.
  size_t path_end = url.find_first_of("?#");
  std::string_view ref_path = std::string_view(url).substr(0, path_end);
  std::string path = merged_path(ref_path, base.path);
  if (!base.origin.empty()) {
    out.kind = Resolved::Outside;
    out.url = base.origin + path + (path_end == std::string::npos ? "" : url.substr(path_end));
    return out;
  }
  out.kind = Resolved::Device;
  // Decoded last, so that an encoded "%2F" never splits a segment. On page "/docs/index.html",
  // "img/a%20b.png?v=2" becomes "docs/img/a b.png".
  out.name = percent_decoded(std::string_view(path).substr(1));
  return out;
}

BaseUrl resolve_base(std::string_view ref, const BaseUrl& page) {
  std::string url = cleaned(ref);
  std::string scheme = scheme_of(url);
  if (!scheme.empty()) {
    if (scheme != "http" && scheme != "https") return page;
    return split_absolute(url);
  }
  // split_absolute stores the scheme as part of the origin, so a reference without one is given
  // https first.
  if (url.compare(0, 2, "//") == 0) return split_absolute("https:" + url);
  if (url.empty()) return page;
  BaseUrl out = page;
  out.path = merged_path(std::string_view(url).substr(0, url.find_first_of("?#")), page.path);
  return out;
}

bool glob_matches(std::string_view glob, std::string_view name) {
  if (!glob.empty() && glob[0] == '/') glob.remove_prefix(1);
  // matched[j]: the glob so far matches the first j bytes of the name. One
  // pass a glob byte, so a long name and many stars stay linear in each.
  std::vector<char> matched(name.size() + 1, 0), next(name.size() + 1);
  // Before any glob byte is read, only the empty start of the name matches; an empty glob
  // therefore matches only an empty name.
  matched[0] = 1;
  for (size_t g = 0; g < glob.size(); ++g) {
    if (glob[g] == '*') {
      bool crosses = g + 1 < glob.size() && glob[g + 1] == '*';
      if (crosses) ++g;
      next[0] = matched[0];
      for (size_t j = 1; j <= name.size(); ++j) {
        // A star matches nothing (matched[j]) or takes one more byte (next[j - 1]); a single "*"
        // stops at "/". On "a/b.js", "*.js" fails at the slash while "**.js" matches.
        next[j] = matched[j] || (next[j - 1] && (crosses || name[j - 1] != '/'));
      }
    } else {
      next[0] = 0;
      for (size_t j = 1; j <= name.size(); ++j) next[j] = matched[j - 1] && name[j - 1] == glob[g];
    }
    matched.swap(next);
  }
  return matched[name.size()] != 0;
}

NameTable::NameTable(const std::vector<std::string_view>& web_names) : names_(web_names) {
  for (size_t i = 0; i < names_.size(); ++i) {
    // emplace leaves an existing key alone, so of equal names, or names equal but for case, the
    // earliest index is kept.
    first_.emplace(names_[i], i);
    first_lower_.emplace(platform::to_lower(std::string(names_[i])), i);
  }
}

long NameTable::find(std::string_view name) const {
  // The root path "/" resolves to an empty name, which stands for the index page. Neither name
  // asked for here is empty, so the recursion goes one level deep.
  if (name.empty()) {
    long index = find("index.html");
    return index >= 0 ? index : find("index.htm");
  }
  auto found = first_.find(name);
  return found == first_.end() ? -1 : static_cast<long>(found->second);
}

// Meant for a name that find did not have: an exact match would also be found in lower case and be
// reported as differing in case. The text begins with a space so that it can be appended to a
// message, and is empty when nothing comes close.
std::string NameTable::hint(std::string_view name) const {
  if (name.size() > kWebNameLength) {
    auto cut = first_.find(name.substr(0, kWebNameLength));
    if (cut != first_.end()) {
      return " (the table has \"" + std::string(names_[cut->second]) + "\", cut at 29 characters)";
    }
  }
  auto other_case = first_lower_.find(platform::to_lower(std::string(name)));
  if (other_case != first_lower_.end()) {
    return " (the table has \"" + std::string(names_[other_case->second]) + "\", in another letter case)";
  }
  return "";
}
