#pragma once

// The pruner of a workspace session's monitoring history: one background task that deletes the
// checks older than the retention in force, with their exchanges and old rollups, in small
// transactions. It passes once when started, then at every tick of its timer and after each
// change of retention, until stopped.

#include <chrono>
#include <functional>

#include "app/hooks/history_pruner.h"
#include "base/time.h"

namespace dravo::app {

// The time the cut-off is taken from and the period of the timer.
struct PrunerClock {
  std::function<base::Time()> now = [] { return base::Now(); };
  std::chrono::nanoseconds period = std::chrono::minutes(10);
};

// Starts the pruner; gives its stop, which cancels the pass under way and returns once the task
// has ended.
std::function<void()> StartHistoryPruner(const HistoryPrunerDeps& deps, PrunerClock clock = {});

}  // namespace dravo::app
