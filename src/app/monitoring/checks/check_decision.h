#pragma once

// What the verdict of one check does to its target, decided from the target's state before it
// alone: the retry state after it, the transition it makes (an incident opened or closed), and
// whether the check is kept with its exchange as a failure.

#include "base/time.h"
#include "domain/uptime/verdict.h"
#include "l10n/phrase.h"

namespace dravo::app {

struct CheckDecision {
  uptime::Tracker previous{};
  uptime::Tracker tracker{};
  uptime::Transition event{};
  bool failing = false;
  bool first_failure = false;
  bool keep_failure = false;  // the check is kept with its exchange for the failure
};

// A failing check is kept when it is manual, the first failure, or fails otherwise than the
// target's last failure (`last_failure`); `retries` failures are allowed before it is down.
CheckDecision DecideCheck(const uptime::Tracker& previous, const l10n::Phrase& last_failure,
                          const uptime::Verdict& verdict, int retries, base::Time at, bool manual);

}  // namespace dravo::app
