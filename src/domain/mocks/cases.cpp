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
    if (!leave_out.empty() && item.id == leave_out) continue;
    if (base::utf8::ToLower(base::TrimSpace(item.name)) == wanted) return true;
  }
  return false;
}

std::string CopyName(std::string_view name) {
  return l10n::T("domain.mocks.copy-name", {{"name", name}});
}

std::string CaseCopyName(const std::vector<Case>& cases, std::string_view name) {
  std::string base = CopyName(base::TrimSpace(name));
  std::string candidate = base;
  for (int n = 2; CaseNameTaken(cases, candidate); ++n) candidate = fmt::format("{} {}", base, n);
  return candidate;
}

Overlay::Overlay(Case active) : active_(std::move(active)) {
  for (const auto& item : active_.overrides) by_mock_id_.try_emplace(item.mock_id, item);
}

const Override* Overlay::EnabledOverride(const ID& mock_id) const {
  auto it = by_mock_id_.find(mock_id);
  if (it == by_mock_id_.end() || !it->second.enabled) return nullptr;
  return &it->second;
}

Overlay NewOverlay(Case active) { return Overlay(std::move(active)); }

Resolution Resolve(const Overlay* overlay, const std::vector<Rule>& rules, const Request& request) {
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
