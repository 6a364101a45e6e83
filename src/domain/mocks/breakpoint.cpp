/*
 * Answers whether an exchange is held and at which stage, and edits the rule list by building new
 * lists. Stages asks each rule through Matches and merges the stage flags of those that cover the
 * exchange. With and Without are const and return a fresh list, so a caller must store the result
 * for an edit to take effect.
 */
#include "domain/mocks/breakpoint.h"

namespace dravo::mocks {

Breakpoint Breakpoint::Normalize() const {
  Breakpoint out = *this;
  out.match = match.Normalize();
  // Matches passes on only method, host and path, so there is no query, header or body to hold a
  // condition against.
  out.match.conditions.clear();
  return out;
}

l10n::Result<void> Breakpoint::Validate() const {
  if (!request && !response) return std::unexpected(kBreakpointStage);
  return match.Validate();
}

bool Breakpoint::Matches(std::string_view method, std::string_view host,
                         std::string_view path) const {
  return enabled && match.Covers(method, host, path);
}

std::pair<bool, bool> Breakpoints::Stages(std::string_view method, std::string_view host,
                                          std::string_view path) const {
  std::pair<bool, bool> stages{false, false};
  if (!enabled) return stages;
  // No early stop: a later rule may add the stage an earlier one lacked.
  for (const auto& rule : rules) {
    if (!rule.Matches(method, host, path)) continue;
    stages.first = stages.first || rule.request;
    stages.second = stages.second || rule.response;
  }
  return stages;
}

Breakpoints Breakpoints::With(const Breakpoint& rule) const {
  Breakpoints out{enabled, {}};
  out.rules.reserve(rules.size() + 1);
  bool replaced = false;
  for (const auto& old : rules) {
    if (old.id == rule.id) {
      out.rules.push_back(rule);
      replaced = true;
    } else {
      out.rules.push_back(old);
    }
  }
  if (!replaced) out.rules.push_back(rule);
  return out;
}

std::pair<Breakpoints, std::optional<l10n::Error>> Breakpoints::Without(
    const BreakpointID& id) const {
  Breakpoints out{enabled, {}};
  out.rules.reserve(rules.size());
  for (const auto& rule : rules) {
    if (rule.id != id) out.rules.push_back(rule);
  }
  // Equal sizes mean the filter dropped nothing, so the identifier was absent.
  if (out.rules.size() == rules.size()) return {*this, kBreakpointNotFound};
  return {std::move(out), std::nullopt};
}

}  // namespace dravo::mocks
