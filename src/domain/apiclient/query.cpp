#include "domain/apiclient/query.h"

#include "domain/apiclient/placeholder.h"
#include "domain/traffic/url.h"

namespace dravo::apiclient {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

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
  return traffic::UnescapeQuery(text);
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
