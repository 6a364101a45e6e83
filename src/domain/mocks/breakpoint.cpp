#include "domain/mocks/breakpoint.h"

namespace dravo::mocks {

const l10n::Error kBreakpointStage = l10n::Error::Sentinel("domain.mocks.error.breakpoint-stage");

Breakpoint Breakpoint::Normalize() const {
  Breakpoint out = *this;
  out.match = match.Normalize();
  out.match.conditions.clear();
  return out;
}

l10n::Result<void> Breakpoint::Validate() const {
  if (!request && !response) return std::unexpected(kBreakpointStage);
  return match.Validate();
}

}  // namespace dravo::mocks
