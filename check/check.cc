#include "check/check.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <numeric>
#include <thread>
#include <utility>

#include "check/references.h"
#include "check/resolver.h"
#include "check/sha2.h"

namespace {

enum class Language { None, Html, Css, Js, Svg, Manifest };

bool ends_with(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The ending as written: ".HTML" is not followed.
Language language_of(std::string_view name) {
  if (ends_with(name, ".html") || ends_with(name, ".htm")) return Language::Html;
  if (ends_with(name, ".css")) return Language::Css;
  if (ends_with(name, ".js") || ends_with(name, ".mjs")) return Language::Js;
  if (ends_with(name, ".svg")) return Language::Svg;
  if (ends_with(name, ".webmanifest")) return Language::Manifest;
  return Language::None;
}

// A name on one line of the report: a control byte as %XX.
std::string printable(std::string_view name) {
  bool plain = true;
  for (char c : name) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  if (plain) return std::string(name);
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string with_lf_line_ends(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

// Digests compared as browsers compare them: the base64 alphabets of RFC
// 4648 sections 4 and 5 alike, padding ignored.
std::string normalized_digest(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '=') continue;
    out += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  return out;
}

struct Digest {
  sha2::Algorithm algorithm;
  std::string base64;  // normalized
};

// integrity = { space } { ( "sha256-" | "sha384-" | "sha512-" ) base64 [ "?" options ] }
std::vector<Digest> digests_of(const std::string& integrity) {
  std::vector<Digest> out;
  size_t at = 0;
  while (at < integrity.size()) {
    while (at < integrity.size() && static_cast<unsigned char>(integrity[at]) <= 0x20) ++at;
    size_t end = at;
    while (end < integrity.size() && static_cast<unsigned char>(integrity[end]) > 0x20) ++end;
    std::string_view item = std::string_view(integrity).substr(at, end - at);
    item = item.substr(0, item.find('?'));
    static const struct {
      const char* prefix;
      sha2::Algorithm algorithm;
    } kPrefixes[] = {{"sha256-", sha2::Algorithm::Sha256},
                     {"sha384-", sha2::Algorithm::Sha384},
                     {"sha512-", sha2::Algorithm::Sha512}};
    for (const auto& prefix : kPrefixes) {
      if (item.compare(0, 7, prefix.prefix) == 0) {
        out.push_back({prefix.algorithm, normalized_digest(item.substr(7))});
      }
    }
    at = end;
  }
  return out;
}

bool any_matches(const std::vector<Digest>& digests, std::string_view bytes) {
  for (const Digest& digest : digests) {
    if (normalized_digest(sha2::base64(sha2::digest(digest.algorithm, bytes))) == digest.base64) return true;
  }
  return false;
}

// Line numbers of one row's bytes: 1 + the LFs before an offset.
class LineCounter {
 public:
  explicit LineCounter(std::string_view bytes) {
    for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
      line_ends_.push_back(at);
    }
  }
  size_t line_of(size_t offset) const {
    return static_cast<size_t>(std::lower_bound(line_ends_.begin(), line_ends_.end(), offset) -
                               line_ends_.begin()) + 1;
  }

 private:
  std::vector<size_t> line_ends_;
};

struct Problem {
  size_t line;
  std::string text;
};

std::string rows_line(uint64_t bytes, std::string_view name, const char* prefix) {
  return prefix + std::to_string(bytes) + " " + printable(name);
}

}  // namespace

std::string CheckReport::text() const {
  size_t size = last_line.size() + 1;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  out += last_line;
  out += '\n';
  return out;
}

namespace {

// What one row gives the report: its problem lines (in the order of its
// lines), its counts, and the rows its references reach.
struct RowResult {
  bool followed = false;
  size_t references = 0;
  size_t not_answered = 0;
  size_t integrity_mismatches = 0;
  size_t outside = 0;
  std::vector<std::string> lines;
  std::vector<size_t> referred;
};

RowResult check_row(const CheckRow& row, const std::vector<CheckRow>& rows, const NameTable& table,
                    const CheckOptions& options) {
  RowResult result;
  References refs;
  switch (language_of(row.web_name)) {
    case Language::None: return result;
    case Language::Html: scan_html(row.bytes, 0, &refs); break;
    case Language::Css: scan_css(row.bytes, 0, &refs); break;
    case Language::Js: scan_js(row.bytes, 0, &refs); break;
    case Language::Svg: scan_svg(row.bytes, 0, &refs); break;
    case Language::Manifest: scan_manifest(row.bytes, 0, &refs); break;
  }
  result.followed = true;
  if (refs.empty()) return result;
  LineCounter lines(row.bytes);
  const BaseUrl page = page_base(row.web_name);
  BaseUrl base = page;
  bool base_seen = false;
  std::vector<Problem> problems;
  const std::string row_name = printable(row.web_name);
  // "WEB-NAME:LINE: " and the text, made once as the report's line.
  auto problem = [&](const Reference& ref, std::initializer_list<std::string_view> pieces) {
    size_t line = lines.line_of(ref.offset);
    std::string text = row_name;
    text += ':';
    text += std::to_string(line);
    text += ": ";
    for (std::string_view piece : pieces) text += piece;
    problems.push_back({line, std::move(text)});
  };
  for (const Reference& ref : refs) {
    if (ref.kind == Reference::Base) {
      // Only the first counts; it is no reference itself.
      if (!base_seen) base = resolve_base(ref.value, page);
      base_seen = true;
      continue;
    }
    Resolved resolved = resolve(ref.value, base);
    if (resolved.kind == Resolved::Skipped) continue;
    ++result.references;
    if (resolved.kind == Resolved::Outside) {
      if (ref.kind != Reference::Load) continue;
      ++result.outside;
      if (!options.allow_external) {
        problem(ref, {"\"", printable(resolved.url), "\" is loaded from outside the device"});
      }
      continue;
    }
    long target = table.find(resolved.name);
    if (target < 0) {
      bool dynamic = false;
      for (const std::string& glob : options.dynamic) dynamic = dynamic || glob_matches(glob, resolved.name);
      if (dynamic) continue;
      ++result.not_answered;
      problem(ref, {"no file answers \"", printable(ref.value), "\"", printable(table.hint(resolved.name))});
      continue;
    }
    result.referred.push_back(static_cast<size_t>(target));
    if (ref.integrity.empty()) continue;
    std::vector<Digest> digests = digests_of(ref.integrity);
    if (digests.empty()) continue;
    std::string_view served = rows[static_cast<size_t>(target)].bytes;
    if (any_matches(digests, served)) continue;
    ++result.integrity_mismatches;
    bool line_ends = served.find("\r\n") != std::string_view::npos &&
                     any_matches(digests, with_lf_line_ends(served));
    problem(ref, {"the integrity of \"", printable(ref.value), "\" does not match what the device serves",
                  line_ends ? " (its line ends are CR LF on the device)" : ""});
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  for (Problem& p : problems) result.lines.push_back(std::move(p.text));
  return result;
}

// Below this many bytes to follow, one thread reads them sooner than
// several are started.
constexpr uint64_t kBytesForThreads = 1 << 20;
constexpr unsigned kMaxThreads = 8;

// Each row's result is its own, so the rows are checked on several threads
// where there is much to read, and put together in their order after.
std::vector<RowResult> check_each_row(const std::vector<CheckRow>& rows, const NameTable& table,
                                      const CheckOptions& options) {
  std::vector<RowResult> results(rows.size());
  uint64_t to_follow = 0;
  for (const CheckRow& row : rows) {
    if (language_of(row.web_name) != Language::None) to_follow += row.bytes.size();
  }
  unsigned threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads);
  if (to_follow < kBytesForThreads) threads = 1;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t r = next++; r < rows.size(); r = next++) results[r] = check_row(rows[r], rows, table, options);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return results;
}

}  // namespace

CheckReport check_rows(const std::vector<CheckRow>& rows, const CheckOptions& options) {
  CheckReport report;
  std::vector<std::string_view> names;
  names.reserve(rows.size());
  for (const CheckRow& row : rows) names.push_back(row.web_name);
  NameTable table(names);
  std::vector<char> referred(rows.size(), 0);
  for (RowResult& result : check_each_row(rows, table, options)) {
    if (!result.followed) continue;
    ++report.files;
    report.references += result.references;
    report.not_answered += result.not_answered;
    report.integrity_mismatches += result.integrity_mismatches;
    report.outside += result.outside;
    for (size_t target : result.referred) referred[target] = 1;
    for (std::string& line : result.lines) report.lines.push_back(std::move(line));
  }
  report.problem = !report.lines.empty();

  std::vector<size_t> by_size(rows.size());
  std::iota(by_size.begin(), by_size.end(), 0);
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&rows](size_t a, size_t b) { return rows[a].bytes.size() > rows[b].bytes.size(); });
  uint64_t total = 0;
  for (size_t i : by_size) {
    total += rows[i].bytes.size();
    if (referred[i] || rows[i].web_name == "index.html" || rows[i].web_name == "index.htm") continue;
    ++report.unreferred;
    report.unreferred_bytes += rows[i].bytes.size();
    report.lines.push_back(rows_line(rows[i].bytes.size(), rows[i].web_name, "not referred to: "));
  }
  if (options.has_budget && total > options.max_bytes) {
    report.over_budget = true;
    report.problem = true;
    report.lines.push_back("over the budget: " + std::to_string(total) + " bytes > " +
                           std::to_string(options.max_bytes) + " bytes");
    for (size_t k = 0; k < by_size.size() && k < 5; ++k) {
      report.lines.push_back(rows_line(rows[by_size[k]].bytes.size(), rows[by_size[k]].web_name, "  "));
    }
  }
  report.last_line = "Checked " + std::to_string(report.files) + " files: " +
                     std::to_string(report.references) + " references, " +
                     std::to_string(report.not_answered) + " not answered, " +
                     std::to_string(report.integrity_mismatches) + " integrity mismatches, " +
                     std::to_string(report.outside) + " loaded from outside the device; " +
                     std::to_string(report.unreferred) + " files (" +
                     std::to_string(report.unreferred_bytes) + " bytes) nothing refers to";
  return report;
}

CheckReport check_generated_file(const GeneratedFile& file, const CheckOptions& options) {
  std::vector<CheckRow> rows;
  rows.reserve(file.rows.size());
  for (const GeneratedRow& row : file.rows) rows.push_back({row.web_name, row.body(file.arrays)});
  return check_rows(rows, options);
}
