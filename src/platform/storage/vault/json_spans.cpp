#include "platform/storage/vault/json_spans.h"

#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

const l10n::Error kNoJsonObject = l10n::Error::Sentinel("platform.vault.error.file-no-json-object");
const l10n::Error kNoField = l10n::Error::Sentinel("platform.vault.error.file-no-field");

namespace {

// Walks JSON text without building values, so that the positions of values are known.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  std::size_t pos() const { return pos_; }

  void SkipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Consume(char c) {
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A string at the current position; its decoded text goes to `out` when given.
  bool String(std::string* out) {
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        if (out) out->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      if (++pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      char decoded = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          decoded = e;
          break;
        case 'b':
          decoded = '\b';
          break;
        case 'f':
          decoded = '\f';
          break;
        case 'n':
          decoded = '\n';
          break;
        case 'r':
          decoded = '\r';
          break;
        case 't':
          decoded = '\t';
          break;
        case 'u': {
          char32_t r;
          if (!Hex4(r)) return false;
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate pairs with a following low one; alone it is a replacement.
            std::size_t save = pos_;
            char32_t low;
            if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u' &&
                (pos_ += 2, Hex4(low)) && low >= 0xDC00 && low < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
              r = base::utf8::kReplacement;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = base::utf8::kReplacement;
          }
          if (out) base::utf8::Append(*out, r);
          continue;
        }
        default:
          return false;
      }
      if (out) out->push_back(decoded);
    }
    return false;
  }

  // One whole value of any kind, nested containers included.
  bool Value() {
    std::vector<char> open;  // the closing brackets still due
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) return false;
      char c = s_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        char close = c == '{' ? '}' : ']';
        if (Consume(close)) {
          if (!AfterValue(open)) return false;
        } else {
          open.push_back(close);
          if (close == '}' && !MemberName()) return false;
          continue;
        }
      } else if (!Scalar() || !AfterValue(open)) {
        return false;
      }
      if (open.empty()) return true;
    }
  }

 private:
  bool Hex4(char32_t& r) {
    if (pos_ + 4 > s_.size()) return false;
    r = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return false;
      r = r << 4 | static_cast<char32_t>(v);
    }
    return true;
  }

  bool MemberName() { return String(nullptr) && Consume(':'); }

  // After a complete value inside containers: closes finished containers and stops before the
  // next value. True when the text so far is well formed.
  bool AfterValue(std::vector<char>& open) {
    while (!open.empty()) {
      if (Consume(',')) return open.back() == ']' || MemberName();
      if (!Consume(open.back())) return false;
      open.pop_back();
    }
    return true;
  }

  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Digits() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool Number() {
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return false;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!Digits()) return false;
    }
    return true;
  }

  bool Scalar() {
    switch (s_[pos_]) {
      case '"':
        return String(nullptr);
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

std::vector<std::string> SplitDotted(std::string_view dotted) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = dotted.find('.', start);
    names.emplace_back(dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) return names;
    start = dot + 1;
  }
}

}  // namespace

l10n::Result<Span> FieldSpan(std::string_view bytes, std::string_view name) {
  Scanner scan(bytes);
  if (!scan.Consume('{')) return std::unexpected(kNoJsonObject);
  if (scan.Consume('}')) return std::unexpected(kNoField);
  for (;;) {
    std::string key;
    if (!scan.String(&key) || !scan.Consume(':')) return std::unexpected(kNoJsonObject);
    scan.SkipSpace();
    std::size_t start = scan.pos();
    if (!scan.Value()) return std::unexpected(kNoJsonObject);
    if (key == name) return Span{start, scan.pos()};
    if (scan.Consume(',')) continue;
    if (scan.Consume('}')) return std::unexpected(kNoField);
    return std::unexpected(kNoJsonObject);
  }
}

l10n::Result<std::string> ReplaceField(std::string_view bytes, std::span<const std::string> names,
                                       std::string_view value) {
  if (names.empty()) return std::unexpected(kNoField);
  auto span = FieldSpan(bytes, names.front());
  if (!span) return std::unexpected(span.error());
  std::string replacement;
  if (names.size() == 1) {
    replacement = value;
  } else {
    auto inner =
        ReplaceField(bytes.substr(span->start, span->end - span->start), names.subspan(1), value);
    if (!inner) return std::unexpected(inner.error());
    replacement = std::move(*inner);
  }
  std::string out;
  out.reserve(bytes.size() - (span->end - span->start) + replacement.size());
  out.append(bytes.substr(0, span->start));
  out.append(replacement);
  out.append(bytes.substr(span->end));
  return out;
}

l10n::Result<void> RewriteFields(const fs::path& path,
                                 const std::map<std::string, std::string>& fields) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text = std::move(*bytes);
  for (const auto& [dotted, value] : fields) {
    auto encoded = base::json::Marshal(value);
    auto failed = [&](l10n::Error cause) {
      return l10n::Error::Wrap(std::move(cause), "platform.vault.error.field",
                               {{"file", path.filename().string()}, {"field", dotted}});
    };
    if (!encoded) return std::unexpected(failed(l10n::Error::Plain(encoded.error().message)));
    std::vector<std::string> names = SplitDotted(dotted);
    auto replaced = ReplaceField(text, names, *encoded);
    if (!replaced) return std::unexpected(failed(replaced.error()));
    text = std::move(*replaced);
  }
  return WriteFileAtomic(path, text);
}

l10n::Result<void> RewriteID(const fs::path& path, const std::string& id) {
  return RewriteFields(path, {{"id", id}});
}

}  // namespace dravo::vault
