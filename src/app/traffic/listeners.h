#pragma once

// The recorder's event and the callback of the traffic retention passes. The runtime's other live
// events are in app/shared/events.h.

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

}  // namespace dravo::app
