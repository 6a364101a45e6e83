// The catalogue's making of monitors towards the monitoring page: drafts, and monitors made from
// requests, collections, exchanges, recorded traffic and saved chains.

#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_service.h"
#include "app/monitoring/monitoring_engine.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"

namespace dravo::api {

namespace {

// Only the key is kept here. The text is looked up on each call of Draft, not once at start.
constexpr std::string_view kDefaultNameKey = "api.monitoring-service.default-name";

}  // namespace

// Needs no context and has no error to report, unlike the other methods here, so its binding wraps
// the answer in a success.
MonitorDTO MonitorMakingService::Draft() const {
  return ToMonitorDTO(engine_.Catalogue().Making().Draft(l10n::T(kDefaultNameKey)));
}

// Takes the whole request as the page holds it. The answer is converted from the monitor the
// engine returned, not from the request, so the page sees what the engine made of it.
l10n::Result<MonitorDTO> MonitorMakingService::FromRequest(const base::Context& ctx,
                                                           const RequestDTO& request,
                                                           const std::string& folder) const {
  auto saved = engine_.Catalogue().Making().FromRequest(ctx, folder, FromRequestDTO(request));
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// Takes only the id of a request and leaves finding it to the engine, where FromRequest is given
// the content itself.
l10n::Result<MonitorDTO> MonitorMakingService::FromCollection(const base::Context& ctx,
                                                              const std::string& request,
                                                              const std::string& folder) const {
  auto saved =
      engine_.Catalogue().Making().FromCollection(ctx, apiclient::RequestID(request), folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// Answers with a different type from its neighbours, so a caller cannot treat this result as a
// plain monitor.
l10n::Result<MadeMonitorDTO> MonitorMakingService::FromExchange(const base::Context& ctx,
                                                                const std::string& exchange,
                                                                const std::string& folder) const {
  auto made = engine_.Catalogue().Making().FromExchange(ctx, traffic::ID{exchange}, folder);
  if (!made) return std::unexpected(made.error());
  return ToMadeMonitorDTO(*made);
}

// Makes monitors from a folder in one call and hands back just the folder and what was created,
// not the monitors themselves; a caller that wants to show them has to load them separately.
l10n::Result<FolderImportDTO> MonitorMakingService::FromCollectionFolder(
    const base::Context& ctx, const std::string& path) const {
  auto imported = engine_.Catalogue().Making().FromCollectionFolder(ctx, path);
  if (!imported) return std::unexpected(imported.error());
  return FolderImportDTO{.folder = imported->folder, .created = imported->created};
}

// First half of a pair with FromTraffic. The plan is only returned to the caller, and this service
// keeps nothing of it between the two calls.
l10n::Result<TrafficMonitorPlanDTO> MonitorMakingService::PlanFromTraffic(
    const base::Context& ctx, const TrafficNodeDTO& node) const {
  auto plan = engine_.Catalogue().Making().PlanFromTraffic(ctx, FromTrafficNodeDTO(node));
  if (!plan) return std::unexpected(plan.error());
  return ToTrafficMonitorPlanDTO(*plan);
}

// Is given the node again together with the chosen keys, not the plan, so the caller must send the
// same node it planned with. The confirmation is passed on as it came, and it is the engine that
// acts on it.
l10n::Result<TrafficMonitorImportDTO> MonitorMakingService::FromTraffic(
    const base::Context& ctx, const TrafficNodeDTO& node, const std::vector<std::string>& keys,
    bool confirm_unsafe) const {
  auto made =
      engine_.Catalogue().Making().FromTraffic(ctx, FromTrafficNodeDTO(node), keys, confirm_unsafe);
  if (!made) return std::unexpected(made.error());
  return ToTrafficMonitorImportDTO(*made);
}

// The chain is named by a plain string, with no id type around it as FromCollection and
// FromExchange use.
l10n::Result<MonitorDTO> MonitorMakingService::FromChain(const base::Context& ctx,
                                                         const std::string& chain,
                                                         const std::string& folder) const {
  auto saved = engine_.Catalogue().Making().FromChain(ctx, chain, folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// The callbacks capture this service by pointer, so it has to outlive any call made through them.
// The parameter order of each lambda is the order in which the page must send its arguments.
void MonitorMakingService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  methods.Bind(k, "Draft", [this](Ctx) { return l10n::Result<MonitorDTO>(Draft()); });
  methods.Bind(k, "FromRequest", [this](Ctx ctx, RequestDTO request, S folder) {
    return FromRequest(ctx, request, folder);
  });
  methods.Bind(k, "FromCollection", [this](Ctx ctx, S request, S folder) {
    return FromCollection(ctx, request, folder);
  });
  methods.Bind(k, "FromExchange", [this](Ctx ctx, S exchange, S folder) {
    return FromExchange(ctx, exchange, folder);
  });
  methods.Bind(k, "FromCollectionFolder",
               [this](Ctx ctx, S path) { return FromCollectionFolder(ctx, path); });
  methods.Bind(k, "PlanFromTraffic",
               [this](Ctx ctx, TrafficNodeDTO node) { return PlanFromTraffic(ctx, node); });
  // Without the third argument nothing that changes data is made.
  methods.Bind(k, "FromTraffic", [this](Ctx ctx, TrafficNodeDTO node, Ids keys, bool confirm) {
    return FromTraffic(ctx, node, keys, confirm);
  });
  methods.Bind(k, "FromChain",
               [this](Ctx ctx, S chain, S folder) { return FromChain(ctx, chain, folder); });
}

}  // namespace dravo::api
