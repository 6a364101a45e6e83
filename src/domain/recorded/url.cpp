#include "domain/recorded/url.h"

#include "base/strings.h"
#include "domain/traffic/url.h"

namespace dravo::recorded {

SplitURL SplitURLOf(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {"", std::string(url)};
  auto slash = url.find('/', scheme_end + 3);
  if (slash == std::string_view::npos) return {std::string(url), ""};
  return {std::string(url.substr(0, slash)), std::string(url.substr(slash))};
}

std::string HostOf(std::string_view url) {
  auto origin = SplitURLOf(url).origin;
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return "";
  return base::AsciiLower(std::string_view(origin).substr(scheme_end + 3));
}

std::vector<std::string> PathSegments(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string> segments;
  for (;;) {
    auto slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

std::optional<std::string> UnescapeSegment(std::string_view segment) {
  traffic::URL url;
  if (!url.SetEscapedPath(segment)) return std::nullopt;
  return url.path;
}

std::string FullURL(const apiclient::Request& request) {
  std::string out = request.url;
  char separator = '?';
  for (const auto& pair : apiclient::EnabledPairs(request.query)) {
    out += separator;
    out += pair.key;
    out += '=';
    out += pair.value;
    separator = '&';
  }
  return out;
}

}  // namespace dravo::recorded
