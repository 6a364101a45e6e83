#pragma once

// What the pruner of monitoring history is handed by the workspace session it runs in.

#include <functional>
#include <string>

#include "app/hooks/monitoring.h"
#include "app/traffic/listeners.h"
#include "base/nudge.h"
#include "platform/logging/logging.h"

namespace dravo::app {

struct HistoryPrunerDeps {
  // The history to prune (null without a database) and the workspace it belongs to.
  MonitoringWorkspace& workspace;
  // The retention in force, read at the start of every pass.
  std::function<std::string()> retention;
  // Signalled at each change of retention; a signal waiting during a pass gives one more pass.
  base::Nudge& retention_changed;
  // Told what a pass deleted; may be empty.
  MonitoringPrunedListener pruned;
  logging::Logger logger;
};

}  // namespace dravo::app
