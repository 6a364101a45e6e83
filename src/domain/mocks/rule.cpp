#include "domain/mocks/rule.h"

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/limits.h"
#include "domain/mocks/probe.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::mocks {
std::vector<Header> NormalizeHeaders(const std::vector<Header>& headers) {
  std::vector<Header> out;
  out.reserve(headers.size());
  for (const auto& header : headers) {
    std::string_view name = base::TrimSpace(header.name);
    if (name.empty()) continue;
    out.push_back(Header{std::string(name), header.value});
  }
  return out;
}

std::string Response::ContentType() const {
  for (const auto& header : headers) {
    if (base::utf8::EqualFold(header.name, "Content-Type")) return header.value;
  }
  return {};
}

Rule Rule::Normalize() const {
  Rule out = *this;
  out.name = std::string(base::TrimSpace(name));
  out.description = std::string(base::TrimSpace(description));
  out.match = match.Normalize();
  if (out.response.status == 0) out.response.status = 200;
  out.response.headers = NormalizeHeaders(response.headers);
  return out;
}

l10n::Result<void> Rule::Validate() const {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kMockNameEmpty);
  if (LongerThan(trimmed, kMaxNameLength)) return std::unexpected(kMockNameLong);
  if (LongerThan(description, kMaxDescriptionLength)) return std::unexpected(kDescriptionLong);
  if (!ValidPath(match.path)) return std::unexpected(kPathInvalid);
  if (!ValidStatus(response.status)) return std::unexpected(kStatusInvalid);
  if (response.delay_ms < 0 || response.delay_ms > kMaxDelayMs) {
    return std::unexpected(kDelayInvalid);
  }
  if (!ValidMethod(match.method)) return std::unexpected(kMethodInvalid);
  return ValidateConditions(match.conditions);
}

Rule New(ID id, std::string name) {
  Rule rule;
  rule.id = std::move(id);
  rule.name = std::move(name);
  rule.enabled = true;
  rule.match.path = "/";
  rule.response.status = 200;
  rule.response.headers = {Header{"Content-Type", "application/json"}};
  return rule;
}

std::optional<int> LiftInformational(int& status) {
  if (status < 100 || status > 199) return std::nullopt;
  int lifted = status;
  status = 200;
  return lifted;
}

bool Precedes(const Rule& a, int a_specificity, const Rule& b, int b_specificity) {
  if (a_specificity != b_specificity) return a_specificity > b_specificity;
  std::string a_name = base::utf8::ToLower(a.name);
  std::string b_name = base::utf8::ToLower(b.name);
  if (a_name != b_name) return a_name < b_name;
  return a.id < b.id;
}

std::optional<Rule> Select(const std::vector<Rule>& rules, const Request& request) {
  const Rule* best = Best(rules, request, [](const Rule& rule) { return rule.enabled; });
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace dravo::mocks
