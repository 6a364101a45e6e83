#pragma once

// Monitors made for the open workspace: drafts, and monitors made from requests, collections,
// exchanges, recorded traffic and chains, and the monitors' links to recorded traffic. All but
// the draft and a monitor from a request need a running schedule.

#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/catalogue/catalogue_core.h"
#include "app/monitoring/catalogue/chain_monitors.h"
#include "app/monitoring/catalogue/from_traffic.h"
#include "app/monitoring/catalogue/made_from.h"
#include "app/monitoring/catalogue/monitor_draft.h"
#include "base/context.h"
#include "l10n/error.h"

namespace dravo::app {

class MonitorMaking {
 public:
  explicit MonitorMaking(CatalogueCore& core) : core_(core) {}

  // Unsaved; on the active environment when a workspace is open.
  vault::MonitorEntry Draft(std::string name);
  l10n::Result<vault::MonitorEntry> FromRequest(const base::Context& ctx, std::string_view folder,
                                                const apiclient::Request& request);
  l10n::Result<vault::MonitorEntry> FromChain(const base::Context& ctx, const chain::ID& id,
                                              std::string_view folder);
  l10n::Result<vault::MonitorEntry> FromCollection(const base::Context& ctx,
                                                   const apiclient::RequestID& id,
                                                   std::string_view folder);
  l10n::Result<MadeMonitor> FromExchange(const base::Context& ctx, const traffic::ID& id,
                                         std::string_view folder);
  l10n::Result<CollectionImport> FromCollectionFolder(const base::Context& ctx,
                                                      std::string_view path);
  l10n::Result<TrafficMonitorPlan> PlanFromTraffic(const base::Context& ctx,
                                                   const TrafficNode& node);
  l10n::Result<TrafficMonitorImport> FromTraffic(const base::Context& ctx, const TrafficNode& node,
                                                 const std::vector<std::string>& keys,
                                                 bool confirm_unsafe);
  l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx);

 private:
  CatalogueCore& core_;
};

}  // namespace dravo::app
