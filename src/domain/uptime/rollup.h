#pragma once

// The aggregate of a target's checks over an hour, a day or any bucket of a chart.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/histogram.h"

namespace dravo::uptime {

// Failed checks by cause, in the fixed cause order.
struct CauseCounts {
  std::array<std::int64_t, kCauses.size()> counts{};

  // 0 for a text that is not a cause.
  std::int64_t Of(std::string_view cause) const;
  std::int64_t Total() const;
  void Add(const CauseCounts& other);
  friend bool operator==(const CauseCounts&, const CauseCounts&) = default;
};

struct Rollup {
  TargetID monitor_id;  // empty in aggregates over all monitors
  base::Time start{};
  std::int64_t checks = 0;  // every status but "pending"
  std::int64_t up = 0;
  std::int64_t degraded = 0;
  std::int64_t down = 0;
  std::int64_t pending = 0;
  double total_ms_sum = 0;  // over the checks counted in `checks`
  double total_ms_max = 0;
  CauseCounts causes;  // failed checks
  std::int64_t slow = 0;
  std::int64_t certificate = 0;
  std::int64_t shape = 0;
  Histogram latency;  // successful checks only

  void Count(const Beat& beat);
  // The sum; the target and start are this rollup's.
  Rollup Merge(const Rollup& other) const;
  uptime::Summary Summary() const;
  std::int64_t Failures() const { return down + pending; }
  std::int64_t Attempts() const { return checks + pending; }
  // p50 and p95 of the successful checks; nullopt without any.
  std::optional<std::pair<double, double>> Percentiles() const;

  friend bool operator==(const Rollup&, const Rollup&) = default;
};

// "hour" or "day"; any other text behaves as "hour".
using RollupStep = std::string;
inline constexpr std::string_view kStepHour = "hour";
inline constexpr std::string_view kStepDay = "day";

base::Time::duration StepDuration(std::string_view step);
// The start of the UTC hour or day holding `t`.
base::Time Floor(std::string_view step, base::Time t);

}  // namespace dravo::uptime
