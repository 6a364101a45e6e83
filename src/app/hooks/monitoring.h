#pragma once

// The monitoring engine and the certificate checks run schedules of the open workspace. They
// come later; until then nothing is scheduled.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/product.h"
#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class MonitoringSession;

struct MonitoringDeps {
  std::function<l10n::Result<std::shared_ptr<MonitoringSession>>()> session;
  logging::Logger logger;
  std::function<base::Time()> now;
  // The runtime's events (files changed, monitoring history pruned).
  std::shared_ptr<base::EventHub> events;
  Product product;
};

class Monitoring {
 public:
  virtual ~Monitoring() = default;
  // Stops any previous schedule and starts the workspace's.
  virtual void Start(const base::Context& ctx, std::shared_ptr<MonitoringSession> core) = 0;
  // Stops the schedule and waits for its work.
  virtual void Stop() = 0;
  // Reads the monitors of the open workspace again.
  virtual void Reload() = 0;
  // Tells the monitoring listeners that history was pruned.
  virtual void AnnouncePruned(const std::string& workspace, std::int64_t checks,
                              std::int64_t bytes) = 0;
};

}  // namespace dravo::app
