#include "domain/fieldpath/number_text.h"

#include "base/utf8.h"

namespace dravo::fieldpath {

namespace {

// A cursor over JSON text that is known to decode; every step still checks its bounds.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool At(char c) {
    SkipBlanks();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  bool Eat(char c) {
    if (!At(c)) return false;
    ++pos_;
    return true;
  }
  std::size_t pos() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos; }

  // A string token decoded; false when there is none here.
  bool String(std::string& out) {
    out.clear();
    if (!Eat('"')) return false;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t unit = Hex4();
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            char32_t low = Hex4();
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          base::utf8::Append(out, unit);
          break;
        }
        default:
          out += e;
      }
    }
    return false;
  }

  // Skips one value of any kind, nested ones without recursion.
  bool SkipValue() {
    SkipBlanks();
    std::string ignored;
    int depth = 0;
    do {
      if (pos_ >= text_.size()) return false;
      char c = text_[pos_];
      if (c == '"') {
        if (!String(ignored)) return false;
      } else if (c == '{' || c == '[') {
        ++depth;
        ++pos_;
      } else if (c == '}' || c == ']') {
        --depth;
        ++pos_;
      } else if (depth > 0) {
        ++pos_;  // blanks, ":", ",", and scalars inside a container
      } else {
        Token();
      }
      SkipBlanks();
    } while (depth > 0);
    return true;
  }

  // The scalar token here (a number, true, false, null).
  std::string_view Token() {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ']' && text_[pos_] != '}' &&
           text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\n' &&
           text_[pos_] != '\r') {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  char32_t Hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4 && pos_ < text_.size(); ++i, ++pos_) {
      char c = text_[pos_];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 0;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Positions the scanner on the value of member `key` of the object here.
bool EnterMember(Scanner& scan, std::string_view key) {
  if (!scan.Eat('{')) return false;
  std::optional<std::size_t> found;
  std::string name;
  if (scan.Eat('}')) return false;
  do {
    if (!scan.String(name) || !scan.Eat(':')) return false;
    scan.SkipBlanks();
    if (name == key) found = scan.pos();
    if (!scan.SkipValue()) return false;
  } while (scan.Eat(','));
  if (!found) return false;
  scan.Seek(*found);
  return true;
}

bool EnterItem(Scanner& scan, std::int64_t index) {
  if (!scan.Eat('[') || scan.At(']') || index < 0) return false;
  for (std::int64_t i = 0; i < index; ++i) {
    if (!scan.SkipValue() || !scan.Eat(',')) return false;
  }
  scan.SkipBlanks();
  return true;
}

bool NumberStart(char c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> NumberText(std::string_view json, const Path& path) {
  // Embedded documents are decoded strings, held here while the scan is inside them.
  std::string held;
  std::string_view text = json;
  Scanner scan(text);
  for (const Step& step : path) {
    bool ok = false;
    if (step.embedded) {
      std::string inner;
      ok = scan.String(inner);
      held = std::move(inner);
      text = held;
      scan = Scanner(text);
    } else if (step.array) {
      ok = EnterItem(scan, step.index);
    } else {
      ok = EnterMember(scan, step.key);
    }
    if (!ok) return std::nullopt;
  }
  scan.SkipBlanks();
  std::string_view token = scan.Token();
  if (token.empty() || !NumberStart(token.front())) return std::nullopt;
  return std::string(token);
}

}  // namespace dravo::fieldpath
