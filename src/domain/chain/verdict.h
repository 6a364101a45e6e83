#pragma once

// The judgement of one response of a chain step, and the repeat conditions.

#include <string>

#include "domain/chain/chain.h"
#include "domain/uptime/observation.h"
#include "l10n/phrase.h"

namespace dravo::chain {

struct Verdict {
  bool passed = false;
  l10n::Phrase failure;  // empty on a pass
  uptime::Cause cause;   // empty on a pass
};

// A failed sending fails with its own phrase and cause ("unknown" when it has none); otherwise
// the first expectation that fails decides, its cause by the status class for a status
// expectation. The phrase quotes what was observed: callers mask it.
Verdict Check(const Step& step, const uptime::Observation& observation);

// Whether the step must be sent again: a response that meets every repeat condition.
bool Holds(const Repeat& repeat, const uptime::Observation& observation);
// What the first repeat condition looked at; empty for a failed sending or no conditions.
std::string Actual(const Repeat& repeat, const uptime::Observation& observation);
// Why a repeat ran out of time, with the limit in minutes and seconds and the observed value.
l10n::Phrase LimitReason(const Repeat& repeat, const std::string& value);

}  // namespace dravo::chain
