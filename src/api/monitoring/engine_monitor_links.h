#pragma once

// The request monitors of the open workspace as links beside recorded traffic, as the monitoring
// engine works them out: the endpoint each one checks (never one that needs a secret to show)
// and the status of its targets.

#include <vector>

#include "api/monitor_links.h"

namespace dravo::app {
class MonitoringEngine;
}  // namespace dravo::app

namespace dravo::api {

class EngineMonitorLinks final : public MonitorLinks {
 public:
  explicit EngineMonitorLinks(app::MonitoringEngine& engine) : engine_(engine) {}
  l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx) override;

 private:
  app::MonitoringEngine& engine_;
};

}  // namespace dravo::api
