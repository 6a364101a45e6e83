#include "domain/uptime/rollup.h"

#include <algorithm>
#include <chrono>

namespace dravo::uptime {

std::int64_t CauseCounts::Of(std::string_view cause) const {
  int i = Index(cause);
  return i < 0 ? 0 : counts[static_cast<std::size_t>(i)];
}

std::int64_t CauseCounts::Total() const {
  std::int64_t n = 0;
  for (std::int64_t c : counts) n += c;
  return n;
}

void CauseCounts::Add(const CauseCounts& other) {
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
}

void Rollup::Count(const Beat& beat) {
  const Status& s = beat.status;
  if (s == kStatusUp) ++up;
  if (s == kStatusDegraded) ++degraded;
  if (s == kStatusDown) ++down;
  if (s == kStatusPending) ++pending;
  const double ms = std::chrono::duration<double, std::milli>(beat.timing.total).count();
  if (s != kStatusPending) {
    ++checks;
    total_ms_sum += ms;
    total_ms_max = std::max(total_ms_max, ms);
  }
  if (beat.Failed()) ++causes.counts[static_cast<std::size_t>(Index(beat.FailureCause()))];
  if (s == kStatusUp || s == kStatusDegraded) {
    latency.Observe(ms);
    if (beat.remarks.Has(kRemarkSlow)) ++slow;
    if (beat.remarks.Has(kRemarkCertificate)) ++certificate;
    if (beat.remarks.Has(kRemarkShape)) ++shape;
  }
}

Rollup Rollup::Merge(const Rollup& o) const {
  Rollup sum = *this;
  sum.checks += o.checks;
  sum.up += o.up;
  sum.degraded += o.degraded;
  sum.down += o.down;
  sum.pending += o.pending;
  sum.total_ms_sum += o.total_ms_sum;
  sum.total_ms_max = std::max(total_ms_max, o.total_ms_max);
  sum.causes.Add(o.causes);
  sum.slow += o.slow;
  sum.certificate += o.certificate;
  sum.shape += o.shape;
  sum.latency = latency.Add(o.latency);
  return sum;
}

Summary Rollup::Summary() const {
  return {static_cast<int>(checks + pending), static_cast<int>(up), static_cast<int>(degraded),
          static_cast<int>(down), static_cast<int>(pending)};
}

std::optional<std::pair<double, double>> Rollup::Percentiles() const {
  auto p50 = latency.Quantile(0.5);
  if (!p50) return std::nullopt;
  return std::pair{*p50, *latency.Quantile(0.95)};
}

base::Time::duration StepDuration(std::string_view step) {
  return step == kStepDay ? std::chrono::hours(24) : std::chrono::hours(1);
}

base::Time Floor(std::string_view step, base::Time t) {
  // The clock counts from the Unix epoch in UTC, so whole multiples of the step are UTC bounds.
  const base::Time::duration size = StepDuration(step);
  const base::Time::duration since = t.time_since_epoch();
  return base::Time(since - ((since % size) + size) % size);
}

}  // namespace dravo::uptime
