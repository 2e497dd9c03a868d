// CSS: a tokenizer of what matters for references (comments, strings,
// url() with and without quotes, function names, @-keywords, parentheses);
// everything else is passed over a byte at a time.
#include <cstdint>
#include <utility>

#include "check/references.h"
#include "check/text.h"

namespace {

// Walks once through a style sheet and appends a Load reference for url(), for the string after
// @import and for strings directly inside image-set(). scan_css sets up a CssScanner, and its run
// looks at the next byte and picks a reader. The readers share the position `at`: each expects it
// on a certain byte and leaves it behind what it consumed, so their order of calls matters.
// Offsets get origin added, so CSS inside a page is reported at its place in the page.
bool is_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c >= 0x80;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Built as an aggregate, so the order of the first three fields matters to scan_css. text is
// borrowed and must outlive the scan.
struct CssScanner {
  std::string_view text;
  size_t origin;
  References* out;
  size_t at = 0;

  bool more() const { return at < text.size(); }

  // escape = "\" ( 1*6 hex [ space ] | any other byte ); `at` is on the "\".
  void read_escape(std::string* value) {
    ++at;
    if (!more()) return;
    if (hex_value(text[at]) >= 0) {
      uint32_t code = 0;
      // Six hex digits are at most 24 bits, so code cannot overflow.
      for (int n = 0; n < 6 && more() && hex_value(text[at]) >= 0; ++n) {
        code = code * 16 + static_cast<uint32_t>(hex_value(text[at++]));
      }
      // One space ends the digits and belongs to the escape: "\26 b" is read as "&b".
      if (more() && is_space(text[at])) ++at;
      append_utf8(code, value);
    } else if (text[at] == '\n') {
      ++at;  // an escaped line end continues a string
    } else {
      *value += text[at++];
    }
  }

  // string = quote { escape | byte } ( quote | line end | end ); `at` is on
  // the opening quote.
  std::string read_string() {
    char quote = text[at++];
    std::string value;
    // An unescaped line end stops the string and is left unread, so a forgotten quote spoils one
    // line and not the rest of the sheet.
    while (more() && text[at] != quote && text[at] != '\n') {
      if (text[at] == '\\') {
        read_escape(&value);
      } else {
        value += text[at++];
      }
    }
    if (more() && text[at] == quote) ++at;
    return value;
  }

  void skip_space_and_comments() {
    while (more()) {
      if (is_space(text[at])) {
        ++at;
      } else if (text.compare(at, 2, "/*") == 0) {
        size_t end = text.find("*/", at + 2);
        // A comment that is never closed takes the rest of the text.
        at = end == std::string_view::npos ? text.size() : end + 2;
      } else {
        break;
      }
    }
  }

  void add(std::string value, size_t offset) {
    Reference ref;
    ref.kind = Reference::Load;
    ref.value = std::move(value);
    ref.offset = origin + offset;
    out->push_back(std::move(ref));
  }

  // url-rest = space* ( string space* ")" | { byte but ")" } ")" ); `at`
  // is just behind "url(".
  void read_url() {
    while (more() && is_space(text[at])) ++at;
    if (!more()) return;
    if (text[at] == '"' || text[at] == '\'') {
      size_t begin = at;
      add(read_string(), begin);
      return;
    }
    size_t begin = at;
    std::string value;
    while (more() && text[at] != ')') {
      if (text[at] == '\\') {
        read_escape(&value);
      } else {
        value += text[at++];
      }
    }
    while (!value.empty() && is_space(value.back())) value.pop_back();
    if (more()) ++at;
    add(std::move(value), begin);
  }

  void run() {
    size_t depth = 0;                      // open parentheses
    // Example: in image-set("a.png" type("image/png")) the depth 1 is pushed. "a.png" stands at
    // depth 1 and is added; type( raises the depth to 2, so "image/png" is not.
    std::vector<size_t> image_set_depths;  // depth just inside each open image-set(
    bool after_import = false;             // the last token was @import
    while (more()) {
      skip_space_and_comments();
      if (!more()) break;
      char c = text[at];
      // Cleared for each token, so only a string right behind @import counts. Spaces and comments
      // between them were skipped above and do not clear it.
      bool was_after_import = after_import;
      after_import = false;
      if (c == '"' || c == '\'') {
        size_t begin = at;
        std::string value = read_string();
        if (was_after_import ||
            (!image_set_depths.empty() && image_set_depths.back() == depth)) {
          add(std::move(value), begin);
        }
      } else if (c == '@') {
        ++at;
        size_t begin = at;
        while (more() && is_name_byte(static_cast<unsigned char>(text[at]))) ++at;
        after_import = same_ignoring_case(text.substr(begin, at - begin), "import");
      } else if (is_name_byte(static_cast<unsigned char>(c)) || c == '\\') {
        std::string name;
        // The whole name is read, escapes decoded, before it is compared: "u\72l(" is url(, while
        // "my-url(" is not.
        while (more() && (is_name_byte(static_cast<unsigned char>(text[at])) || text[at] == '\\')) {
          if (text[at] == '\\') {
            read_escape(&name);
          } else {
            name += text[at++];
          }
        }
        // The parenthesis must follow without a space, or the name is not a function.
        if (more() && text[at] == '(') {
          ++at;
          if (same_ignoring_case(name, "url")) {
            read_url();
          } else {
            ++depth;
            if (same_ignoring_case(name, "image-set") ||
                same_ignoring_case(name, "-webkit-image-set")) {
              image_set_depths.push_back(depth);
            }
          }
        }
      } else if (c == '(') {
        ++at;
        ++depth;
      } else if (c == ')') {
        ++at;
        // The stored depth is the one inside the parenthesis, so it is compared before depth goes
        // down.
        if (!image_set_depths.empty() && image_set_depths.back() == depth) image_set_depths.pop_back();
        // A stray ")" must not take the unsigned depth below zero.
        if (depth) --depth;
      } else {
        ++at;
      }
    }
  }
};

}  // namespace

void scan_css(std::string_view text, size_t origin, References* out) {
  CssScanner scanner{text, origin, out};
  scanner.run();
}
