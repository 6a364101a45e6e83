#include "httpserver/target.h"

#include <algorithm>
#include <cctype>

// g++ 12 sees an impossible size and overlapping copies in std::string when a literal is
// assigned (GCC bugs 105545 and 105329, known false positives of its optimiser).
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::httpserver {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name longer than DNS allows can never be reached.
constexpr std::size_t kMaxHostLength = 253;

// Empty (the scheme's default) or a decimal port a connection can use: 1 to 65535.
bool ValidPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  int value = 0;
  for (char c : port) value = value * 10 + (c - '0');
  return value >= 1 && value <= 65535;
}

l10n::Error Invalid(std::string_view target) {
  return l10n::Error::Plain("invalid request target \"" + std::string(target) + "\"");
}

bool Split(std::string_view authority, std::string& host, std::string& port) {
  host.clear();
  port.clear();
  if (authority.empty()) return false;
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (rest.empty()) return !host.empty();
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return !host.empty() && ValidPort(port);
  }
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    host = authority;
    return true;
  }
  if (authority.find(':') != colon) return false;  // a bare IPv6 literal needs brackets
  host = authority.substr(0, colon);
  port = authority.substr(colon + 1);
  return !host.empty() && ValidPort(port);
}

}  // namespace

bool SplitAuthority(std::string_view authority, std::string& host, std::string& port) {
  return Split(authority, host, port) && host.size() <= kMaxHostLength;
}

l10n::Result<Target> ParseTarget(std::string_view method, std::string_view target) {
  for (unsigned char c : target) {
    if (c <= ' ' || c == 0x7f) return std::unexpected(Invalid(target));
  }
  Target out;
  if (target.empty()) return std::unexpected(Invalid(target));
  if (method == "CONNECT") {
    out.form = Target::Form::kAuthority;
    if (!SplitAuthority(target, out.hostname, out.port) || out.port.empty()) {
      return std::unexpected(Invalid(target));
    }
    out.url.host = target;
    return out;
  }
  if (target == "*") {
    out.form = Target::Form::kAsterisk;
    out.url.SetEscapedPath("*");
    return out;
  }
  std::string_view rest = target;
  if (target.front() != '/') {
    auto sep = target.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::unexpected(Invalid(target));
    std::string_view scheme = target.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())) ||
        !std::all_of(scheme.begin(), scheme.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
      return std::unexpected(Invalid(target));
    }
    out.form = Target::Form::kAbsolute;
    out.url.scheme.resize(scheme.size());
    std::transform(scheme.begin(), scheme.end(), out.url.scheme.begin(), Lower);
    rest = target.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    rest.remove_prefix(authority.size());
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    out.url.host = authority;
    if (!authority.empty() && !SplitAuthority(authority, out.hostname, out.port)) {
      return std::unexpected(Invalid(target));
    }
    if (out.port.empty()) {
      if (out.url.scheme == "http") out.port = "80";
      if (out.url.scheme == "https") out.port = "443";
    }
  }
  rest = rest.substr(0, rest.find('#'));
  auto question = rest.find('?');
  std::string_view path = rest.substr(0, question);
  if (question != std::string_view::npos) out.url.raw_query = rest.substr(question + 1);
  if (!out.url.SetEscapedPath(path)) return std::unexpected(Invalid(target));
  return out;
}

std::string RequestURI(const traffic::URL& url) {
  std::string uri = url.EscapedPath();
  if (uri.empty()) uri = "/";
  if (!url.raw_query.empty()) {
    uri += '?';
    uri += url.raw_query;
  }
  return uri;
}

}  // namespace dravo::httpserver
