#include "domain/chain/verdict.h"

namespace dravo::chain {

Verdict Check(const Step& step, const uptime::Observation& observation) {
  if (observation.Failed()) {
    uptime::Cause cause =
        observation.cause.empty() ? std::string(uptime::kCauseUnknown) : observation.cause;
    return {false, observation.failure, std::move(cause)};
  }
  for (const uptime::Assertion& expectation : Expectations(step)) {
    uptime::Checked checked = uptime::Check(expectation, observation);
    if (checked.ok) continue;
    return {false, std::move(checked.failure),
            std::string(uptime::ConditionCause(expectation.kind, observation.status_code))};
  }
  return {true, {}, {}};
}

bool Holds(const Repeat& repeat, const uptime::Observation& observation) {
  if (observation.Failed() || repeat.while_conditions.empty()) return false;
  for (const uptime::Assertion& condition : repeat.while_conditions) {
    if (!uptime::Check(condition, observation).ok) return false;
  }
  return true;
}

std::string Actual(const Repeat& repeat, const uptime::Observation& observation) {
  if (observation.Failed() || repeat.while_conditions.empty()) return {};
  return uptime::Actual(repeat.while_conditions.front(), observation);
}

l10n::Phrase LimitReason(const Repeat& repeat, const std::string& value) {
  using namespace std::chrono;
  milliseconds limit = repeat.Limit();
  auto whole_minutes = duration_cast<minutes>(limit);
  auto tenths = duration_cast<duration<std::int64_t, std::deci>>(limit - whole_minutes).count();
  double seconds = static_cast<double>(tenths) / 10;
  std::int64_t m = whole_minutes.count();
  if (m == 0) {
    return l10n::Phrase::New("domain.chain.repeat.limit.seconds",
                             {{"seconds", seconds}, {"value", value}});
  }
  if (tenths == 0) {
    return l10n::Phrase::New("domain.chain.repeat.limit.minutes",
                             {{"minutes", m}, {"value", value}});
  }
  return l10n::Phrase::New("domain.chain.repeat.limit.minutes-seconds",
                           {{"minutes", m}, {"seconds", seconds}, {"value", value}});
}

}  // namespace dravo::chain
