// Monitors made for the open workspace: drafts and monitors from requests, and on the running
// schedule from chains, collections, exchanges and recorded traffic, and the links to recorded
// traffic.

#include "app/monitoring/catalogue/monitor_making.h"

#include <utility>

#include "app/monitoring/catalogue/chain_monitors.h"

namespace dravo::app {
namespace {

// The source holds a reference to the schedule, so it must not outlive it; here it is only passed
// on within an OnSchedule callback. Each call asks for the catalogue again, and the context is not
// used.
CatalogSource CatalogOf(MonitorSchedule& schedule) {
  return [&schedule](const base::Context&) -> l10n::Result<MonitorSchedule::Catalogue> {
    return schedule.Catalog();
  };
}

}  // namespace

// Works without an open workspace too: the error is dropped and the draft simply has no
// environment.
vault::MonitorEntry MonitorMaking::Draft(std::string name) {
  std::string environment;
  if (auto open = core_.OpenWorkspace()) environment = (*open)->ActiveEnvironment();
  return DraftFor(BlankRequest(std::move(name)), std::move(environment));
}

// Needs an open workspace but, unlike the methods below, does not go through OnSchedule. The app::
// prefix is required, as the plain name would find this member instead of the free function. The
// request is copied, so the caller's stays unchanged.
l10n::Result<vault::MonitorEntry> MonitorMaking::FromRequest(const base::Context& ctx,
                                                             std::string_view folder,
                                                             const apiclient::Request& request) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return app::FromRequest(ctx, core_.SourcesOn(**open), folder, request);
}

// The sources are built inside the callback from the schedule's own session, so the monitor is
// made in the workspace that schedule belongs to.
l10n::Result<vault::MonitorEntry> MonitorMaking::FromChain(const base::Context& ctx,
                                                           const chain::ID& id,
                                                           std::string_view folder) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::FromChain(ctx, core_.SourcesOn(*schedule.Session()), id, folder);
  });
}

// Takes only the identifier; the request is read from the collections of the schedule's session
// when the call runs.
l10n::Result<vault::MonitorEntry> MonitorMaking::FromCollection(const base::Context& ctx,
                                                                const apiclient::RequestID& id,
                                                                std::string_view folder) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::FromCollection(ctx, core_.SourcesOn(*schedule.Session()), id, folder);
  });
}

// The result pairs the saved monitor with the names of the headers left out, so the caller can
// tell which ones are missing.
l10n::Result<MadeMonitor> MonitorMaking::FromExchange(const base::Context& ctx,
                                                      const traffic::ID& id,
                                                      std::string_view folder) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::FromExchange(ctx, core_.SourcesOn(*schedule.Session()), id, folder);
  });
}

// Takes no target folder, because the import derives it from the collection folder's name.
l10n::Result<CollectionImport> MonitorMaking::FromCollectionFolder(const base::Context& ctx,
                                                                   std::string_view path) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::FromCollectionFolder(ctx, core_.SourcesOn(*schedule.Session()), path);
  });
}

// Passes the session alone, without save or reload callbacks, since planning changes nothing.
l10n::Result<TrafficMonitorPlan> MonitorMaking::PlanFromTraffic(const base::Context& ctx,
                                                                const TrafficNode& node) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::PlanFromTraffic(ctx, *schedule.Session(), CatalogOf(schedule), node);
  });
}

// Catalogue and sources come from the same schedule, so the check for watched endpoints and the
// saving concern the same workspace. Keys are those of an earlier plan's candidates; one that no
// longer matches is counted as skipped and is not an error.
l10n::Result<TrafficMonitorImport> MonitorMaking::FromTraffic(const base::Context& ctx,
                                                              const TrafficNode& node,
                                                              const std::vector<std::string>& keys,
                                                              bool confirm_unsafe) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::FromTraffic(ctx, core_.SourcesOn(*schedule.Session()), CatalogOf(schedule), node,
                            keys, confirm_unsafe);
  });
}

// Statuses are those in the schedule's catalogue at the time of the call; no check is started for
// them.
l10n::Result<std::vector<MonitorLink>> MonitorMaking::Links(const base::Context& ctx) {
  return core_.OnSchedule([&](MonitorSchedule& schedule) {
    return app::Links(ctx, *schedule.Session(), CatalogOf(schedule));
  });
}

}  // namespace dravo::app
