#include "domain/traffic/url.h"

#include <optional>

namespace dravo::traffic {
namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a byte of a path must be percent-escaped (RFC 3986 section 3.3).
bool ShouldEscape(char c) {
  if (IsAlnum(c)) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return false;
    default:
      return true;
  }
}

// U+2022, of which the mask that hides a secret is made: a masked path is stored readable.
constexpr std::string_view kBullet = "\u2022";

// Whether `s` may stand as an escaped path as it is.
bool ValidEncoded(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.substr(i).starts_with(kBullet)) {
      i += kBullet.size() - 1;
      continue;
    }
    const char c = s[i];
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      case '%':
        break;
      default:
        if (ShouldEscape(c)) return false;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; with `plus_is_space` a "+" is a blank, as in forms and queries.
std::optional<std::string> Unescape(std::string_view s, bool plus_is_space = false) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (plus_is_space && s[i] == '+') {
      out.push_back(' ');
      continue;
    }
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!ShouldEscape(c)) {
      out.push_back(c);
      continue;
    }
    auto b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

}  // namespace

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path)) {
    if (auto p = Unescape(raw_path); p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path);
}

bool URL::SetEscapedPath(std::string_view escaped) {
  auto p = Unescape(escaped);
  if (!p) {
    path = std::string(escaped);
    raw_path.clear();
    return false;
  }
  path = std::move(*p);
  if (Escape(path) == escaped) {
    raw_path.clear();
  } else {
    raw_path = std::string(escaped);
  }
  return true;
}

std::optional<std::string> UnescapeQuery(std::string_view text) { return Unescape(text, true); }

}  // namespace dravo::traffic
