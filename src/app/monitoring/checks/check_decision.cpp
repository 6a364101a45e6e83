/*
 * Applies a verdict to the previous tracker, then derives the failure flags from the statuses
 * before and after.
 */
#include "app/monitoring/checks/check_decision.h"

#include <tuple>

#include "domain/uptime/monitor.h"

namespace dravo::app {

CheckDecision DecideCheck(const uptime::Tracker& previous, const l10n::Phrase& last_failure,
                          const uptime::Verdict& verdict, int retries, base::Time at, bool manual) {
  CheckDecision decision{.previous = previous};
  std::tie(decision.tracker, decision.event) = previous.Apply(verdict, retries, at);
  decision.failing = uptime::Failed(decision.tracker.status);
  // Pending counts as failed, so with retries left this is set on entering pending and not again
  // when pending turns to down.
  decision.first_failure = decision.failing && !uptime::Failed(previous.status);
  decision.keep_failure =
      decision.failing && (manual || decision.first_failure || !verdict.message.Same(last_failure));
  return decision;
}

}  // namespace dravo::app
