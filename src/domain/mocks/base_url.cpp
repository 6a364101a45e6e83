#include "domain/mocks/base_url.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "base/strings.h"

namespace dravo::mocks {

namespace {

constexpr std::string_view kPlaceholder = "{{baseUrl}}";

// The pattern of one base, compiled once per thread; a build rewrites thousands of headers
// and bodies with the same few bases.
const RE2& PatternOf(std::string_view base) {
  constexpr std::size_t kKept = 16;
  thread_local std::map<std::string, std::unique_ptr<RE2>, std::less<>> patterns;
  if (auto it = patterns.find(base); it != patterns.end()) return *it->second;
  if (patterns.size() >= kKept) patterns.clear();
  // The character after the base must not continue a host name, so a longer host that merely
  // begins with the base stays.
  auto pattern =
      std::make_unique<RE2>("(?i)https?:(?:\\\\?/){2}" +
                            RE2::QuoteMeta({base.data(), base.size()}) + "([^\\pL\\pN_.-]|$)");
  return *patterns.emplace(std::string(base), std::move(pattern)).first->second;
}

// Whether the text holds the base in any letter case: no rewrite can match without it.
bool Mentions(std::string_view text, std::string_view base) {
  return std::search(text.begin(), text.end(), base.begin(), base.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

}  // namespace

std::string RewriteBaseURLs(std::string_view text, const std::vector<std::string>& bases) {
  std::string out(text);
  for (const auto& raw : bases) {
    std::string_view base = base::TrimSpace(raw);
    if (base.empty() || !Mentions(out, base)) continue;
    const RE2& pattern = PatternOf(base);
    if (!pattern.ok()) continue;
    RE2::GlobalReplace(&out, pattern, "{{baseUrl}}\\1");
  }
  return out;
}

bool NamesBaseURL(std::string_view text) {
  return text.find(kPlaceholder) != std::string_view::npos;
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
