/*
 * Normalises, validates, scores and applies request patterns. Normalize returns a cleaned copy and
 * Validate checks a pattern, handing its conditions to ValidateConditions, which normalises them
 * again for itself. Covers then tests method, host and path, leaving the glob to PathMatches.
 * Covers compares the stored host as it stands, so a pattern has to be normalised before it is
 * used. Specificity and PathMatches split paths with the same helper, so both see the same
 * segments.
 */
#include "domain/mocks/match.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/fields.h"
#include "domain/mocks/limits.h"
#include "domain/workspace/capture.h"

namespace dravo::mocks {
namespace {

// The path without its outer slashes.
std::string_view Inner(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The segments between the outer slashes; inner empty segments stay.
template <class F>
void ForEachSegment(std::string_view path, F f) {
  // "//a//b//" becomes "a//b" and gives "a", "" and "b"; "/" and "" give no segment at all.
  path = Inner(path);
  if (path.empty()) return;
  for (;;) {
    std::size_t slash = path.find('/');
    f(path.substr(0, slash));
    if (slash == std::string_view::npos) return;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

bool ValidPath(std::string_view path) {
  // The empty check has to come first, because front() on an empty view is undefined.
  return !path.empty() && path.front() == '/' &&
         path.find_first_of(" ?#") == std::string_view::npos;
}

bool ValidMethod(std::string_view method) {
  const auto& methods = Methods();
  return method.empty() || std::find(methods.begin(), methods.end(), method) != methods.end();
}

l10n::Result<void> ValidateConditions(const std::vector<Condition>& conditions) {
  if (conditions.size() > std::size_t(kMaxConditions)) return std::unexpected(kConditionsTooMany);
  std::vector<Field> seen;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    Condition normal = conditions[i].Normalize();
    auto wrap = [&](const l10n::Error& cause) {
      return std::unexpected(l10n::Error::Wrap(cause, "domain.mocks.error.condition",
                                               {{"index", static_cast<std::int64_t>(i + 1)}}));
    };
    // Validity is tested before duplication, so a condition that fails both reports its own error.
    // The first failure ends the loop.
    if (auto valid = normal.Validate(); !valid) return wrap(valid.error());
    Field field = normal.Field();
    if (std::find(seen.begin(), seen.end(), field) != seen.end()) return wrap(kConditionDuplicate);
    seen.push_back(std::move(field));
  }
  return {};
}

const std::vector<std::string>& Methods() {
  static const std::vector<std::string> kMethods = {"GET",  "POST",    "PUT",   "PATCH",  "DELETE",
                                                    "HEAD", "OPTIONS", "TRACE", "CONNECT"};
  return kMethods;
}

Condition Condition::Normalize() const {
  Condition out;
  // The source is settled before the name, because the body check below compares exactly: " Body "
  // must already be "body" for "$.data.id" to become "data.id".
  out.source = base::utf8::ToLower(base::TrimSpace(source));
  out.name = std::string(base::TrimSpace(name));
  if (out.source == kSourceBody) out.name = CanonicalBodyName(out.name);
  out.value = value;
  return out;
}

l10n::Result<void> Condition::Validate() const {
  if (source != kSourceQuery && source != kSourceBody) return std::unexpected(kConditionSource);
  std::string field = source == kSourceBody ? CanonicalBodyName(name) : name;
  if (field.empty()) return std::unexpected(kConditionName);
  if (LongerThan(field, kMaxConditionNameLength)) return std::unexpected(kConditionNameLong);
  if (LongerThan(value, kMaxConditionValueLength)) return std::unexpected(kConditionValueLong);
  if (source == kSourceBody) {
    // The check for an empty field above makes front() valid here. Names that are not body paths
    // pass if they do not begin with "$", since a form field may be called "items[]".
    if (field.front() == '$') return std::unexpected(kConditionPath);
    // Flattener records nothing below this depth, so a deeper path could not match a JSON body.
    if (auto steps = BodyPathSteps(field); steps && *steps > kMaxBodyPathSteps) {
      return std::unexpected(kConditionPathDeep);
    }
  }
  return {};
}

Match Match::Normalize() const {
  Match out;
  out.method = base::utf8::ToUpper(base::TrimSpace(method));
  out.host = workspace::NormalizeHost(host);
  out.path = std::string(base::TrimSpace(path));
  out.conditions.reserve(conditions.size());
  for (const auto& condition : conditions) out.conditions.push_back(condition.Normalize());
  return out;
}

l10n::Result<void> Match::Validate() const {
  // The path and method are checked exactly as stored: "get" is refused here, though Normalize
  // would have made it "GET".
  if (!ValidPath(path)) return std::unexpected(kPathInvalid);
  if (!ValidMethod(method)) return std::unexpected(kMethodInvalid);
  return ValidateConditions(conditions);
}

bool Match::Covers(std::string_view request_method, std::string_view request_host,
                   std::string_view request_path) const {
  if (!method.empty() && !base::utf8::EqualFold(method, request_method)) return false;
  // The request host is normalised on each call, so its port and letter case do not matter; the
  // pattern's host is not.
  if (!host.empty() && host != workspace::NormalizeHost(request_host)) return false;
  return PathMatches(path, request_path);
}

int Match::Specificity() const {
  int score = 0;
  if (!host.empty()) score += 2;
  if (!method.empty()) score += 1;
  ForEachSegment(path, [&](std::string_view segment) {
    if (segment == "*") {
      score += 4;
    } else if (segment != "**") {
      score += 8;
    }
  });
  // A star inside a segment also loses the bonus: "/a*" scores 8, although PathMatches compares
  // that segment literally.
  if (path.find('*') == std::string::npos) score += 1000;
  score += 10 * static_cast<int>(conditions.size());
  return score;
}

bool PathMatches(std::string_view pattern, std::string_view path) {
  // Without wildcards the segments match one for one, which is the text between the outer
  // slashes being equal.
  if (pattern.find('*') == std::string_view::npos) return Inner(pattern) == Inner(path);
  // Row k: the pattern so far matches the first k request segments. The segments and two rows
  // stay on the stack for ordinary paths; longer ones go to the heap.
  constexpr std::size_t kInline = 32;
  std::size_t n = 0;
  ForEachSegment(path, [&](std::string_view) { ++n; });
  std::array<std::string_view, kInline> inline_segments;
  std::array<bool, 2 * kInline> inline_rows{};
  std::vector<std::string_view> heap_segments;
  std::unique_ptr<bool[]> heap_rows;
  std::string_view* request = inline_segments.data();
  bool* old_row = inline_rows.data();
  // A row has n + 1 entries, for 0 to n matched segments, so up to 31 request segments fit inline.
  if (n + 1 > kInline) {
    heap_segments.resize(n);
    request = heap_segments.data();
    heap_rows = std::make_unique<bool[]>(2 * (n + 1));
    old_row = heap_rows.get();
  }
  std::size_t at = 0;
  ForEachSegment(path, [&](std::string_view segment) { request[at++] = segment; });
  bool* new_row = old_row + (n + 1);
  std::fill(old_row, old_row + n + 1, false);
  // Before any pattern segment is read, the pattern matches exactly zero request segments.
  old_row[0] = true;
  ForEachSegment(pattern, [&](std::string_view segment) {
    if (segment == "**") {
      bool any = false;
      for (std::size_t k = 0; k <= n; ++k) {
        any = any || old_row[k];
        new_row[k] = any;
      }
    } else {
      new_row[0] = false;
      for (std::size_t k = 1; k <= n; ++k) {
        new_row[k] = old_row[k - 1] && (segment == "*" || segment == request[k - 1]);
      }
    }
    std::swap(old_row, new_row);
  });
  // The last swap left the newest row in old_row; entry n means that the whole path was used up.
  return old_row[n];
}

}  // namespace dravo::mocks
