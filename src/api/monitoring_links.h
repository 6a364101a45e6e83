#pragma once

// The request monitors of the open workspace as links beside recorded traffic: the endpoint each
// one checks (its URL resolved in the monitor's environment) and the worst status of its targets.

#include <string>
#include <vector>

#include "api/monitor_links.h"
#include "app/monitoring/monitor_state.h"
#include "domain/apiclient/environment.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {
class MonitoringEngine;
class Runtime;
}  // namespace dravo::app

namespace dravo::api {

// "paused" for a paused monitor, else the worst status among its targets ("unknown" for none).
std::string LinkStatus(const vault::MonitorEntry& entry,
                       const std::vector<app::MonitorState>& states);
// Host and template stay empty when the URL does not resolve into an absolute one.
MonitorLink LinkOf(const vault::MonitorEntry& entry,
                   const std::vector<apiclient::Variable>& variables, std::string status);

class MonitoringLinks final : public MonitorLinks {
 public:
  MonitoringLinks(app::Runtime& runtime, app::MonitoringEngine& engine)
      : runtime_(runtime), engine_(engine) {}
  l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx) override;

 private:
  app::Runtime& runtime_;
  app::MonitoringEngine& engine_;
};

}  // namespace dravo::api
