#pragma once

// The pruner of monitoring history of an open workspace. It comes later; until then nothing is
// pruned.

#include <functional>
#include <memory>

#include "base/context.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class MonitoringSession;

// Starts the pruner on a thread of its own; gives the function that stops it and waits for it.
std::function<void()> StartMonitoringRetention(MonitoringSession& core, const base::Context& ctx,
                                               logging::Logger logger);

}  // namespace dravo::app
