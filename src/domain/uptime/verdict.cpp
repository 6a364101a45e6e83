#include "domain/uptime/verdict.h"

#include <chrono>
#include <cstdint>

namespace dravo::uptime {
namespace {

using std::chrono::hours;

void Degrade(Verdict& verdict, Remarks remark, l10n::Phrase message) {
  verdict.status = Status(kStatusDegraded);
  verdict.remarks = verdict.remarks | remark;
  verdict.message = std::move(message);
}

}  // namespace

Verdict Evaluate(const Monitor& monitor, const Observation& observation) {
  Verdict verdict;
  if (observation.Failed()) {
    verdict.status = Status(kStatusDown);
    verdict.message = observation.failure;
    verdict.cause = observation.cause.empty() ? Cause(kCauseUnknown) : observation.cause;
    return verdict;
  }
  for (const Assertion& assertion : monitor.assertions) {
    Checked checked = Check(assertion, observation);
    if (checked.ok) continue;
    verdict.status = Status(kStatusDown);
    verdict.message = std::move(checked.failure);
    verdict.cause = Cause(ConditionCause(assertion.kind, observation.status_code));
    return verdict;
  }
  verdict.status = Status(kStatusUp);
  const Duration total = observation.timing.total;
  if (monitor.slow_ms > 0 && total > std::chrono::milliseconds(monitor.slow_ms)) {
    auto actual = std::chrono::duration_cast<std::chrono::milliseconds>(total).count();
    Degrade(verdict, kRemarkSlow,
            l10n::Phrase::New("domain.uptime.fail.slow",
                              {{"actual", actual}, {"limit", monitor.slow_ms}}));
  }
  if (monitor.certificate_days > 0 && !base::IsZero(observation.certificate_expires)) {
    Duration left = observation.certificate_expires - observation.at;
    if (left < hours(24) * monitor.certificate_days) {
      l10n::Phrase message =
          left <= Duration::zero()
              ? l10n::Phrase::New("domain.uptime.fail.certificate-expired")
              : l10n::Phrase::New("domain.uptime.fail.certificate-expires",
                                  {{"days", std::chrono::duration_cast<hours>(left).count() / 24}});
      Degrade(verdict, kRemarkCertificate, std::move(message));
    }
  }
  return verdict;
}

std::pair<Tracker, Transition> Tracker::Apply(const Verdict& verdict, int retries,
                                              base::Time at) const {
  Tracker next = *this;
  Transition transition;
  next.message = verdict.message;
  if (verdict.status == kStatusDown) {
    ++next.failures;
    if (status == kStatusDown) {
      next.status = Status(kStatusDown);
    } else if (retries < next.failures) {
      next.status = Status(kStatusDown);
      transition = Transition(kTransitionFailed);
    } else {
      next.status = Status(kStatusPending);
    }
  } else {
    next.failures = 0;
    next.status = verdict.status;
    if (status == kStatusDown) transition = Transition(kTransitionRecovered);
  }
  // A spell of pending checks that ends down dates from its first failure.
  bool changed = next.status != status;
  if (changed && !(status == kStatusPending && next.status == kStatusDown)) next.since = at;
  if (base::IsZero(next.since)) next.since = at;
  return {std::move(next), std::move(transition)};
}

}  // namespace dravo::uptime
