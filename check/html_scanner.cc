// HTML and SVG: a tokenizer of tags and their attributes (quoted, unquoted,
// without a value), comments, declarations, CDATA and the raw text of
// <script> and <style>; character references in values decoded. Then, per
// element, the attributes that name something, and the CSS and JS inside.
#include <cstdint>
#include <utility>

#include "check/references.h"
#include "check/text.h"

namespace {

// The attributes that name something, or that decide what another names.
enum class Name { Other, Href, XlinkHref, Src, Srcset, Imagesrcset, Poster, Data, Action, Content,
                  Style, Integrity, Type, Rel, HttpEquiv };

// The attributes that matter here, by name in any letter case.
Name name_of(std::string_view name) {
  // Walks once through HTML or SVG text and turns attributes that name something into references,
  // in the order of the tags. MarkupScanner::run looks for each "<"; read_tag collects a tag's
  // attributes, element_found judges them, and read_raw_text then deals with the content of
  // elements such as <script>. The attributes and the module flag are shared state that holds for
  // the current tag only. CSS goes on to scan_css and module scripts to scan_js, each with an
  // origin that keeps their offsets relative to the whole file.
  static const struct {
    std::string_view text;
    Name name;
  } kNames[] = {{"href", Name::Href},       {"xlink:href", Name::XlinkHref}, {"src", Name::Src},
                {"srcset", Name::Srcset},   {"imagesrcset", Name::Imagesrcset}, {"poster", Name::Poster},
                {"data", Name::Data},       {"action", Name::Action},   {"content", Name::Content},
                {"style", Name::Style},     {"integrity", Name::Integrity}, {"type", Name::Type},
                {"rel", Name::Rel},         {"http-equiv", Name::HttpEquiv}};
  // Cheap refusal of names that cannot match: the shortest known one has 3 letters (src), the
  // longest 11 (imagesrcset). A new entry outside that range needs these bounds changed.
  if (name.size() < 3 || name.size() > 11) return Name::Other;
  for (const auto& known : kNames) {
    if (same_ignoring_case(name, known.text)) return known.name;
  }
  return Name::Other;
}

// An attribute as written; its value is decoded only when it is used.
struct Attribute {
  Name name = Name::Other;
  std::string_view raw;   // the value as written, without its quotes
  // Counted from the start of the scanned text; origin_ is added when a reference is made.
  size_t offset = 0;      // where the value begins
  // Tells a bare attribute from one with an empty value: find gives nothing for the bare one.
  bool has_value = false;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The named references a URL is likely to hold; any other stays as written.
struct NamedReference {
  const char* name;
  const char* text;
};
const NamedReference kNamedReferences[] = {
    {"amp", "&"},  {"lt", "<"},    {"gt", ">"},      {"quot", "\""},    {"apos", "'"},
    {"nbsp", "\xC2\xA0"}, {"sol", "/"}, {"colon", ":"}, {"period", "."}, {"num", "#"},
    {"quest", "?"}, {"equals", "="}, {"percnt", "%"}, {"lowbar", "_"},
    {"Tab", "\t"}, {"NewLine", "\n"},
};

// value = { "&#" digits [";"] | "&#x" hex [";"] | "&" name ";" | byte }
std::string decode_references(std::string_view raw) {
  // Nothing to decode, so the value is copied in one go.
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  std::string out;
  size_t at = 0;
  while (at < raw.size()) {
    if (raw[at] != '&') {
      out += raw[at++];
      continue;
    }
    size_t start = at + 1;
    if (start < raw.size() && raw[start] == '#') {
      size_t digits = start + 1;
      bool hex = digits < raw.size() && (raw[digits] == 'x' || raw[digits] == 'X');
      if (hex) ++digits;
      uint32_t code = 0;
      size_t end = digits;
      while (end < raw.size() && (hex ? hex_value(raw[end]) >= 0 : (raw[end] >= '0' && raw[end] <= '9'))) {
        // Stops adding once the code is past the last Unicode code point. The digits are still
        // consumed, and a long row of them cannot overflow: the largest result is 0x10FFFF * 16 +
        // 15.
        if (code < 0x110000) code = code * (hex ? 16 : 10) + static_cast<uint32_t>(hex_value(raw[end]));
        ++end;
      }
      // Without a digit, as in "&#;", this is no reference, and the "&" is copied as it stands.
      if (end > digits) {
        append_utf8(code, &out);
        // The semicolon is optional after a number: "&#47;a" and "&#47/a" both start with a slash.
        at = end < raw.size() && raw[end] == ';' ? end + 1 : end;
        continue;
      }
    } else {
      size_t end = start;
      while (end < raw.size() && (is_letter(raw[end]) || (raw[end] >= '0' && raw[end] <= '9'))) ++end;
      // A named reference needs its semicolon, so the query in "?a=1&lt=2" keeps its "&lt".
      if (end < raw.size() && raw[end] == ';') {
        std::string_view name = raw.substr(start, end - start);
        const NamedReference* found = nullptr;
        for (const NamedReference& named : kNamedReferences) {
          // Compared in their letter case, unlike tags and attributes.
          if (name == named.name) found = &named;
        }
        if (found) {
          out += found->text;
          at = end + 1;
          continue;
        }
      }
    }
    out += raw[at++];
  }
  return out;
}

// Does a <link>'s rel make the page fetch what it names?
bool rel_loads(const std::string& rel) {
  // One loading word in the list is enough: "shortcut icon" loads, "canonical" does not.
  static const char* const kLoading[] = {
      "stylesheet", "icon", "manifest", "preload", "modulepreload", "prefetch", "prerender",
      "apple-touch-icon", "apple-touch-icon-precomposed", "mask-icon", "fluid-icon"};
  size_t at = 0;
  while (at < rel.size()) {
    while (at < rel.size() && is_space(rel[at])) ++at;
    size_t end = at;
    while (end < rel.size() && !is_space(rel[end])) ++end;
    std::string_view word = std::string_view(rel).substr(at, end - at);
    for (const char* loading : kLoading) {
      if (!word.empty() && same_ignoring_case(word, loading)) return true;
    }
    at = end;
  }
  return false;
}

// An attribute's value that is one keyword ("module", "refresh").
bool value_is(const std::string& value, const char* keyword) {
  size_t begin = 0, end = value.size();
  while (begin < end && is_space(value[begin])) ++begin;
  while (end > begin && is_space(value[end - 1])) --end;
  return same_ignoring_case(std::string_view(value).substr(begin, end - begin), keyword);
}

class MarkupScanner {
 public:
  MarkupScanner(std::string_view text, size_t origin, bool svg, References* out)
      : text_(text), origin_(origin), svg_(svg), out_(out) {}

  void run() {
    while (at_ < text_.size()) {
      size_t lt = text_.find('<', at_);
      // A "<" as the last byte begins nothing, and stopping here lets the code below read the byte
      // after it.
      if (lt == std::string_view::npos || lt + 1 >= text_.size()) break;
      at_ = lt;
      char next = text_[at_ + 1];
      if (is_letter(next)) {
        read_tag();
      } else if (next == '/' || next == '?') {
        skip_past(">", 2);  // an end tag, a processing instruction
      } else if (next != '!') {
        ++at_;  // a "<" in the text
      } else if (text_.compare(at_, 4, "<!--") == 0) {
        skip_comment();
      } else if (text_.compare(at_, 9, "<![CDATA[") == 0) {
        // Only the marker is passed over, so tags inside the section are read like others.
        at_ += 9;  // its text is the element's content, read as such
      } else {
        skip_past(">", 2);  // <!DOCTYPE ...>
      }
    }
  }

 private:
  // comment = "<!--" { byte } ( "-->" | "--!>" ); "<!-->" and "<!--->"
  // are whole comments too, as browsers read them.
  void skip_comment() {
    // Starts on the dashes of "<!--" itself, so that in "<!-->" the same two dashes open and close
    // the comment.
    size_t at = at_ + 2;
    for (;;) {
      size_t dashes = text_.find("--", at);
      if (dashes == std::string_view::npos) {
        at_ = text_.size();
        return;
      }
      if (text_.compare(dashes + 2, 1, ">") == 0) {
        at_ = dashes + 3;
        return;
      }
      if (text_.compare(dashes + 2, 2, "!>") == 0) {
        at_ = dashes + 4;
        return;
      }
      // Moves on by one dash, not two, since pairs may overlap: in "<!--->" the pair that ends the
      // comment begins at the second dash.
      at = dashes + 1;
    }
  }

  void skip_past(std::string_view end, size_t from) {
    size_t found = text_.find(end, at_ + from);
    // Without the end mark the rest of the text is skipped, which also ends run.
    at_ = found == std::string_view::npos ? text_.size() : found + end.size();
  }

  // tag = "<" name { attribute } [ "/" ] ">"
  // attribute = name [ "=" ( quoted | unquoted ) ]
  void read_tag() {
    ++at_;
    size_t begin = at_;
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '/' && text_[at_] != '>') ++at_;
    std::string_view element = text_.substr(begin, at_ - begin);
    attributes_.clear();
    bool self_closing = false;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (is_space(c)) {
        ++at_;
        continue;
      }
      if (c == '>') {
        ++at_;
        break;
      }
      if (c == '/') {
        ++at_;
        // Only a "/" directly before ">" closes the element.
        self_closing = at_ < text_.size() && text_[at_] == '>';
        continue;
      }
      self_closing = false;
      Attribute attribute;
      // The first byte is taken whatever it is, even a "=", so each turn of the loop moves
      // forward.
      size_t name_begin = at_++;
      while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '/' && text_[at_] != '>' &&
             text_[at_] != '=') {
        ++at_;
      }
      attribute.name = name_of(text_.substr(name_begin, at_ - name_begin));
      size_t after_name = at_;
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      if (at_ < text_.size() && text_[at_] == '=') {
        ++at_;
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
        attribute.has_value = true;
        size_t value_begin = at_, value_end;
        if (at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\'')) {
          char quote = text_[at_++];
          value_begin = at_;
          size_t close = text_.find(quote, at_);
          // An unclosed quote makes the rest of the text the value.
          value_end = close == std::string_view::npos ? text_.size() : close;
          at_ = close == std::string_view::npos ? text_.size() : close + 1;
        } else {
          while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '>') ++at_;
          value_end = at_;
        }
        attribute.offset = value_begin;
        attribute.raw = text_.substr(value_begin, value_end - value_begin);
      } else {
        at_ = after_name;
      }
      attributes_.push_back(attribute);
    }
    // Only these elements' attributes or content name anything.
    Element kind = element_kind(element);
    // Must run before the content is read, as it sets module_script_ for read_raw_text. It also
    // puts a tag's own references ahead of those in its content.
    element_found(kind);
    // In SVG <style/> has no content. HTML ignores the slash, so there the text that follows is
    // still the element's.
    if (self_closing && svg_) return;
    if (kind == Element::Script || kind == Element::Style) {
      read_raw_text(element, kind);
    } else if (kind == Element::RawText && !svg_) {
      // The content of <title>, <textarea> and the like is plain text in HTML; read as markup, an
      // "<img" in it would become a reference. In SVG, title is an ordinary element.
      read_raw_text(element, kind);
    }
  }

  // RawText stands for the elements whose content is passed over unread.
  enum class Element { Other, A, Area, Base, Link, Script, Style, Object, Form, Meta, RawText };

  static Element element_kind(std::string_view name) {
    static const struct {
      std::string_view name;
      Element kind;
    } kKinds[] = {{"a", Element::A},          {"area", Element::Area},       {"base", Element::Base},
                  {"link", Element::Link},    {"script", Element::Script},   {"style", Element::Style},
                  {"object", Element::Object}, {"form", Element::Form},      {"meta", Element::Meta},
                  {"textarea", Element::RawText}, {"title", Element::RawText}, {"xmp", Element::RawText},
                  {"noembed", Element::RawText}, {"noframes", Element::RawText}};
    // The longest names in the table, textarea and noframes, have 8 letters.
    if (name.size() > 8) return Element::Other;
    for (const auto& k : kKinds) {
      if (same_ignoring_case(name, k.name)) return k.kind;
    }
    return Element::Other;
  }

  // The first attribute of a name is the one that counts.
  const Attribute* find(Name name) const {
    for (const Attribute& attribute : attributes_) {
      // A bare first attribute hides a later one of the same name: <img src src=a.png> gives
      // nothing.
      if (attribute.name == name) return attribute.has_value ? &attribute : nullptr;
    }
    return nullptr;
  }

  void add(Reference::Kind kind, std::string value, size_t offset, std::string integrity = "") {
    Reference ref;
    ref.kind = kind;
    ref.value = std::move(value);
    ref.offset = origin_ + offset;
    ref.integrity = std::move(integrity);
    out_->push_back(std::move(ref));
  }

  // The content of a raw-text element runs to its end tag ("</script" and
  // a space, "/" or ">"), whatever it holds.
  void read_raw_text(std::string_view element, Element kind) {
    size_t begin = at_, end = at_;
    for (;;) {
      end = text_.find("</", end);
      if (end == std::string_view::npos) {
        end = text_.size();
        break;
      }
      size_t after = end + 2 + element.size();
      // The name must end here too, so "</scripts>" inside a script does not end it.
      if (same_ignoring_case(text_.substr(end + 2, element.size()), element) &&
          (after >= text_.size() || is_space(text_[after]) || text_[after] == '/' || text_[after] == '>')) {
        break;
      }
      end += 2;
    }
    std::string_view content = text_.substr(begin, end - begin);
    // Left on the "</", which run then skips as an end tag.
    at_ = end;
    if (kind == Element::Style) {
      scan_css(content, origin_ + begin, out_);
    } else if (kind == Element::Script && !svg_ && module_script_) {
      // Reached for type=module in HTML only; the content of other scripts is skipped here.
      scan_js(content, origin_ + begin, out_);
    }
  }

  // srcset = candidate { "," candidate }; candidate = url [ descriptors ]
  void add_srcset(const Attribute& attribute) {
    const std::string list = decode_references(attribute.raw);
    size_t at = 0;
    while (at < list.size()) {
      while (at < list.size() && (is_space(list[at]) || list[at] == ',')) ++at;
      size_t begin = at;
      while (at < list.size() && !is_space(list[at])) ++at;
      std::string url = list.substr(begin, at - begin);
      // The URL runs to the next space, so commas inside it stay, as in a data: URL. A comma at
      // its end closes the candidate: in "a.png, b.png 2x" the first one has no descriptors.
      bool ended_by_comma = !url.empty() && url.back() == ',';
      while (!url.empty() && url.back() == ',') url.pop_back();
      if (!url.empty()) add(Reference::Load, url, attribute.offset + begin);
      if (ended_by_comma) continue;
      // The descriptors, up to the comma outside parentheses.
      int depth = 0;
      // A comma inside parentheses does not end the candidate.
      while (at < list.size() && (list[at] != ',' || depth > 0)) {
        if (list[at] == '(') ++depth;
        if (list[at] == ')' && depth > 0) --depth;
        ++at;
      }
    }
  }

  // content = delay [ ( ";" | "," ) space* [ "url" space* "=" space* ] url ]
  void add_refresh(const Attribute& content) {
    const std::string text = decode_references(content.raw);
    size_t at = 0;
    while (at < text.size() && is_space(text[at])) ++at;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    // A delay alone, as in "5", reloads the same page and names nothing.
    if (at >= text.size() || (text[at] != ';' && text[at] != ',')) return;
    ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at + 3 <= text.size() && same_ignoring_case(std::string_view(text).substr(at, 3), "url")) {
      size_t after = at + 3;
      while (after < text.size() && is_space(text[after])) ++after;
      // "url" is a prefix only when "=" follows. In "0;urls.html" it is the start of the name, and
      // at stays in front of it.
      if (after < text.size() && text[after] == '=') {
        at = after + 1;
        while (at < text.size() && is_space(text[at])) ++at;
      }
    }
    size_t end = text.size();
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
      // What follows the closing quote is dropped: "5; url='next.html' x" gives next.html. Without
      // a closing quote the name runs to the end.
      size_t close = text.find(text[at], at + 1);
      ++at;
      if (close != std::string::npos) end = close;
    }
    add(Reference::Link, text.substr(at, end - at), content.offset + at);
  }

  void add(Reference::Kind kind, const Attribute& attribute, std::string integrity = "") {
    add(kind, decode_references(attribute.raw), attribute.offset, std::move(integrity));
  }

  void element_found(Element element) {
    // Reset before the early return below; otherwise a plain <script> after a module would be
    // scanned as one.
    module_script_ = false;
    if (attributes_.empty()) return;
    std::string integrity;
    if (element == Element::Script || element == Element::Link) {
      const Attribute* found = find(Name::Integrity);
      if (found) integrity = decode_references(found->raw);
    }
    if (element == Element::Script) {
      const Attribute* type = find(Name::Type);
      module_script_ = type && value_is(decode_references(type->raw), "module");
    }
    for (const Attribute& attribute : attributes_) {
      Name name = attribute.name;
      // Passes over repeated and bare attributes, as find returns the first of a name and only
      // with a value. The branches below can therefore rely on a value.
      if (name == Name::Other || find(name) != &attribute) continue;
      if (name == Name::Href || name == Name::XlinkHref) {
        if (element == Element::Base && !svg_) {
          if (name == Name::Href) add(Reference::Base, attribute);
        } else if (element == Element::A || element == Element::Area) {
          // A Link must be answered by the device like a load, but one that leads outside is no
          // problem.
          add(Reference::Link, attribute);
        } else if (element == Element::Link && !svg_) {
          const Attribute* rel = find(Name::Rel);
          bool loads = rel && rel_loads(decode_references(rel->raw));
          // The digest goes along only when the rel fetches the file; a canonical or alternate
          // link is a plain Link.
          add(loads ? Reference::Load : Reference::Link, attribute, loads ? integrity : std::string());
        } else {
          // Any other element's href fetches its file, such as <image> or <use> in an SVG drawn
          // inside a page.
          add(Reference::Load, attribute);
        }
      } else if (svg_) {
        continue;  // SVG names files by href alone
      } else if (name == Name::Src) {
        // src counts on whatever element carries it, but only a script brings its integrity along.
        add(Reference::Load, attribute, element == Element::Script ? integrity : std::string());
      } else if (name == Name::Srcset || name == Name::Imagesrcset) {
        add_srcset(attribute);
      } else if (name == Name::Poster) {
        add(Reference::Load, attribute);
      } else if (name == Name::Data && element == Element::Object) {
        add(Reference::Load, attribute);
      } else if (name == Name::Action && element == Element::Form) {
        add(Reference::Link, attribute);
      } else if (name == Name::Content && element == Element::Meta) {
        const Attribute* equiv = find(Name::HttpEquiv);
        // content is free text on other <meta> elements, so it is read just for
        // http-equiv=refresh, wherever that attribute stands in the tag.
        if (equiv && value_is(decode_references(equiv->raw), "refresh")) add_refresh(attribute);
      } else if (name == Name::Style) {
        // The decoded text lives only until this call returns; scan_css copies the names it finds
        // into strings of their own.
        scan_css(decode_references(attribute.raw), origin_ + attribute.offset, out_);
      }
    }
  }

  std::string_view text_;
  // Where text_ begins in the file; zero when the text is the whole file.
  size_t origin_;
  bool svg_;
  References* out_;
  size_t at_ = 0;
  // Its views point into text_. read_tag empties it for each tag and so reuses its storage.
  std::vector<Attribute> attributes_;  // of the tag being read
  bool module_script_ = false;         // the last tag was <script type=module>
};

}  // namespace

void scan_html(std::string_view text, size_t origin, References* out) {
  MarkupScanner(text, origin, false, out).run();
}

void scan_svg(std::string_view text, size_t origin, References* out) {
  // The flag makes self-closing tags end the element, leaves script content unread, and lets no
  // attribute but href and xlink:href name a file.
  MarkupScanner(text, origin, true, out).run();
}
