// Web manifests: a JSON reader (strings with their escapes, numbers,
// literals, objects, arrays) that keeps the src of each object in "icons"
// and "screenshots" and the start_url. Text that is not JSON ends the scan
// quietly: what was found before it stays.
#include <cstdint>
#include <utility>

#include "check/references.h"
#include "check/text.h"

namespace {

// Deeper nesting than this is no manifest a browser reads: stop there
// rather than recurse without bound.
constexpr int kMaxDepth = 64;

class ManifestScanner {
 public:
  ManifestScanner(std::string_view text, size_t origin, References* out)
      : text_(text), origin_(origin), out_(out) {}

  void run() {
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    skip_space();
    // manifest = object; the members that name files are at the top.
    if (peek() == '{') read_object(Place::Top, 0);
  }

 private:
  enum class Place { Top, ImageList, Image, Other };

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool fail() {
    at_ = text_.size();
    return false;
  }

  // string = '"' { escape | byte } '"'
  bool read_string(std::string* value) {
    if (peek() != '"') return fail();
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        *value += c;
        continue;
      }
      if (at_ >= text_.size()) return fail();
      char e = text_[at_++];
      switch (e) {
        case 'n': *value += '\n'; break;
        case 't': *value += '\t'; break;
        case 'r': *value += '\r'; break;
        case 'b': *value += '\b'; break;
        case 'f': *value += '\f'; break;
        case 'u': {
          uint32_t code = 0;
          for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size() || hex_value(text_[at_]) < 0) return fail();
            code = code * 16 + static_cast<uint32_t>(hex_value(text_[at_++]));
          }
          // A surrogate pair is one code point.
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            uint32_t low = 0;
            bool hex = at_ + 6 <= text_.size();
            for (size_t i = 2; hex && i < 6; ++i) {
              hex = hex_value(text_[at_ + i]) >= 0;
              if (hex) low = low * 16 + static_cast<uint32_t>(hex_value(text_[at_ + i]));
            }
            if (hex && low >= 0xDC00 && low <= 0xDFFF) {
              at_ += 6;
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
          }
          append_utf8(code, value);
          break;
        }
        default: *value += e;
      }
    }
    if (at_ >= text_.size()) return fail();
    ++at_;
    return true;
  }

  // object = "{" [ string ":" value { "," string ":" value } ] "}"
  bool read_object(Place place, int depth) {
    ++at_;
    skip_space();
    if (peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      std::string key;
      if (!read_string(&key)) return false;
      skip_space();
      if (peek() != ':') return fail();
      ++at_;
      skip_space();
      Place inner = Place::Other;
      Reference::Kind kind = Reference::Load;
      bool names_a_file = false;
      if (place == Place::Top && (key == "icons" || key == "screenshots")) {
        inner = Place::ImageList;
      } else if (place == Place::Top && key == "start_url") {
        names_a_file = true;
        kind = Reference::Link;
      } else if (place == Place::Image && key == "src") {
        names_a_file = true;
      }
      if (names_a_file && peek() == '"') {
        size_t begin = at_;
        std::string value;
        if (!read_string(&value)) return false;
        Reference ref;
        ref.kind = kind;
        ref.value = std::move(value);
        ref.offset = origin_ + begin;
        out_->push_back(std::move(ref));
      } else if (!read_value(inner, depth + 1)) {
        return false;
      }
      skip_space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') return fail();
      ++at_;
      return true;
    }
  }

  // array = "[" [ value { "," value } ] "]"
  bool read_array(Place place, int depth) {
    ++at_;
    skip_space();
    if (peek() == ']') {
      ++at_;
      return true;
    }
    Place inner = place == Place::ImageList ? Place::Image : Place::Other;
    for (;;) {
      skip_space();
      if (!read_value(inner, depth + 1)) return false;
      skip_space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return fail();
      ++at_;
      return true;
    }
  }

  // value = object | array | string | number | true | false | null
  bool read_value(Place place, int depth) {
    if (depth > kMaxDepth) return fail();
    char c = peek();
    if (c == '{') return read_object(place == Place::Image ? Place::Image : Place::Other, depth);
    if (c == '[') return read_array(place, depth);
    if (c == '"') {
      std::string ignored;
      return read_string(&ignored);
    }
    // A number or a literal: its bytes up to the next delimiter.
    size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
           text_[at_] != ' ' && text_[at_] != '\n' && text_[at_] != '\r' && text_[at_] != '\t') {
      ++at_;
    }
    return at_ > begin || fail();
  }

  std::string_view text_;
  size_t origin_;
  References* out_;
  size_t at_ = 0;
};

}  // namespace

void scan_manifest(std::string_view text, size_t origin, References* out) {
  ManifestScanner(text, origin, out).run();
}
