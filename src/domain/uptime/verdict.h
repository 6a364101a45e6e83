#pragma once

// The judgement of one check and the retry state of a monitor target that tolerates a number
// of failures as "pending" before it counts as down.

#include <string>
#include <string_view>
#include <utility>

#include "base/time.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/observation.h"
#include "domain/uptime/remarks.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

struct Verdict {
  Status status;
  l10n::Phrase message;  // empty for a clean pass
  Cause cause;           // empty unless failed
  Remarks remarks;
};

// "failed" opens an incident, "recovered" closes it; empty for none.
using Transition = std::string;
inline constexpr std::string_view kTransitionFailed = "failed";
inline constexpr std::string_view kTransitionRecovered = "recovered";

struct Tracker {
  Status status{kStatusUnknown};
  base::Time since{};  // since when the status holds
  int failures = 0;    // consecutive failed checks
  l10n::Phrase message;

  // The state after one more check, allowed `retries` failures before it is down.
  std::pair<Tracker, Transition> Apply(const Verdict& verdict, int retries, base::Time at) const;
};

// A transport failure is down with its own cause; otherwise the first failing assertion
// decides; a pass may still be degraded by a slow answer or a certificate close to its expiry.
Verdict Evaluate(const Monitor& monitor, const Observation& observation);

}  // namespace dravo::uptime
