// The check's scanners and the check itself on fuzzed input. The first byte
// picks the language; the rest is a served file. Never a crash, and every
// reference found points inside the text. Then the same bytes as a page of
// a small table, through the whole check (resolution, integrity, report).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/references.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const struct {
    void (*scan)(std::string_view, size_t, References*);
    const char* name;
  } kLanguages[] = {{scan_html, "index.html"}, {scan_css, "app.css"}, {scan_js, "app.js"},
                    {scan_svg, "logo.svg"}, {scan_manifest, "site.webmanifest"}};
  const auto& language = kLanguages[data[0] % 5];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  References refs;
  language.scan(text, 7, &refs);
  for (const Reference& ref : refs) {
    if (ref.offset < 7 || ref.offset - 7 > text.size()) std::abort();
  }
  std::vector<CheckRow> rows = {{language.name, text}, {"app.js", "export{}"}, {"img/a.png", "PNG"}};
  CheckOptions options;
  options.has_budget = (data[0] & 8) != 0;
  options.dynamic = {"cgi/**", "*.cgi"};
  CheckReport report = check_rows(rows, options);
  if (report.files == 0 || report.last_line.compare(0, 8, "Checked ") != 0) std::abort();
  return 0;
}
