#include "domain/workspace/capture.h"

#include <arpa/inet.h>

#include <boost/url/parse.hpp>
#include <unordered_set>

#include "base/utf8.h"
#include "domain/workspace/workspace.h"

namespace dravo::workspace {

const l10n::Error kCaptureMode = l10n::Error::Sentinel("domain.workspace.error.capture-mode");
const l10n::Error kCaptureIncludeEmpty =
    l10n::Error::Sentinel("domain.workspace.error.capture-include-empty");
const l10n::Error kCaptureTooManyHosts = l10n::Error::Sentinel(
    "domain.workspace.error.capture-too-many-hosts", {{"max", std::int64_t{kMaxCaptureHosts}}});

namespace {

// host:port by the usual rules ("[::1]:80", "a.test:443"); false when the text is not that.
bool SplitHostPort(std::string_view text, std::string_view& host) {
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    return text.substr(1).find('[') == std::string_view::npos &&
           text.substr(close + 1).find(']') == std::string_view::npos;
  }
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = text.substr(0, colon);
  if (host.find(':') != std::string_view::npos) return false;
  return text.find_first_of("[]") == std::string_view::npos;
}

bool IsIPAddress(const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool ValidLabel(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (std::size_t pos = 0; pos < label.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(label, pos, size);
    if (rune != U'-' && !base::utf8::IsLetter(rune) && !base::utf8::IsDigit(rune)) return false;
    pos += size;
  }
  return true;
}

bool ValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  if (IsIPAddress(host)) return true;
  std::string_view rest = host;
  while (true) {
    std::size_t dot = rest.find('.');
    if (!ValidLabel(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

bool MatchPattern(std::string_view pattern, std::string_view host) {
  if (pattern.starts_with("*.")) {
    std::string_view name = pattern.substr(2);
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
  }
  return pattern == host;
}

}  // namespace

std::string NormalizeHost(std::string_view host) {
  std::string text = base::utf8::ToLower(base::TrimSpace(host));
  std::string_view view = text;
  if (std::string_view part; SplitHostPort(view, part)) view = part;
  while (!view.empty() && (view.front() == '[' || view.front() == ']')) view.remove_prefix(1);
  while (!view.empty() && (view.back() == '[' || view.back() == ']')) view.remove_suffix(1);
  if (!view.empty() && view.back() == '.') view.remove_suffix(1);
  return std::string(view);
}

CaptureRules InterceptEverything() { return CaptureRules{std::string(kCaptureAll), {}}; }

l10n::Result<std::string> NormalizeHostPattern(std::string_view pattern) {
  std::string typed(base::TrimSpace(pattern));
  auto fail = [&] {
    return std::unexpected(
        l10n::Error::New("domain.workspace.error.capture-pattern", {{"pattern", typed}}));
  };
  std::string text = base::utf8::ToLower(typed);
  if (text.find("://") != std::string::npos) {
    auto url = boost::urls::parse_uri(text);
    if (!url || !url->has_authority() || url->encoded_host().empty()) return fail();
    text = std::string(url->encoded_host_and_port());
  }
  if (std::size_t cut = text.find_first_of("/?#"); cut != std::string::npos) text.resize(cut);
  bool wildcard = text.starts_with("*.");
  if (wildcard) text.erase(0, 2);
  std::string host = NormalizeHost(text);
  if (!ValidHost(host)) return fail();
  if (!wildcard) return host;
  if (IsIPAddress(host)) return fail();
  return "*." + host;
}

l10n::Result<CaptureRules> CaptureRules::Normalize() const {
  CaptureRules out;
  out.mode = mode.empty() ? std::string(kCaptureAll) : mode;
  if (out.mode != kCaptureAll && out.mode != kCaptureInclude && out.mode != kCaptureExclude) {
    return std::unexpected(kCaptureMode);
  }
  std::unordered_set<std::string> seen;
  for (const auto& pattern : hosts) {
    if (base::TrimSpace(pattern).empty()) continue;
    auto normal = NormalizeHostPattern(pattern);
    if (!normal) return std::unexpected(normal.error());
    if (!seen.insert(*normal).second) continue;
    out.hosts.push_back(std::move(*normal));
  }
  if (out.hosts.size() > kMaxCaptureHosts) return std::unexpected(kCaptureTooManyHosts);
  if (out.mode == kCaptureInclude && out.hosts.empty()) {
    return std::unexpected(kCaptureIncludeEmpty);
  }
  return out;
}

bool CaptureRules::Intercepts(std::string_view host) const {
  if (mode != kCaptureInclude && mode != kCaptureExclude) return true;
  std::string normal = NormalizeHost(host);
  bool matches = false;
  if (!normal.empty()) {
    for (const auto& pattern : hosts) {
      if (MatchPattern(pattern, normal)) {
        matches = true;
        break;
      }
    }
  }
  return mode == kCaptureInclude ? matches : !matches;
}

}  // namespace dravo::workspace
