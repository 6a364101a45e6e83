#include "domain/recorded/json_scan.h"

#include <cstdint>
#include <optional>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::recorded {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<std::vector<Leaf>> Run();

 private:
  struct Container {
    bool object = false;
    std::string key;
    bool expect_key = false;
    std::int64_t index = 0;
  };
  enum class Want { kValue, kValueOrClose, kKeyOrClose, kKey, kColon, kCommaOrClose, kDone };

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool ReadString(std::string& out);
  bool ReadNumber();
  bool ReadWord(std::string_view word);
  bool ReadU4(std::uint32_t& out);
  bool Value(std::vector<Leaf>& leaves);
  void AfterValue(Want& want);
  fieldpath::Path CurrentPath() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Container> stack_;
};

bool Reader::ReadU4(std::uint32_t& out) {
  if (pos_ + 4 > text_.size()) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int d = base::HexDigit(text_[pos_ + i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<std::uint32_t>(d);
  }
  pos_ += 4;
  return true;
}

bool Reader::ReadString(std::string& out) {
  ++pos_;  // the opening quote
  while (pos_ < text_.size()) {
    char c = text_[pos_++];
    if (c == '"') return true;
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos_ >= text_.size()) return false;
    char e = text_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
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
        std::uint32_t unit = 0;
        if (!ReadU4(unit)) return false;
        char32_t rune = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
          auto saved = pos_;
          pos_ += 2;
          std::uint32_t low = 0;
          if (!ReadU4(low)) return false;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            rune = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else {
            pos_ = saved;
            rune = base::utf8::kReplacement;
          }
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
          rune = base::utf8::kReplacement;
        }
        base::utf8::Append(out, rune);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

bool Reader::ReadNumber() {
  auto digits = [&] {
    auto from = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    return false;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digits()) return false;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return false;
  }
  return true;
}

bool Reader::ReadWord(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

fieldpath::Path Reader::CurrentPath() const {
  fieldpath::Path path;
  path.reserve(stack_.size());
  for (const auto& c : stack_) {
    path.push_back(c.object ? fieldpath::Step::Named(c.key) : fieldpath::Step::At(c.index));
  }
  return path;
}

// Reads one value at pos_: a container is opened, a scalar becomes a leaf.
bool Reader::Value(std::vector<Leaf>& leaves) {
  char c = text_[pos_];
  if (c == '{' || c == '[') {
    if (stack_.size() >= kMaxJSONDepth) return false;
    ++pos_;
    stack_.push_back({c == '{', {}, c == '{', 0});
    return true;
  }
  Leaf leaf;
  leaf.start = pos_;
  if (c == '"') {
    leaf.kind = Scalar::kString;
    if (!ReadString(leaf.value)) return false;
  } else if (c == '-' || IsDigit(c)) {
    leaf.kind = Scalar::kNumber;
    if (!ReadNumber()) return false;
    leaf.value = std::string(text_.substr(leaf.start, pos_ - leaf.start));
  } else if (ReadWord("true") || ReadWord("false")) {
    leaf.kind = Scalar::kBool;
    leaf.value = std::string(text_.substr(leaf.start, pos_ - leaf.start));
  } else if (ReadWord("null")) {
    leaf.kind = Scalar::kNull;
    leaf.value = "null";
  } else {
    return false;
  }
  leaf.end = pos_;
  leaf.path = CurrentPath();
  leaves.push_back(std::move(leaf));
  return true;
}

void Reader::AfterValue(Want& want) {
  if (stack_.empty()) {
    want = Want::kDone;
    return;
  }
  want = Want::kCommaOrClose;
}

std::optional<std::vector<Leaf>> Reader::Run() {
  std::vector<Leaf> leaves;
  Want want = Want::kValue;
  for (;;) {
    SkipBlanks();
    if (pos_ >= text_.size()) break;
    char c = text_[pos_];
    switch (want) {
      case Want::kDone:
        return std::nullopt;
      case Want::kKeyOrClose:
      case Want::kKey:
        if (c == '}' && want == Want::kKeyOrClose) {
          ++pos_;
          stack_.pop_back();
          AfterValue(want);
          continue;
        }
        if (c != '"') return std::nullopt;
        stack_.back().key.clear();
        if (!ReadString(stack_.back().key)) return std::nullopt;
        stack_.back().expect_key = false;
        want = Want::kColon;
        continue;
      case Want::kColon:
        if (c != ':') return std::nullopt;
        ++pos_;
        want = Want::kValue;
        continue;
      case Want::kCommaOrClose: {
        auto& top = stack_.back();
        if (c == ',') {
          ++pos_;
          if (top.object) {
            top.expect_key = true;
            want = Want::kKey;
          } else {
            ++top.index;
            want = Want::kValue;
          }
          continue;
        }
        if (c != (top.object ? '}' : ']')) return std::nullopt;
        ++pos_;
        stack_.pop_back();
        AfterValue(want);
        continue;
      }
      case Want::kValueOrClose:
        if (c == ']') {
          ++pos_;
          stack_.pop_back();
          AfterValue(want);
          continue;
        }
        [[fallthrough]];
      case Want::kValue: {
        auto depth = stack_.size();
        if (!Value(leaves)) return std::nullopt;
        if (stack_.size() > depth) {
          want = stack_.back().object ? Want::kKeyOrClose : Want::kValueOrClose;
        } else {
          AfterValue(want);
        }
        continue;
      }
    }
  }
  if (want != Want::kDone) return std::nullopt;
  return leaves;
}

}  // namespace

Scan ScanJSON(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first >= text.size() || (text[first] != '{' && text[first] != '[')) return {};
  auto leaves = Reader(text).Run();
  if (!leaves) return {};
  return {true, std::move(*leaves)};
}

std::string InnermostKey(const fieldpath::Path& path) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!it->array && !it->embedded) return it->key;
  }
  return "";
}

std::string ParentKey(const fieldpath::Path& path) {
  bool seen = false;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it->array || it->embedded) continue;
    if (seen) return it->key;
    seen = true;
  }
  return "";
}

}  // namespace dravo::recorded
