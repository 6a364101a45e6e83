#pragma once

// The callbacks inside the application core: the recorder's batches, the retention passes and
// the monitoring pruner. The runtime's own live events are on its hub (app/events.h).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"

namespace dravo::app {

using BatchListener = std::function<void(const std::vector<traffic::Record>&)>;
using PruneListener =
    std::function<void(const std::string& workspace, const traffic::Pruned& pruned)>;
using MonitoringPrunedListener =
    std::function<void(const std::string& workspace, std::int64_t checks, std::int64_t bytes)>;

}  // namespace dravo::app
