// What a reference reaches: resolved as a browser resolves it against the
// page's address on the device (or its <base>), then looked up in the table
// as the device's server looks a request up. The one place where either
// happens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// Where the references of a page resolve from: the page's own address on
/// the device, or a <base href> (which may lie outside it).
struct BaseUrl {
  std::string origin;  // "" on the device, else "https://host[:port]"
  std::string path;    // "/dir/page.html", as written (not decoded)
};

/// The base of the page with this web name.
BaseUrl page_base(std::string_view web_name);

struct Resolved {
  enum Kind {
    Skipped,  // no reference: empty, a fragment alone, another scheme
    Outside,  // on another host
    Device,   // on the device: `name`
  } kind = Skipped;
  std::string name;  // the web name asked for, percent-decoded, without the
                     // leading "/" ("" for "/")
  std::string url;   // the absolute URL, for Outside
};

/// Resolves `ref` (as written, character references decoded) against `base`.
Resolved resolve(std::string_view ref, const BaseUrl& base);

/// A <base href> as the page's later references resolve against it; the
/// page's own base when `ref` names no base (empty, another scheme).
BaseUrl resolve_base(std::string_view ref, const BaseUrl& page);

/// `*` matches within a name (no "/"), `**` across "/"; every other byte
/// stands for itself. A leading "/" of the glob is ignored.
bool glob_matches(std::string_view glob, std::string_view name);

/// The table's web names as the device finds them.
class NameTable {
 public:
  /// The names must outlive the table.
  explicit NameTable(const std::vector<std::string_view>& web_names);
  /// The row a resolved name reaches (the first of its name; "" reaches
  /// index.html, else index.htm), or -1.
  long find(std::string_view name) const;
  /// For a name no row answers: " (the table has \"X\", cut at 29
  /// characters)" or " (the table has \"X\", in another letter case)", or "".
  std::string hint(std::string_view name) const;

 private:
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, size_t> first_;        // name -> first row
  std::unordered_map<std::string, size_t> first_lower_;       // lower-case name -> first row
};

/// The length the device's table cuts web names to.
constexpr size_t kWebNameLength = 29;
