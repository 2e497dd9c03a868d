// JS: a tokenizer that knows strings, template literals (and the code in
// their ${}), comments and regular-expression literals, so that a path in
// any of them is never taken for an import; then the few token patterns
// that name a module or a file next to the script.
#include <cstdint>
#include <utility>

#include "check/references.h"
#include "check/text.h"

namespace {

struct Token {
  enum Kind { Name, String, Template, Number, Regex, Punct } kind;
  std::string text;  // a name or punctuator as written; a string's value
  size_t offset;     // of its first byte
};

bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool is_name_byte(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// After these names an expression begins, so a "/" opens a regular
// expression rather than dividing.
bool expression_follows(const std::string& name) {
  for (const char* keyword : {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void",
                              "throw", "case", "do", "else", "yield", "await"}) {
    if (name == keyword) return true;
  }
  return false;
}

class JsTokenizer {
 public:
  explicit JsTokenizer(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    while (at_ < text_.size()) step();
    return std::move(tokens_);
  }

 private:
  bool more() const { return at_ < text_.size(); }

  // Whether a "/" here opens a regular expression: after an operand (a
  // name, a number, a string, a closing bracket) it divides.
  bool regex_allowed() const {
    if (tokens_.empty()) return true;
    const Token& last = tokens_.back();
    switch (last.kind) {
      case Token::Name:
        return expression_follows(last.text);
      case Token::Punct:
        return last.text != ")" && last.text != "]" && last.text != "}";
      default:
        return false;
    }
  }

  // escape = "\" ( "u{" hex "}" | "u" 4 hex | "x" 2 hex | line end | byte )
  void read_escape(std::string* value) {
    ++at_;
    if (!more()) return;
    char c = text_[at_++];
    uint32_t code = 0;
    auto hex_run = [&](size_t digits) {
      size_t n = 0;
      while (n < digits && more() && hex_value(text_[at_]) >= 0) {
        code = code * 16 + static_cast<uint32_t>(hex_value(text_[at_++]));
        ++n;
      }
      return n;
    };
    switch (c) {
      case 'n': *value += '\n'; break;
      case 't': *value += '\t'; break;
      case 'r': *value += '\r'; break;
      case 'b': *value += '\b'; break;
      case 'f': *value += '\f'; break;
      case 'v': *value += '\v'; break;
      case '0': *value += '\0'; break;
      case '\r':
        if (more() && text_[at_] == '\n') ++at_;
        break;
      case '\n':
        break;
      case 'x':
        hex_run(2);
        append_utf8(code, value);
        break;
      case 'u':
        if (more() && text_[at_] == '{') {
          ++at_;
          hex_run(8);
          if (more() && text_[at_] == '}') ++at_;
        } else {
          hex_run(4);
        }
        append_utf8(code, value);
        break;
      default:
        *value += c;
    }
  }

  void read_string() {
    size_t begin = at_;
    char quote = text_[at_++];
    std::string value;
    while (more() && text_[at_] != quote && text_[at_] != '\n') {
      if (text_[at_] == '\\') {
        read_escape(&value);
      } else {
        value += text_[at_++];
      }
    }
    if (more() && text_[at_] == quote) ++at_;
    tokens_.push_back({Token::String, std::move(value), begin});
  }

  // A template's text from `at_` to its closing "`" or to a "${". One
  // without "${" is a string; a piece before a "${" leaves the code that
  // follows to the tokenizer until the "}" that ends it.
  void read_template_piece(size_t begin, bool first) {
    std::string value;
    while (more()) {
      char c = text_[at_];
      if (c == '`') {
        ++at_;
        tokens_.push_back({first ? Token::String : Token::Template, std::move(value), begin});
        return;
      }
      if (c == '$' && at_ + 1 < text_.size() && text_[at_ + 1] == '{') {
        at_ += 2;
        braces_.push_back(true);
        tokens_.push_back({Token::Template, std::move(value), begin});
        return;
      }
      if (c == '\\') {
        read_escape(&value);
      } else {
        value += c;
        ++at_;
      }
    }
    tokens_.push_back({Token::Template, std::move(value), begin});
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
    tokens_.push_back({Token::Regex, std::string(), begin});
  }

  void skip_to(std::string_view end) {
    size_t found = text_.find(end, at_);
    at_ = found == std::string_view::npos ? text_.size() : found + end.size();
  }

  void step() {
    unsigned char c = static_cast<unsigned char>(text_[at_]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++at_;
    } else if (text_.compare(at_, 2, "//") == 0) {
      skip_to("\n");
    } else if (text_.compare(at_, 2, "/*") == 0) {
      at_ += 2;
      skip_to("*/");
    } else if (c == '"' || c == '\'') {
      read_string();
    } else if (c == '`') {
      size_t begin = at_++;
      read_template_piece(begin, true);
    } else if (c == '/') {
      if (regex_allowed()) {
        read_regex();
      } else {
        tokens_.push_back({Token::Punct, "/", at_++});
      }
    } else if (is_name_start(c) || c == '\\') {
      size_t begin = at_;
      std::string name;
      while (more() && (is_name_byte(static_cast<unsigned char>(text_[at_])) || text_[at_] == '\\')) {
        if (text_[at_] == '\\') {
          read_escape(&name);
        } else {
          name += text_[at_++];
        }
      }
      tokens_.push_back({Token::Name, std::move(name), begin});
    } else if ((c >= '0' && c <= '9') ||
               (c == '.' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9')) {
      size_t begin = at_++;
      while (more() && (is_name_byte(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
      tokens_.push_back({Token::Number, std::string(), begin});
    } else if (c == '{') {
      braces_.push_back(false);
      tokens_.push_back({Token::Punct, "{", at_++});
    } else if (c == '}') {
      bool closes_substitution = !braces_.empty() && braces_.back();
      if (!braces_.empty()) braces_.pop_back();
      size_t begin = at_++;
      if (closes_substitution) {
        read_template_piece(begin, false);
      } else {
        tokens_.push_back({Token::Punct, "}", begin});
      }
    } else {
      tokens_.push_back({Token::Punct, std::string(1, static_cast<char>(c)), at_++});
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::vector<Token> tokens_;
  std::vector<bool> braces_;  // each open "{": true when it opened a "${"
};

bool names_a_file_nearby(const std::string& specifier) {
  return specifier.compare(0, 1, "/") == 0 || specifier.compare(0, 2, "./") == 0 ||
         specifier.compare(0, 3, "../") == 0;
}

}  // namespace

void scan_js(std::string_view text, size_t origin, References* out) {
  std::vector<Token> tokens = JsTokenizer(text).run();
  auto is = [&tokens](size_t i, Token::Kind kind, const char* what = nullptr) {
    return i < tokens.size() && tokens[i].kind == kind && (!what || tokens[i].text == what);
  };
  auto add = [&](const Token& token) {
    if (!names_a_file_nearby(token.text)) return;
    Reference ref;
    ref.kind = Reference::Load;
    ref.value = token.text;
    ref.offset = origin + token.offset;
    out->push_back(std::move(ref));
  };
  // Within an import or export declaration, the string behind "from" is
  // its module.
  bool in_declaration = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    bool after_dot = i > 0 && is(i - 1, Token::Punct, ".");
    if (token.kind == Token::Punct && token.text == ";") {
      in_declaration = false;
    } else if (token.kind != Token::Name || after_dot) {
      continue;
    } else if (token.text == "import") {
      if (is(i + 1, Token::String)) {
        add(tokens[i + 1]);  // import "x"
        in_declaration = false;
      } else if (is(i + 1, Token::Punct, "(") && is(i + 2, Token::String)) {
        add(tokens[i + 2]);  // import("x")
      } else if (!is(i + 1, Token::Punct, ".")) {
        in_declaration = true;
      }
    } else if (token.text == "export") {
      in_declaration = true;
    } else if (token.text == "from" && in_declaration && is(i + 1, Token::String)) {
      add(tokens[i + 1]);
      in_declaration = false;
    } else if (token.text == "new" && is(i + 1, Token::Name, "URL") && is(i + 2, Token::Punct, "(") &&
               is(i + 3, Token::String) && is(i + 4, Token::Punct, ",") &&
               is(i + 5, Token::Name, "import") && is(i + 6, Token::Punct, ".") &&
               is(i + 7, Token::Name, "meta") && is(i + 8, Token::Punct, ".") &&
               is(i + 9, Token::Name, "url")) {
      add(tokens[i + 3]);  // new URL("x", import.meta.url)
    }
  }
}
