// Monitors made for the open workspace: drafts and monitors from requests, and on the running
// schedule from chains, collections, exchanges and recorded traffic, their addresses and the
// links to recorded traffic.

#include "app/monitoring/catalogue/monitor_making.h"

#include <utility>

#include "app/monitoring/catalogue/chain_monitors.h"
#include "app/shared/errors.h"

namespace dravo::app {
namespace {

CatalogSource CatalogOf(MonitorSchedule& schedule) {
  return [&schedule](const base::Context&) -> l10n::Result<MonitorSchedule::Catalogue> {
    return schedule.Catalog();
  };
}

// The use case on the open workspace's schedule; the no-workspace error without one.
template <class Use>
auto OnSchedule(const std::shared_ptr<MonitorSchedule>& schedule, Use use)
    -> decltype(use(*schedule)) {
  if (!schedule) return std::unexpected(kNoWorkspace);
  return use(*schedule);
}

}  // namespace

vault::MonitorEntry MonitorMaking::Draft(std::string name) {
  std::string environment;
  if (auto open = core_.OpenWorkspace()) environment = (*open)->ActiveEnvironment();
  return DraftFor(BlankRequest(std::move(name)), std::move(environment));
}

l10n::Result<vault::MonitorEntry> MonitorMaking::FromRequest(const base::Context& ctx,
                                                             std::string_view folder,
                                                             const apiclient::Request& request) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return app::FromRequest(ctx, core_.SourcesOn(**open), folder, request);
}

l10n::Result<AddressedTree> MonitorMaking::Addressed(const base::Context& ctx) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return BuildAddressedTree(ctx, *schedule.Session());
  });
}

l10n::Result<vault::MonitorEntry> MonitorMaking::FromChain(const base::Context& ctx,
                                                           const chain::ID& id,
                                                           std::string_view folder) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::FromChain(ctx, core_.SourcesOn(*schedule.Session()), id, folder);
  });
}

l10n::Result<vault::MonitorEntry> MonitorMaking::FromCollection(const base::Context& ctx,
                                                                const apiclient::RequestID& id,
                                                                std::string_view folder) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::FromCollection(ctx, core_.SourcesOn(*schedule.Session()), id, folder);
  });
}

l10n::Result<MadeMonitor> MonitorMaking::FromExchange(const base::Context& ctx,
                                                      const traffic::ID& id,
                                                      std::string_view folder) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::FromExchange(ctx, core_.SourcesOn(*schedule.Session()), id, folder);
  });
}

l10n::Result<CollectionImport> MonitorMaking::FromCollectionFolder(const base::Context& ctx,
                                                                   std::string_view path) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::FromCollectionFolder(ctx, core_.SourcesOn(*schedule.Session()), path);
  });
}

l10n::Result<TrafficMonitorPlan> MonitorMaking::PlanFromTraffic(const base::Context& ctx,
                                                                const TrafficNode& node) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::PlanFromTraffic(ctx, *schedule.Session(), CatalogOf(schedule), node);
  });
}

l10n::Result<TrafficMonitorImport> MonitorMaking::FromTraffic(const base::Context& ctx,
                                                              const TrafficNode& node,
                                                              const std::vector<std::string>& keys,
                                                              bool confirm_unsafe) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::FromTraffic(ctx, core_.SourcesOn(*schedule.Session()), CatalogOf(schedule), node,
                            keys, confirm_unsafe);
  });
}

l10n::Result<std::vector<MonitorLink>> MonitorMaking::Links(const base::Context& ctx) {
  return OnSchedule(core_.Current(), [&](MonitorSchedule& schedule) {
    return app::Links(ctx, *schedule.Session(), CatalogOf(schedule));
  });
}

}  // namespace dravo::app
