#include "requester/address.h"

#include <charconv>
#include <optional>

#include "base/strings.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/secret_forms.h"
#include "platform/network/address.h"

namespace dravo::requester {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool LoopbackWithoutScheme(std::string_view text) {
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string host = base::AsciiLower(network::HostOf(authority));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost" || host == "0.0.0.0" || host == "::1") return true;
  auto address = network::Address::Parse(host);
  return address && address->Is4() && address->Bytes()[0] == 127 &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

l10n::Error Malformed(std::string_view url, std::string detail) {
  return l10n::Error::Wrap(l10n::Error::Plain(std::move(detail)), "requester.error.url-malformed",
                           {{"url", std::string(url)}});
}

// Letters, digits, "-._~", "%", and the sub-delimiters RFC 3986 allows in a registered name.
bool HostByte(char c) {
  return IsAlpha(c) || IsDigit(c) ||
         std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

std::optional<std::string> CheckHost(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return "missing \"]\" in host";
    std::string_view inner = host.substr(1, host.size() - 2);
    std::string_view plain = inner.substr(0, inner.find("%25"));
    if (!network::Address::Parse(plain) || plain.find(':') == std::string_view::npos) {
      return "invalid IPv6 address in host";
    }
    return std::nullopt;
  }
  for (char c : host) {
    if (!HostByte(c)) return "invalid character \"" + std::string(1, c) + "\" in host name";
  }
  return std::nullopt;
}

// Splits the authority into its parts; a detail text when it does not parse.
std::optional<std::string> SplitAuthority(std::string_view authority, Address& out) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    out.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!IsDigit(c)) return "invalid port \":" + std::string(port) + "\" after host";
  }
  if (auto bad = CheckHost(host)) return bad;
  out.host = std::string(host);
  out.port = std::string(port);
  return std::nullopt;
}

void SplitPathQuery(std::string_view rest, Address& out) {
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');
  out.path = apiclient::EscapeUnsendable(rest.substr(0, question), true);
  out.raw_query = question == std::string_view::npos
                      ? ""
                      : apiclient::EscapeUnsendable(rest.substr(question + 1), false);
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t i = 0;
  const bool absolute = path.starts_with('/');
  if (absolute) i = 1;
  bool trailing = false;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(i, slash - i);
    trailing = false;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      trailing = true;
    } else if (segment == ".") {
      trailing = true;
    } else {
      kept.push_back(segment);
    }
    i = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += '/';
    out += kept[k];
  }
  if (trailing && !out.ends_with('/')) out += '/';
  return out;
}

}  // namespace

std::string Address::HostPort() const { return port.empty() ? host : host + ":" + port; }

std::string Address::Hostname() const {
  std::string_view h = host;
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  return base::AsciiLower(h);
}

int Address::PortNumber() const {
  int value = 0;
  if (!port.empty()) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec == std::errc() && end == port.data() + port.size()) return value;
  }
  return scheme == "https" ? 443 : 80;
}

std::string Address::String() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += HostPort();
  out += path;
  if (!raw_query.empty()) out += "?" + raw_query;
  return out;
}

traffic::URL Address::Record() const {
  traffic::URL url;
  url.scheme = scheme;
  url.host = HostPort();
  url.SetEscapedPath(path);
  url.raw_query = raw_query;
  return url;
}

l10n::Result<Address> ParseAddress(std::string_view resolved) {
  std::string_view text = base::TrimSpace(resolved);
  if (text.empty()) return std::unexpected(apiclient::kURLEmpty);
  std::string full;
  if (text.find("://") == std::string_view::npos) {
    full = (LoopbackWithoutScheme(text) ? "http://" : "https://") + std::string(text);
  } else {
    full = std::string(text);
  }
  std::string_view rest = full;
  const std::size_t sep = rest.find("://");
  std::string_view scheme = rest.substr(0, sep);
  if (scheme.empty() || !IsAlpha(scheme.front())) {
    return std::unexpected(Malformed(resolved, "missing protocol scheme"));
  }
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::unexpected(Malformed(resolved, "invalid character in the scheme"));
    }
  }
  Address out;
  out.scheme = base::AsciiLower(scheme);
  rest = rest.substr(sep + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto bad = SplitAuthority(authority, out)) {
    return std::unexpected(Malformed(resolved, std::move(*bad)));
  }
  SplitPathQuery(end == std::string_view::npos ? "" : rest.substr(end), out);
  if (out.scheme != "http" && out.scheme != "https") {
    return std::unexpected(l10n::Error::New("requester.error.only-http-https-urls-supported",
                                            {{"scheme", out.scheme}}));
  }
  if (out.host.empty()) {
    return std::unexpected(
        l10n::Error::New("requester.error.url-no-host", {{"url", std::string(resolved)}}));
  }
  return out;
}

l10n::Result<Address> ResolveReference(const Address& base, std::string_view location) {
  location = base::TrimSpace(location);
  const std::size_t colon = location.find(':');
  const std::size_t first_special = location.find_first_of("/?#");
  if (colon != std::string_view::npos && colon > 0 &&
      (first_special == std::string_view::npos || colon < first_special)) {
    return ParseAddress(location);
  }
  Address out = base;
  if (location.starts_with("//")) return ParseAddress(base.scheme + ":" + std::string(location));
  Address parts;
  SplitPathQuery(location, parts);
  if (location.starts_with('/')) {
    out.path = RemoveDotSegments(parts.path);
    out.raw_query = parts.raw_query;
  } else if (parts.path.empty()) {
    if (location.starts_with('?')) out.raw_query = parts.raw_query;
  } else {
    std::string merged = base.path.substr(0, base.path.rfind('/') + 1);
    if (merged.empty()) merged.push_back('/');
    out.path = RemoveDotSegments(merged + parts.path);
    out.raw_query = parts.raw_query;
  }
  return out;
}

}  // namespace dravo::requester
