#include "domain/mocks/base_url.h"

#include <re2/re2.h>

#include "base/strings.h"

namespace dravo::mocks {

namespace {
constexpr std::string_view kPlaceholder = "{{baseUrl}}";
}  // namespace

std::string RewriteBaseURLs(std::string_view text, const std::vector<std::string>& bases) {
  std::string out(text);
  for (const auto& raw : bases) {
    std::string_view base = base::TrimSpace(raw);
    if (base.empty()) continue;
    // The character after the base must not continue a host name, so a longer host that merely
    // begins with the base stays.
    RE2 pattern("(?i)https?:(?:\\\\?/){2}" + RE2::QuoteMeta({base.data(), base.size()}) +
                "([^\\pL\\pN_.-]|$)");
    if (!pattern.ok()) continue;
    RE2::GlobalReplace(&out, pattern, "{{baseUrl}}\\1");
  }
  return out;
}

std::string ExpandBaseURL(std::string_view text, std::string_view base_url) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    std::size_t at = text.find(kPlaceholder);
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    out.append(base_url);
    text.remove_prefix(at + kPlaceholder.size());
  }
}

}  // namespace dravo::mocks
