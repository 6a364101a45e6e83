#pragma once

// The recorder's event and the callbacks inside the application core: the retention passes and
// the monitoring pruner. The runtime's other live events are in app/events.h.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"

namespace dravo::app {

// A batch of exchanges the recorder of `workspace` saved. An old and a new session overlap
// while a workspace changes, so a listener of one session tells its own batches by the workspace.
struct ExchangesRecorded {
  const std::string& workspace;
  const std::vector<traffic::Record>& records;
};

using PruneListener =
    std::function<void(const std::string& workspace, const traffic::Pruned& pruned)>;
using MonitoringPrunedListener =
    std::function<void(const std::string& workspace, std::int64_t checks, std::int64_t bytes)>;

}  // namespace dravo::app
