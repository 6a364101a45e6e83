#include "app/monitoring/checks/first_checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace dravo::app {
namespace {

struct Spread {
  base::Time deadline;  // the end of the target's interval, counted from now
  std::size_t index;    // in the targets given
};

}  // namespace

std::vector<base::Time> PlanFirstChecks(base::Time now,
                                        const std::vector<FirstCheckTarget>& targets) {
  std::vector<base::Time> due(targets.size());
  const base::Time earliest = now + kFirstCheckDelay;
  std::vector<Spread> spread;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const FirstCheckTarget& target = targets[i];
    if (target.paused) continue;
    const base::Time deadline = std::max(now + target.interval, earliest);
    if (!base::IsZero(target.last)) {
      // A cadence that has passed, or comes before the delay, is spread with the new targets.
      const base::Time cadence = target.last + target.interval;
      if (cadence >= earliest && cadence <= deadline) {
        due[i] = cadence;
        continue;
      }
    }
    spread.push_back({deadline, i});
  }
  if (spread.empty()) return due;
  // The earliest deadline first; each step is the widest that still brings every later target
  // in by its deadline, so the spacing is even while one deadline binds and widens once it is
  // met. Of a run of equal deadlines only its last one can bind.
  std::ranges::stable_sort(spread, {}, &Spread::deadline);
  std::vector<std::size_t> ends;
  for (std::size_t p = 0; p < spread.size(); ++p) {
    if (p + 1 == spread.size() || spread[p + 1].deadline != spread[p].deadline) ends.push_back(p);
  }
  base::Time at = earliest;
  std::size_t from = 0;  // the last target placed, at `at`
  std::size_t first_end = 0;
  due[spread[0].index] = at;
  while (from + 1 < spread.size()) {
    while (ends[first_end] <= from) ++first_end;
    std::chrono::nanoseconds step = kFirstCheckStep;
    std::size_t until = spread.size() - 1;
    for (std::size_t g = first_end; g < ends.size(); ++g) {
      const std::size_t end = ends[g];
      const std::chrono::nanoseconds fits =
          (spread[end].deadline - at) / static_cast<std::int64_t>(end - from);
      if (fits < step) {
        step = fits;
        until = end;
      }
    }
    for (std::size_t p = from + 1; p <= until; ++p) {
      due[spread[p].index] = at + static_cast<std::int64_t>(p - from) * step;
    }
    at += static_cast<std::int64_t>(until - from) * step;
    from = until;
  }
  return due;
}

}  // namespace dravo::app
