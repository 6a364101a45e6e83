#pragma once

// Traffic retention: the worker that keeps recorded traffic within the configured age and size.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/traffic/listeners.h"
#include "base/context.h"
#include "base/time.h"
#include "platform/logging/logging.h"

namespace dravo::app {

// The limits retention keeps recorded traffic within.
// A limit of zero or less is off.
struct RetentionPolicy {
  std::chrono::nanoseconds max_age{0};
  std::int64_t max_bytes = 0;
};

class TrafficRetention {
 public:
  virtual ~TrafficRetention() = default;
  // Prunes at once and then periodically, until the context ends. When `sweep_again` is given,
  // the session's orphaned body files are swept once more at that time.
  virtual void Run(const base::Context& ctx, std::optional<base::Time> sweep_again = {}) = 0;
  // Asks for a pass soon; a pass already asked for absorbs it.
  virtual void Nudge() = 0;
};

class SessionTraffic;

// The retention worker of the traffic of the workspace `workspace`.
std::unique_ptr<TrafficRetention> NewTrafficRetention(SessionTraffic& traffic,
                                                      std::string workspace, logging::Logger logger,
                                                      std::function<RetentionPolicy()> policy,
                                                      PruneListener pruned);

}  // namespace dravo::app
