/*
 * Lays the overrides of a case over the root mock rules and resolves a request through them, and
 * also names and checks cases. An Overlay indexes one case's overrides by mock; Resolve uses it
 * twice, first to widen the set of candidate rules and then to change the winner's answer.
 * Override::Apply takes the status as it stands, so Normalize has to run earlier for an unset
 * status to become 200.
 */
#include "domain/mocks/cases.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/limits.h"
#include "domain/mocks/probe.h"
#include "l10n/lang.h"

namespace dravo::mocks {

Override Override::Normalize() const {
  Override out = *this;
  if (out.status == 0) out.status = 200;
  out.headers = NormalizeHeaders(headers);
  return out;
}

l10n::Result<void> Override::Validate() const {
  if (!ValidStatus(status)) return std::unexpected(kStatusInvalid);
  return {};
}

Rule Override::Apply(const Rule& rule) const {
  // Starting from a copy keeps the identifier, match and delay; only the switch and the three
  // answer fields are overwritten.
  Rule out = rule;
  out.enabled = true;
  out.response.status = status;
  out.response.headers = headers;
  out.response.body_file = body_file;
  return out;
}

Case Case::Normalize() const {
  Case out = *this;
  out.name = std::string(base::TrimSpace(name));
  return out;
}

l10n::Result<void> Case::Validate() const {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kCaseNameEmpty);
  if (LongerThan(trimmed, kMaxNameLength)) return std::unexpected(kCaseNameLong);
  return {};
}

std::optional<Override> Case::Override(const ID& mock_id) const {
  for (const auto& item : overrides) {
    if (item.mock_id == mock_id) return item;
  }
  return std::nullopt;
}

Case NewCase(CaseID id, std::string_view name) {
  return Case{std::move(id), std::string(base::TrimSpace(name)), {}};
}

Override OverrideOf(const Rule& rule) {
  return Override{rule.id, true, rule.response.status, rule.response.headers,
                  rule.response.body_file};
}

bool CaseNameTaken(const std::vector<Case>& cases, std::string_view name, const CaseID& leave_out) {
  std::string wanted = base::utf8::ToLower(base::TrimSpace(name));
  for (const auto& item : cases) {
    // An empty `leave_out` excludes nobody; without the first test, a case whose own identifier is
    // empty would be skipped.
    if (!leave_out.empty() && item.id == leave_out) continue;
    if (base::utf8::ToLower(base::TrimSpace(item.name)) == wanted) return true;
  }
  return false;
}

std::string CopyName(std::string_view name, std::string_view suffix) {
  auto copy = [&](std::string_view base) {
    return l10n::T("domain.mocks.copy-name", {{"name", base}}) + std::string(suffix);
  };
  std::string whole = copy(name);
  std::size_t count = base::utf8::Count(whole);
  if (count <= static_cast<std::size_t>(kMaxNameLength)) return whole;
  // Only the original's name gives way: the catalogue's words and the number stay whole.
  std::size_t keep = base::utf8::Count(name);
  // `count - keep` is the length of the added words and suffix. If they fill the limit alone,
  // nothing of the name is kept, which also stops the unsigned subtraction from wrapping.
  // Otherwise the name loses the excess: 122 code points with "Copy of " and " 12" make 133, 5 too
  // many, so 117 stay.
  keep = count - keep >= static_cast<std::size_t>(kMaxNameLength)
             ? 0
             : keep - (count - static_cast<std::size_t>(kMaxNameLength));
  return copy(base::TrimSpace(base::utf8::Prefix(name, keep)));
}

std::string CaseCopyName(const std::vector<Case>& cases, std::string_view name) {
  std::string_view trimmed = base::TrimSpace(name);
  std::string candidate = CopyName(trimmed);
  // Each try starts again from the trimmed name, so numbers do not pile up and the cut allows for
  // the current suffix.
  for (int n = 2; CaseNameTaken(cases, candidate); ++n) {
    candidate = CopyName(trimmed, fmt::format(" {}", n));
  }
  return candidate;
}

Overlay::Overlay(Case active) : active_(std::move(active)) {
  // try_emplace keeps the first override of a mock, in agreement with Case::Override. A disabled
  // first one therefore hides an enabled later one.
  for (const auto& item : active_.overrides) by_mock_id_.try_emplace(item.mock_id, item);
}

const Override* Overlay::EnabledOverride(const ID& mock_id) const {
  auto it = by_mock_id_.find(mock_id);
  if (it == by_mock_id_.end() || !it->second.enabled) return nullptr;
  // The pointer leads into the overlay's own map, so it must not outlive the overlay.
  return &it->second;
}

Overlay NewOverlay(Case active) { return Overlay(std::move(active)); }

Resolution Resolve(const Overlay* overlay, const std::vector<Rule>& rules, const Request& request) {
  // A rule switched off at the root can still compete if the case enables it. Matching uses the
  // root rule, as an override has no match of its own.
  const Rule* best = Best(rules, request, [&](const Rule& rule) {
    return rule.enabled || (overlay && overlay->EnabledOverride(rule.id));
  });
  Resolution out;
  if (!best) return out;
  if (const Override* change = overlay ? overlay->EnabledOverride(best->id) : nullptr) {
    out.rule = change->Apply(*best);
    out.layer = std::string(kLayerCase);
    out.case_id = overlay->active().id;
    out.case_name = overlay->active().name;
    return out;
  }
  out.rule = *best;
  out.rule.enabled = true;
  out.layer = std::string(kLayerRoot);
  return out;
}

}  // namespace dravo::mocks
