// What the scanners find in a served file: each reference as written (its
// escapes and character references decoded), where its value begins, and
// whether the page loads it or only links to it. One scanner a language,
// each a small tokenizer in a file of its own; what a reference resolves to
// is decided elsewhere (resolver.h), once for all of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Reference {
  enum Kind {
    Load,  // the page fetches it to show itself: a script, style sheet, image ...
    Link,  // the page only points at it: <a>, <form>, a refresh, a start_url
    Base,  // a <base href>: how the references after it resolve
  };
  Kind kind = Load;
  std::string value;      // as written, decoded
  size_t offset = 0;      // where the value begins in the scanned bytes
  std::string integrity;  // the element's integrity attribute, if any
};

using References = std::vector<Reference>;

/// HTML, with the CSS of its <style> elements and style attributes and the
/// JS of its <script type="module"> elements. `origin` is added to every
/// offset (for a piece of a larger file).
void scan_html(std::string_view text, size_t origin, References* out);
/// SVG: href and xlink:href, and the CSS of its <style> elements.
void scan_svg(std::string_view text, size_t origin, References* out);
/// CSS: url(), @import and the strings of image-set().
void scan_css(std::string_view text, size_t origin, References* out);
/// JS: module specifiers and new URL(..., import.meta.url) that begin with
/// "/", "./" or "../".
void scan_js(std::string_view text, size_t origin, References* out);
/// A web manifest (JSON): the src of icons and screenshots, start_url.
void scan_manifest(std::string_view text, size_t origin, References* out);
