#include "domain/uptime/beat.h"

#include <algorithm>
#include <cmath>

namespace dravo::uptime {

Cause Beat::FailureCause() const { return Index(cause) >= 0 ? cause : Cause(kCauseUnknown); }

Summary Summary::Add(const Summary& o) const {
  return {checks + o.checks, up + o.up, degraded + o.degraded, down + o.down, pending + o.pending};
}

std::optional<double> Summary::Ratio() const {
  int judged = up + degraded + down + pending;
  if (judged == 0) return std::nullopt;
  return static_cast<double>(up + degraded) / judged;
}

Latency MeasureLatency(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double ms : samples) sum += ms;
  const auto n = samples.size();
  auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
  return {sum / static_cast<double>(n), samples[rank > 0 ? rank - 1 : 0], static_cast<int>(n)};
}

}  // namespace dravo::uptime
