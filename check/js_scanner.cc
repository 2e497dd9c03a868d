// JS: a tokenizer that knows strings, template literals (and the code in
// their ${}), comments and regular-expression literals, so that a path in
// any of them is never taken for an import; then the few token patterns
// that name a module or a file next to the script, matched on the last
// tokens as they come. Tokens are views into the text: a string's escapes
// are decoded only for the few strings that are references.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "check/references.h"
#include "check/text.h"

namespace {

struct Token {
  enum Kind { None, Name, String, Template, Number, Regex, Punct } kind = None;
  std::string_view text;  // a name or punctuator; a string's text between its quotes
  size_t offset = 0;      // of its first byte (a string's opening quote)

  bool is(Kind k, std::string_view what) const { return kind == k && text == what; }
  bool is_punct(char c) const { return kind == Punct && text.size() == 1 && text[0] == c; }
};

// The bytes of names, by a table: the tokenizer asks for every byte.
struct NameBytes {
  bool start[256] = {};
  bool inside[256] = {};
  NameBytes() {
    for (int c = 0; c < 256; ++c) {
      start[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80 || c == '\\';
      inside[c] = start[c] || (c >= '0' && c <= '9');
    }
  }
};
const NameBytes kNameBytes;

bool is_name_byte(unsigned char c) { return kNameBytes.inside[c]; }

// What a token that begins with a byte is.
enum class ByteClass : unsigned char { Other, Blank, NameStart, Digit, Quote, Backtick, Slash };
struct ByteClasses {
  ByteClass of[256] = {};
  ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      if (kNameBytes.start[c]) of[c] = ByteClass::NameStart;
      if (c >= '0' && c <= '9') of[c] = ByteClass::Digit;
    }
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) of[c] = ByteClass::Blank;
    of[static_cast<unsigned char>('"')] = of[static_cast<unsigned char>('\'')] = ByteClass::Quote;
    of[static_cast<unsigned char>('`')] = ByteClass::Backtick;
    of[static_cast<unsigned char>('/')] = ByteClass::Slash;
  }
};
const ByteClasses kByteClasses;

// After these names an expression begins, so a "/" opens a regular
// expression rather than dividing.
bool expression_follows(std::string_view name) {
  for (const char* keyword : {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void",
                              "throw", "case", "do", "else", "yield", "await"}) {
    if (name == keyword) return true;
  }
  return false;
}

// A string's or template's text with its escapes decoded:
// escape = "\" ( "u{" hex "}" | "u" 4 hex | "x" 2 hex | line end | byte )
std::string decoded(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string value;
  size_t at = 0;
  while (at < raw.size()) {
    char c = raw[at++];
    if (c != '\\') {
      value += c;
      continue;
    }
    if (at >= raw.size()) break;
    c = raw[at++];
    uint32_t code = 0;
    auto hex_run = [&](size_t digits) {
      for (size_t n = 0; n < digits && at < raw.size() && hex_value(raw[at]) >= 0; ++n) {
        code = code * 16 + static_cast<uint32_t>(hex_value(raw[at++]));
      }
    };
    switch (c) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'v': value += '\v'; break;
      case '0': value += '\0'; break;
      case '\r':
        if (at < raw.size() && raw[at] == '\n') ++at;
        break;
      case '\n':
        break;
      case 'x':
        hex_run(2);
        append_utf8(code, &value);
        break;
      case 'u':
        if (at < raw.size() && raw[at] == '{') {
          ++at;
          hex_run(8);
          if (at < raw.size() && raw[at] == '}') ++at;
        } else {
          hex_run(4);
        }
        append_utf8(code, &value);
        break;
      default:
        value += c;
    }
  }
  return value;
}

bool names_a_file_nearby(const std::string& specifier) {
  return specifier.compare(0, 1, "/") == 0 || specifier.compare(0, 2, "./") == 0 ||
         specifier.compare(0, 3, "../") == 0;
}

// The patterns, on the last tokens: import "x"; import("x"); from "x" in
// an import or export declaration; new URL("x", import.meta.url).
class SpecifierMatcher {
 public:
  SpecifierMatcher(size_t origin, References* out) : origin_(origin), out_(out) {}

  const Token& last() const { return back(0); }

  void push(const Token& token) {
    last_[next_] = token;
    next_ = (next_ + 1) & (kKept - 1);
    if (token.kind == Token::String) {
      string_found();
    } else if (token.kind == Token::Name) {
      // Only "import", "export" and "url" start a pattern.
      if (token.text.size() == 3 && token.text == "url") {
        if (back(1).is_punct('.')) url_found();
      } else if (token.text.size() == 6 && (token.text == "import" || token.text == "export")) {
        if (!back(1).is_punct('.')) in_declaration_ = true;
      }
    } else if (token.kind == Token::Punct && token.text[0] == ';') {
      in_declaration_ = false;
    }
  }

 private:
  static constexpr size_t kKept = 16;  // at least the longest pattern (10); a power of two

  // The token `n` before the last one (0: the last).
  const Token& back(size_t n) const { return last_[(next_ - 1 - n) & (kKept - 1)]; }
  bool keyword(size_t n, const char* name) const { return back(n).is(Token::Name, name) && !back(n + 1).is_punct('.'); }

  void add(const Token& token) {
    std::string value = decoded(token.text);
    if (!names_a_file_nearby(value)) return;
    Reference ref;
    ref.kind = Reference::Load;
    ref.value = std::move(value);
    ref.offset = origin_ + token.offset;
    out_->push_back(std::move(ref));
  }

  void string_found() {
    if (keyword(1, "import") || (back(1).is_punct('(') && keyword(2, "import"))) {
      add(back(0));
      in_declaration_ = false;
    } else if (in_declaration_ && keyword(1, "from")) {
      add(back(0));
      in_declaration_ = false;
    }
  }

  // ... new URL ( "x" , import . meta . url
  void url_found() {
    if (back(2).is(Token::Name, "meta") && back(3).is_punct('.') && back(4).is(Token::Name, "import") &&
        back(5).is_punct(',') && back(6).kind == Token::String && back(7).is_punct('(') &&
        back(8).is(Token::Name, "URL") && back(9).is(Token::Name, "new")) {
      add(back(6));
    }
  }

  size_t origin_;
  References* out_;
  std::array<Token, kKept> last_{};
  size_t next_ = 0;
  bool in_declaration_ = false;  // within an import or export declaration
};

class JsTokenizer {
 public:
  JsTokenizer(std::string_view text, SpecifierMatcher* matcher) : text_(text), matcher_(matcher) {}

  void run() {
    while (at_ < text_.size()) step();
  }

 private:
  bool more() const { return at_ < text_.size(); }
  void emit(Token::Kind kind, size_t begin, size_t end, size_t offset) {
    Token token;
    token.kind = kind;
    token.text = text_.substr(begin, end - begin);
    token.offset = offset;
    matcher_->push(token);
  }

  // Whether a "/" here opens a regular expression: after an operand (a
  // name, a number, a string, a closing bracket) it divides.
  bool regex_allowed() const {
    const Token& last = matcher_->last();
    switch (last.kind) {
      case Token::None:
        return true;
      case Token::Name:
        return expression_follows(last.text);
      case Token::Punct:
        return !last.is_punct(')') && !last.is_punct(']') && !last.is_punct('}');
      default:
        return false;
    }
  }

  void read_string() {
    size_t begin = at_;
    char quote = text_[at_++];
    while (more() && text_[at_] != quote && text_[at_] != '\n') {
      at_ += text_[at_] == '\\' && at_ + 1 < text_.size() ? 2 : 1;
    }
    size_t end = at_;
    if (more() && text_[at_] == quote) ++at_;
    emit(Token::String, begin + 1, end, begin);
  }

  // A template's text from `at_` to its closing "`" or to a "${". One
  // without "${" is a string; a piece before a "${" leaves the code that
  // follows to the tokenizer until the "}" that ends it.
  void read_template_piece(size_t begin, bool first) {
    size_t start = at_;
    while (more()) {
      char c = text_[at_];
      if (c == '`') {
        emit(first ? Token::String : Token::Template, start, at_, begin);
        ++at_;
        return;
      }
      if (c == '$' && at_ + 1 < text_.size() && text_[at_ + 1] == '{') {
        emit(Token::Template, start, at_, begin);
        at_ += 2;
        braces_.push_back(true);
        return;
      }
      at_ += c == '\\' && at_ + 1 < text_.size() ? 2 : 1;
    }
    emit(Token::Template, start, at_, begin);
  }

  void read_regex() {
    size_t begin = at_++;
    bool in_class = false;
    while (more() && text_[at_] != '\n') {
      char c = text_[at_++];
      if (c == '\\') {
        if (more() && text_[at_] != '\n') ++at_;
      } else if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '/' && !in_class) {
        break;
      }
    }
    while (more() && is_name_byte(static_cast<unsigned char>(text_[at_]))) ++at_;
    emit(Token::Regex, begin, at_, begin);
  }

  void skip_to(const char* end) {
    size_t found = text_.find(end, at_);
    at_ = found == std::string_view::npos ? text_.size() : found + std::strlen(end);
  }

  // One token (or a run of blanks, or a comment) from `at_`, by the class
  // of its first byte.
  void step() {
    unsigned char c = static_cast<unsigned char>(text_[at_]);
    switch (kByteClasses.of[c]) {
      case ByteClass::Blank:
        ++at_;
        while (more() && kByteClasses.of[static_cast<unsigned char>(text_[at_])] == ByteClass::Blank) ++at_;
        return;
      case ByteClass::NameStart: {
        size_t begin = at_++;
        while (more() && is_name_byte(static_cast<unsigned char>(text_[at_]))) ++at_;
        emit(Token::Name, begin, at_, begin);
        return;
      }
      case ByteClass::Digit:
        read_number();
        return;
      case ByteClass::Quote:
        read_string();
        return;
      case ByteClass::Backtick: {
        size_t begin = at_++;
        read_template_piece(begin, true);
        return;
      }
      case ByteClass::Slash:
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
          skip_to("\n");
        } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
          at_ += 2;
          skip_to("*/");
        } else if (regex_allowed()) {
          read_regex();
        } else {
          emit(Token::Punct, at_, at_ + 1, at_);
          ++at_;
        }
        return;
      case ByteClass::Other:
        break;
    }
    if (c == '.' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
      read_number();
      return;
    }
    if (c == '}' && !braces_.empty() && braces_.back()) {
      braces_.pop_back();
      size_t begin = at_++;
      read_template_piece(begin, false);
      return;
    }
    if (c == '{') braces_.push_back(false);
    if (c == '}' && !braces_.empty()) braces_.pop_back();
    emit(Token::Punct, at_, at_ + 1, at_);
    ++at_;
  }

  void read_number() {
    size_t begin = at_++;
    while (more() && (is_name_byte(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
    emit(Token::Number, begin, at_, begin);
  }

  std::string_view text_;
  SpecifierMatcher* matcher_;
  size_t at_ = 0;
  std::vector<bool> braces_;  // each open "{": true when it opened a "${"
};

}  // namespace

void scan_js(std::string_view text, size_t origin, References* out) {
  SpecifierMatcher matcher(origin, out);
  JsTokenizer(text, &matcher).run();
}
