#include "domain/certcheck/host.h"

#include <arpa/inet.h>
#include <unicode/uchar.h>

#include <charconv>
#include <limits>
#include <optional>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/certcheck/errors.h"
#include "domain/certcheck/punycode.h"

namespace dravo::certcheck {
namespace {

struct HostPort {
  std::string_view host;
  std::string_view port;
};

// "host:port" or "[v6]:port"; nothing without a port, for a bare IPv6 address or stray brackets.
std::optional<HostPort> SplitHostPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  HostPort out;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    out.host = text.substr(1, close - 1);
    if (out.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  } else {
    out.host = text.substr(0, colon);
    if (out.host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
  }
  out.port = text.substr(colon + 1);
  if (out.port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return out;
}

// A decimal number with an optional sign; -1 for anything else and for numbers below 1.
int ReadPort(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  if (negative || value <= 0 || value > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(value);
}

bool IsAddressLiteral(std::string_view text) {
  const std::string s(text);
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, s.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, s.c_str(), buffer) == 1;
}

std::string_view TrimBrackets(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
  return text;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool IsAsciiLabelChar(char c) {
  return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class F>
void ForEachLabel(std::string_view name, F&& f) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    f(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

std::string AsciiName(std::string_view name) {
  if (IsAddressLiteral(name)) return std::string(name);
  std::string out;
  bool first = true;
  ForEachLabel(name, [&](std::string_view label) {
    if (!first) out += '.';
    first = false;
    if (IsAscii(label)) {
      out += label;
    } else if (auto encoded = Punycode(label)) {
      out += "xn--" + *encoded;
    } else {
      out += label;
    }
  });
  return out;
}

}  // namespace

Host Normalize(Host h) {
  std::string_view text = base::TrimSpace(h.host);
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    text.remove_prefix(scheme + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    text.remove_prefix(at + 1);
  }
  if (!text.empty()) {
    if (auto split = SplitHostPort(text)) {
      text = split->host;
      h.port = ReadPort(split->port);
    }
  }
  std::string host = base::utf8::ToLower(TrimBrackets(text));
  if (host.ends_with('.')) host.pop_back();
  h.host = std::move(host);
  h.purpose = std::string(base::TrimSpace(h.purpose));
  if (h.port == 0) h.port = kDefaultPort;
  return h;
}

l10n::Result<void> Validate(const Host& h) {
  if (h.host.empty() || h.host.size() > kMaxHostBytes || !ValidHostname(h.host)) {
    return std::unexpected(kHostInvalid);
  }
  if (h.port < 1 || h.port > kMaxPort) return std::unexpected(kPortInvalid);
  return {};
}

std::string Address(const Host& h) {
  const std::string port = std::to_string(h.port == 0 ? kDefaultPort : h.port);
  if (h.host.find(':') != std::string::npos) return "[" + h.host + "]:" + port;
  return h.host + ":" + port;
}

std::string Display(const Host& h) {
  if (h.port == 0 || h.port == kDefaultPort) return h.host;
  return Address(h);
}

std::string ASCII(const Host& h) { return AsciiName(h.host); }

bool ValidLabel(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (std::size_t pos = 0; pos < label.size();) {
    const unsigned char byte = static_cast<unsigned char>(label[pos]);
    if (byte < 0x80) {
      if (!IsAsciiLabelChar(static_cast<char>(byte))) return false;
      ++pos;
      continue;
    }
    std::size_t size = 0;
    const char32_t rune = base::utf8::Decode(label, pos, size);
    pos += size;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(rune));
    if ((mask & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_M_MASK)) == 0) return false;
  }
  return true;
}

bool ValidHostname(std::string_view name) {
  if (IsAddressLiteral(name)) return true;
  if (name.find_first_not_of("0123456789.") == std::string_view::npos) return false;
  if (name.find(':') != std::string_view::npos) return false;
  bool labels_valid = true;
  ForEachLabel(name,
               [&](std::string_view label) { labels_valid = labels_valid && ValidLabel(label); });
  if (!labels_valid) return false;
  const std::string ascii = AsciiName(name);
  if (ascii.size() > kMaxHostBytes) return false;
  bool fits = true;
  ForEachLabel(ascii,
               [&](std::string_view label) { fits = fits && label.size() <= kMaxLabelBytes; });
  return fits;
}

}  // namespace dravo::certcheck
