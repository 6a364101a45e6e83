// Monitors made from elsewhere on the running schedule: from chains, collections, exchanges and
// recorded traffic, their addresses and the links to recorded traffic.

#include <utility>

#include "app/monitoring/catalogue/chain_monitors.h"
#include "app/monitoring/catalogue/monitoring_catalogue.h"
#include "app/shared/errors.h"

namespace dravo::app {
namespace {

// Each method here takes the current schedule, hands its session to a free function that does the
// work, and returns that function's result unchanged. OnSchedule holds the common guard, and
// CatalogOf wraps the schedule as a source that asks for the catalogue at each call. That source
// keeps a reference to the schedule, so it must not outlive it; the shared pointer from Current()
// lasts until the whole call has returned, which covers its use here.
CatalogSource CatalogOf(MonitorSchedule& schedule) {
  return [&schedule](const base::Context&) -> l10n::Result<MonitorSchedule::Catalogue> {
    return schedule.Catalog();
  };
}

// The use case on the open workspace's schedule; the no-workspace error without one.
template <class Use>
auto OnSchedule(const std::shared_ptr<MonitorSchedule>& schedule, Use use)
    -> decltype(use(*schedule)) {
  // The return type is taken from the use case, so this error converts to whichever Result the
  // caller returns. `use` is not run without a schedule.
  if (!schedule) return std::unexpected(kNoWorkspace);
  return use(*schedule);
}

}  // namespace

l10n::Result<AddressedTree> MonitoringCatalogue::Addressed(const base::Context& ctx) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    return BuildAddressedTree(ctx, *schedule.Session());
  });
}

l10n::Result<vault::MonitorEntry> MonitoringCatalogue::FromChain(const base::Context& ctx,
                                                                 const chain::ID& id,
                                                                 std::string_view folder) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    // The `app::` is needed: inside this method the plain name would find the member itself and
    // hide the free function. The same holds for the methods below that share a name with their
    // use case.
    return app::FromChain(ctx, SourcesOn(*schedule.Session()), id, folder);
  });
}

l10n::Result<vault::MonitorEntry> MonitoringCatalogue::FromCollection(
    const base::Context& ctx, const apiclient::RequestID& id, std::string_view folder) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    return app::FromCollection(ctx, SourcesOn(*schedule.Session()), id, folder);
  });
}

l10n::Result<MadeMonitor> MonitoringCatalogue::FromExchange(const base::Context& ctx,
                                                            const traffic::ID& id,
                                                            std::string_view folder) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    return app::FromExchange(ctx, SourcesOn(*schedule.Session()), id, folder);
  });
}

l10n::Result<CollectionImport> MonitoringCatalogue::FromCollectionFolder(const base::Context& ctx,
                                                                         std::string_view path) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    return app::FromCollectionFolder(ctx, SourcesOn(*schedule.Session()), path);
  });
}

l10n::Result<TrafficMonitorPlan> MonitoringCatalogue::PlanFromTraffic(const base::Context& ctx,
                                                                      const TrafficNode& node) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    // Planning gets the session itself rather than the sources built from it, plus the catalogue
    // source, and takes no folder or keys.
    return app::PlanFromTraffic(ctx, *schedule.Session(), CatalogOf(schedule), node);
  });
}

l10n::Result<TrafficMonitorImport> MonitoringCatalogue::FromTraffic(
    const base::Context& ctx, const TrafficNode& node, const std::vector<std::string>& keys,
    bool confirm_unsafe) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    // Needs both the sources and the catalogue source; the keys and the confirmation are passed on
    // as given, so checking them is left to the use case.
    return app::FromTraffic(ctx, SourcesOn(*schedule.Session()), CatalogOf(schedule), node, keys,
                            confirm_unsafe);
  });
}

l10n::Result<std::vector<MonitorLink>> MonitoringCatalogue::Links(const base::Context& ctx) {
  return OnSchedule(Current(), [&](MonitorSchedule& schedule) {
    return app::Links(ctx, *schedule.Session(), CatalogOf(schedule));
  });
}

}  // namespace dravo::app
