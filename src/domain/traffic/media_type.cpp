#include <map>
#include <optional>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/traffic/body.h"

namespace dravo::traffic {
namespace {

bool IsTSpecial(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return true;
    default:
      return false;
  }
}

bool IsTokenChar(char c) { return c > 0x20 && c < 0x7f && !IsTSpecial(c); }

// White space trimmed at both ends, Unicode spaces included (the input may hold any bytes; an
// invalid byte is not a space).
std::string_view Trim(std::string_view s) {
  std::size_t begin = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 0;
    char32_t r = base::utf8::Decode(s, i, n);
    if (!base::utf8::IsSpace(r)) {
      if (!seen) begin = i;
      seen = true;
      end = i + n;
    }
    i += n;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view();
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = 0;
    if (!base::utf8::IsSpace(base::utf8::Decode(s, 0, n))) break;
    s.remove_prefix(n);
  }
  return s;
}

std::string_view ConsumeToken(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A token or a quoted string; nothing when neither is there.
std::optional<std::string> ConsumeValue(std::string_view& s) {
  if (s.empty()) return std::nullopt;
  if (s[0] != '"') {
    std::string_view token = ConsumeToken(s);
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  std::string value;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return value;
    }
    // A backslash before anything but a special character is taken literally, as clients that
    // send unescaped Windows paths expect.
    if (c == '\\' && i + 1 < s.size() && IsTSpecial(s[i + 1])) {
      value.push_back(s[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    value.push_back(c);
  }
  return std::nullopt;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

Kind Sniff(std::string_view head) {
  if (head.empty()) return kKindEmpty;
  if (!base::utf8::Valid(head)) return kKindBinary;
  for (char c : head) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 8 || (b >= 14 && b <= 31)) return kKindBinary;
  }
  std::string_view text = Trim(head);
  if (text.empty()) return kKindText;
  if ((text[0] == '{' || text[0] == '[') && base::json::Document::Parse(text)) return kKindJSON;
  if (StartsWith(text, "<?xml")) return kKindXML;
  static constexpr std::string_view kDoctype = "<!doctype html";
  if (text.size() >= kDoctype.size()) {
    bool same = true;
    for (std::size_t i = 0; i < kDoctype.size() && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kDoctype[i];
    }
    if (same) return kKindHTML;
  }
  return kKindText;
}

Kind Classify(std::string_view essence, std::string_view head) {
  if (essence.empty() && head.empty()) return kKindEmpty;
  if (StartsWith(essence, "image/")) return kKindImage;
  if (essence == "application/json" || EndsWith(essence, "+json") || essence == "text/json" ||
      essence == "text/x-json" || essence == "application/x-json") {
    return kKindJSON;
  }
  if (essence == "text/html" || essence == "application/xhtml+xml") return kKindHTML;
  if (essence == "application/xml" || essence == "text/xml" || EndsWith(essence, "+xml")) {
    return kKindXML;
  }
  if (essence == "application/x-www-form-urlencoded" || essence == "multipart/form-data") {
    return kKindForm;
  }
  if (StartsWith(essence, "text/") || essence == "application/javascript" ||
      essence == "application/x-javascript") {
    return kKindText;
  }
  return Sniff(head);
}

}  // namespace

std::optional<ParsedMediaType> ParseMediaType(std::string_view text) {
  std::string_view type_part = text.substr(0, text.find(';'));
  ParsedMediaType out;
  out.type = std::string(Trim(base::utf8::ToLower(type_part)));
  // Checked on a copy: the type, optionally "/" and a subtype, both tokens.
  std::string_view check = out.type;
  if (ConsumeToken(check).empty()) return std::nullopt;
  if (!check.empty()) {
    if (check[0] != '/') return std::nullopt;
    check.remove_prefix(1);
    if (ConsumeToken(check).empty() || !check.empty()) return std::nullopt;
  }

  std::string_view rest = text.substr(type_part.size());
  while (true) {
    rest = TrimLeft(rest);
    if (rest.empty()) break;
    std::string_view at = rest;
    bool ok = false;
    if (at[0] == ';') {
      at.remove_prefix(1);
      at = TrimLeft(at);
      std::string name = base::utf8::ToLower(ConsumeToken(at));
      if (!name.empty()) {
        at = TrimLeft(at);
        if (!at.empty() && at[0] == '=') {
          at.remove_prefix(1);
          at = TrimLeft(at);
          if (auto value = ConsumeValue(at)) {
            if (out.params.contains(name)) return std::nullopt;  // a repeated parameter
            out.params.emplace(std::move(name), std::move(*value));
            ok = true;
          }
        }
      }
    }
    if (!ok) {
      if (Trim(rest) == ";") break;  // a trailing semicolon is harmless
      return std::nullopt;
    }
    rest = at;
  }
  return out;
}

bool Body::IsTextual() const {
  const Kind& k = media_type.kind;
  return k == kKindJSON || k == kKindForm || k == kKindText || k == kKindHTML || k == kKindXML;
}

MediaType DetectMediaType(std::string_view content_type, std::string_view head) {
  MediaType out;
  if (auto parsed = ParseMediaType(content_type)) {
    out.essence = std::move(parsed->type);
    if (auto it = parsed->params.find("charset"); it != parsed->params.end()) {
      out.charset = it->second;
    }
  } else {
    out.essence = std::string(Trim(base::utf8::ToLower(content_type)));
  }
  out.kind = Classify(out.essence, head);
  return out;
}

}  // namespace dravo::traffic
