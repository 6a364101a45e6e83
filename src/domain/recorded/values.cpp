#include "domain/recorded/values.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/identifier/identifier.h"

namespace dravo::recorded {
namespace {

const std::unordered_set<std::string_view>& CommonWords() {
  static const std::unordered_set<std::string_view> words = {
      "active",     "inactive",  "pending",  "enabled",  "disabled", "success", "error",
      "failed",     "completed", "canceled", "approved", "rejected", "draft",   "published",
      "created",    "updated",   "deleted",  "open",     "closed",   "default", "none",
      "unknown",    "public",    "private",  "json",     "xml",      "html",    "text",
      "utf-8",      "utf8",      "bearer",   "basic",    "asc",      "desc",    "ascending",
      "descending", "user",      "admin",    "guest",    "mobile",   "desktop", "android",
      "light",      "dark",      "male",     "female",   "paid",     "unpaid",  "application/json",
      "text/plain", "text/html", "ru",       "en"};
  return words;
}

const std::unordered_set<std::string_view>& IgnoredHeaders() {
  static const std::unordered_set<std::string_view> names = {"etag",
                                                             "last-modified",
                                                             "expires",
                                                             "age",
                                                             "server",
                                                             "vary",
                                                             "location",
                                                             "content-encoding",
                                                             "content-language",
                                                             "content-disposition",
                                                             "strict-transport-security",
                                                             "x-content-type-options",
                                                             "x-frame-options",
                                                             "access-control-allow-origin",
                                                             "access-control-allow-headers",
                                                             "access-control-allow-methods",
                                                             "access-control-allow-credentials",
                                                             "access-control-expose-headers",
                                                             "access-control-max-age",
                                                             "alt-svc",
                                                             "x-xss-protection",
                                                             "referrer-policy",
                                                             "content-security-policy",
                                                             "x-request-id",
                                                             "x-correlation-id",
                                                             "x-trace-id",
                                                             "traceparent",
                                                             "x-powered-by",
                                                             "keep-alive"};
  return names;
}

const RE2& LocalePattern() {
  static const RE2 pattern(R"(^[a-zA-Z]{2,3}[-_][a-zA-Z]{2,4}$)");
  return pattern;
}

const RE2& DatePattern() {
  static const RE2 pattern(
      R"(^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$)");
  return pattern;
}

const RE2& ReferencePattern() {
  static const RE2 pattern(R"(^\{\{\s*([\w.$-]+)\s*\}\}$)");
  return pattern;
}

// Lower case without "_" and "-", so access_token, accessToken and access-token compare alike.
std::string Folded(std::string_view name) {
  auto lower = base::utf8::ToLower(name);
  std::erase_if(lower, [](char c) { return c == '_' || c == '-'; });
  return lower;
}

}  // namespace

bool Trivial(std::string_view value) {
  auto v = base::utf8::ToLower(base::TrimSpace(value));
  return v.empty() || v == "nil" || v == "null" || v == "true" || v == "false" || v == "undefined";
}

bool Short(std::string_view value) {
  if (base::utf8::Count(value) < 4) return true;
  // from_chars takes no sign of its own for positive numbers.
  auto digits = value.starts_with('+') ? value.substr(1) : value;
  if (digits.size() < value.size() && digits.starts_with('-')) return false;
  double number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  return number > -1000 && number < 1000;
}

bool CommonWord(std::string_view value) {
  return CommonWords().contains(base::utf8::ToLower(value)) ||
         RE2::FullMatch(value, LocalePattern());
}

bool DateLike(std::string_view value) { return RE2::FullMatch(value, DatePattern()); }

bool SecretWord(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "token", "password", "passwd", "secret", "api_key", "apikey", "api-key", "session", "cookie"};
  auto lower = base::utf8::ToLower(name);
  return std::ranges::any_of(kWords, [&](auto w) { return lower.find(w) != std::string::npos; });
}

bool TokenKey(std::string_view name) {
  auto f = Folded(name);
  return f == "accesstoken" || f == "token" || f == "jwt" || f == "idtoken" || f == "authtoken";
}

bool RefreshKey(std::string_view name) { return Folded(name) == "refreshtoken"; }

bool ExpiryKey(std::string_view name) { return Folded(name) == "expiresin"; }

bool IgnoredResponseHeader(std::string_view lower_name) {
  return IgnoredHeaders().contains(lower_name);
}

bool IdentifierKey(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kWords = {"id",   "slug",   "key", "code",
                                                             "uuid", "handle", "ref"};
  auto lower = base::utf8::ToLower(name);
  for (auto w : kWords) {
    if (lower == w) return true;
    if (lower.size() > w.size() && lower.ends_with(w)) {
      char sep = lower[lower.size() - w.size() - 1];
      if (sep == '_' || sep == '-') return true;
      // Camel case as written: userId, postSlug.
      if (name.size() > w.size()) {
        auto tail = name.substr(name.size() - w.size());
        if (tail[0] == w[0] - 'a' + 'A' && tail.substr(1) == w.substr(1)) return true;
      }
    }
  }
  return false;
}

bool WordSegment(std::string_view value) {
  return !identifier::Is(value) &&
         std::ranges::none_of(value, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> Reference(std::string_view value) {
  std::string name;
  if (!RE2::FullMatch(value, ReferencePattern(), &name)) return std::nullopt;
  return name;
}

}  // namespace dravo::recorded
