#pragma once

// The pruner of a workspace session's monitoring history: one background task that deletes the
// checks older than the retention in force, with their exchanges and old rollups, in small
// transactions. It passes once when started, then at every tick of its timer and after each
// change of retention, until stopped. What a pass deleted goes out as `MonitoringPruned` on the
// runtime's hub.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/monitoring/monitoring.h"
#include "base/event_hub.h"
#include "base/nudge.h"
#include "base/time.h"
#include "platform/logging/logging.h"

namespace dravo::app {

// What the pruner is handed by the workspace session it runs in.
struct HistoryPrunerDeps {
  // The history to prune (null without a database) and the workspace it belongs to.
  MonitoringWorkspace& workspace;
  // The retention in force, read at the start of every pass.
  std::function<std::string()> retention;
  // Signalled at each change of retention; a signal waiting during a pass gives one more pass.
  base::Nudge& retention_changed;
  // Where what a pass deleted is announced; null announces nothing.
  std::shared_ptr<base::EventHub> events;
  logging::Logger logger;
};

// The time the cut-off is taken from and the period of the timer.
struct PrunerClock {
  std::function<base::Time()> now = [] { return base::Now(); };
  std::chrono::nanoseconds period = std::chrono::minutes(10);
};

// Starts the pruner; gives its stop, which cancels the pass under way and returns once the task
// has ended.
std::function<void()> StartHistoryPruner(const HistoryPrunerDeps& deps, PrunerClock clock = {});

}  // namespace dravo::app
