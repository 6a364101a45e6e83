#include "domain/apiclient/query.h"

#include "domain/apiclient/placeholder.h"

namespace dravo::apiclient {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

std::string DecodeOrKeep(std::string_view part) {
  auto decoded = UnescapeQueryComponent(part);
  return decoded ? std::move(*decoded) : std::string(part);
}

}  // namespace

std::optional<std::string> UnescapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<KeyValue> QueryPairs(std::string_view raw) {
  std::vector<KeyValue> pairs;
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view piece = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    KeyValue pair;
    pair.key = DecodeOrKeep(piece.substr(0, eq));
    if (eq != std::string_view::npos) pair.value = DecodeOrKeep(piece.substr(eq + 1));
    pair.enabled = true;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::string EscapeFormComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EscapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EscapeQueryTemplate(std::string_view text) {
  std::string out;
  std::string_view rest =
      ForEachPlaceholder(text, [&](std::string_view before, const Placeholder& p) {
        out += EscapeQueryComponent(before);
        out += "{{%";
        out += p.name;
        out += "}}";
      });
  out += EscapeQueryComponent(rest);
  return out;
}

}  // namespace dravo::apiclient
