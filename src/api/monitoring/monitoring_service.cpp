#include "api/monitoring/monitoring_service.h"

#include <algorithm>
#include <utility>

#include "api/common_dto.h"
#include "api/methods.h"
#include "api/settings_service.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring_session.h"
#include "app/monitoring_state.h"
#include "app/runtime.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "domain/traffic/id.h"
#include "domain/uptime/retention.h"
#include "l10n/lang.h"
#include "platform/storage/sqlite/monitoring.h"

namespace dravo::api {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDefaultNameKey = "api.monitoring-service.default-name";

// The monitoring history of the open workspace; the no-workspace error without one or without
// its database.
struct History {
  std::shared_ptr<app::MonitoringSession> session;
  sqlite::MonitoringRepository* repository = nullptr;
};

l10n::Result<History> HistoryOf(app::Runtime& runtime) {
  auto session = runtime.MonitoringSession();
  if (!session) return std::unexpected(session.error());
  // The storage core holds the workspace database's history, which answers the page's reads.
  auto* repository = dynamic_cast<sqlite::MonitoringRepository*>((*session)->Checks());
  if (repository == nullptr) return std::unexpected(app::kNoWorkspace);
  return History{std::move(*session), repository};
}

std::vector<uptime::TargetID> TargetIDs(const std::vector<std::string>& ids) {
  std::vector<uptime::TargetID> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

}  // namespace

int OverviewLimit(int limit) { return std::clamp(limit, 1, 100); }
int BeatsLimit(int limit) { return std::clamp(limit, 1, 500); }

StatsSeries StatsSeriesOf(std::string_view range) {
  if (range == "hour") return {1h, 1min};
  if (range == "week") return {7 * 24h, 1h};
  if (range == "month") return {30 * 24h, 4h};
  return {24h, 15min};
}

std::vector<std::string> RetentionOptions() { return {"1m", "3m", "6m", "1y", "2y", "all"}; }

l10n::Result<std::string> RetentionValue(std::string_view value) {
  if (value.empty()) return std::string(app::kDefaultRetention);
  auto parsed = uptime::Retention::Parse(value);
  if (!parsed) return std::unexpected(parsed.error());
  return parsed->String();
}

l10n::Result<base::Time> ParseMoment(std::string_view text) {
  if (text.empty()) return base::Time{};
  if (auto t = base::ParseTime(text)) return *t;
  return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain("not an RFC 3339 date and time"),
                                           "core.monitoring.error.bad-moment",
                                           {{"value", std::string(text)}}));
}

MonitoringService::MonitoringService(app::Runtime& runtime, app::MonitoringEngine& engine,
                                     Broadcaster& broadcast, FileChooser* chooser)
    : runtime_(runtime), engine_(engine), chooser_(chooser) {
  Broadcaster* to = &broadcast;
  base::EventHub& events = runtime_.Events();
  subscriptions_.push_back(
      events.Subscribe<app::MonitoringUpdate>([to](const app::MonitoringUpdate& update) {
        EmitValue(*to, kMonitoringUpdateEvent, ToMonitoringUpdateDTO(update));
      }));
  subscriptions_.push_back(
      events.Subscribe<app::ReportProgress>([to](const app::ReportProgress& progress) {
        EmitValue(*to, kMonitoringReportEvent,
                  ReportProgressDTO{.id = progress.report,
                                    .stage = progress.stage,
                                    .checks = progress.checks,
                                    .expected = progress.expected});
      }));
  subscriptions_.push_back(
      events.Subscribe<app::MonitoringPruned>([to](const app::MonitoringPruned& pruned) {
        EmitValue(
            *to, kMonitoringPrunedEvent,
            MonitoringPrunedDTO{
                .workspace_id = pruned.workspace, .checks = pruned.checks, .bytes = pruned.bytes});
      }));
}

MonitorDTO MonitoringService::Draft() const {
  return ToMonitorDTO(engine_.Catalogue().Draft(l10n::T(kDefaultNameKey)));
}

l10n::Result<std::vector<MonitorNodeDTO>> MonitoringService::Tree(const base::Context& ctx) const {
  auto tree = engine_.Catalogue().Addressed(ctx);
  if (!tree) {
    if (tree.error().Is(app::kNoWorkspace)) return std::vector<MonitorNodeDTO>{};
    return std::unexpected(tree.error());
  }
  return ToMonitorNodeDTOs(*tree);
}

l10n::Result<MonitorDTO> MonitoringService::FromRequest(const base::Context& ctx,
                                                        const RequestDTO& request,
                                                        const std::string& folder) const {
  auto saved = engine_.Catalogue().FromRequest(ctx, folder, FromRequestDTO(request));
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

l10n::Result<MonitorDTO> MonitoringService::FromCollection(const base::Context& ctx,
                                                           const std::string& request,
                                                           const std::string& folder) const {
  auto saved = engine_.Catalogue().FromCollection(ctx, apiclient::RequestID(request), folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

l10n::Result<MadeMonitorDTO> MonitoringService::FromExchange(const base::Context& ctx,
                                                             const std::string& exchange,
                                                             const std::string& folder) const {
  auto made = engine_.Catalogue().FromExchange(ctx, traffic::ID{exchange}, folder);
  if (!made) return std::unexpected(made.error());
  return ToMadeMonitorDTO(*made);
}

l10n::Result<FolderImportDTO> MonitoringService::FromCollectionFolder(
    const base::Context& ctx, const std::string& path) const {
  auto imported = engine_.Catalogue().FromCollectionFolder(ctx, path);
  if (!imported) return std::unexpected(imported.error());
  return FolderImportDTO{.folder = imported->folder, .created = imported->created};
}

l10n::Result<TrafficMonitorPlanDTO> MonitoringService::PlanFromTraffic(
    const base::Context& ctx, const TrafficNodeDTO& node) const {
  auto plan = engine_.Catalogue().PlanFromTraffic(ctx, FromTrafficNodeDTO(node));
  if (!plan) return std::unexpected(plan.error());
  return ToTrafficMonitorPlanDTO(*plan);
}

l10n::Result<TrafficMonitorImportDTO> MonitoringService::FromTraffic(
    const base::Context& ctx, const TrafficNodeDTO& node, const std::vector<std::string>& keys,
    bool confirm_unsafe) const {
  auto made = engine_.Catalogue().FromTraffic(ctx, FromTrafficNodeDTO(node), keys, confirm_unsafe);
  if (!made) return std::unexpected(made.error());
  return ToTrafficMonitorImportDTO(*made);
}

l10n::Result<std::vector<BeatDTO>> MonitoringService::CheckNow(
    const base::Context& ctx, const std::vector<std::string>& monitors) const {
  auto beats = engine_.CheckNow(ctx, monitors);
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<std::vector<BeatDTO>> MonitoringService::Beats(const base::Context& ctx,
                                                            const std::string& target,
                                                            std::int64_t before, int limit) const {
  auto history = HistoryOf(runtime_);
  if (!history) return std::unexpected(history.error());
  auto beats =
      history->repository->Recent(ctx, uptime::TargetID(target), before, BeatsLimit(limit));
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<std::vector<BeatDTO>> MonitoringService::ChangedBeats(const base::Context& ctx,
                                                                   const std::string& target,
                                                                   std::int64_t before,
                                                                   int limit) const {
  auto history = HistoryOf(runtime_);
  if (!history) return std::unexpected(history.error());
  auto beats =
      history->repository->Changed(ctx, uptime::TargetID(target), before, BeatsLimit(limit));
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<std::string> MonitoringService::LastShapedExchange(const base::Context& ctx,
                                                                const std::string& target) const {
  auto history = HistoryOf(runtime_);
  if (!history) return std::unexpected(history.error());
  auto beat = history->repository->LastShaped(ctx, uptime::TargetID(target));
  if (!beat) return std::unexpected(beat.error());
  return *beat ? (*beat)->exchange_id : std::string();
}

l10n::Result<void> MonitoringService::AcceptShape(const base::Context& ctx,
                                                  const std::string& target) const {
  return engine_.AcceptShape(ctx, uptime::TargetID(target));
}

std::optional<HistoryRetentionDTO> MonitoringService::HistoryRetention() const {
  auto session = runtime_.MonitoringSession();
  if (!session) return std::nullopt;
  return HistoryRetentionDTO{.retention = (*session)->MonitoringRetention(),
                             .default_retention = std::string(app::kDefaultRetention),
                             .options = RetentionOptions()};
}

l10n::Result<HistoryRetentionDTO> MonitoringService::SetRetention(const std::string& value) const {
  auto retention = RetentionValue(value);
  if (!retention) return std::unexpected(retention.error());
  auto session = runtime_.MonitoringSession();
  if (!session) return std::unexpected(session.error());
  if (auto set = (*session)->SetMonitoringRetention(*retention); !set) {
    return std::unexpected(set.error());
  }
  return HistoryRetentionDTO{.retention = *retention,
                             .default_retention = std::string(app::kDefaultRetention),
                             .options = RetentionOptions()};
}

l10n::Result<RetentionPlanDTO> MonitoringService::PlanRetention(const base::Context& ctx,
                                                                const std::string& value) const {
  auto retention = RetentionValue(value);
  if (!retention) return std::unexpected(retention.error());
  auto history = HistoryOf(runtime_);
  if (!history) return std::unexpected(history.error());
  const uptime::Retention chosen(*retention);
  const uptime::Retention current(history->session->MonitoringRetention());
  RetentionPlanDTO plan{.current = current.String(),
                        .retention = chosen.String(),
                        .cutoff = {},
                        .checks = 0,
                        .bytes = 0,
                        .shrinks = chosen.Shorter(current)};
  if (auto [cutoff, bounded] = chosen.Cutoff(base::Now()); bounded) {
    auto pruned = history->repository->PlanPrune(ctx, cutoff);
    if (!pruned) return std::unexpected(pruned.error());
    plan.cutoff = ZonedTimeText(cutoff);
    plan.checks = pruned->checks;
    plan.bytes = pruned->bytes;
  }
  return plan;
}

l10n::Result<std::optional<HistorySizeDTO>> MonitoringService::HistorySize(
    const base::Context& ctx) const {
  auto history = HistoryOf(runtime_);
  if (!history) {
    if (history.error().Is(app::kNoWorkspace)) return std::optional<HistorySizeDTO>();
    return std::unexpected(history.error());
  }
  auto size = history->repository->HistorySize(ctx);
  if (!size) return std::unexpected(size.error());
  return std::optional<HistorySizeDTO>(ToHistorySizeDTO(*size));
}

l10n::Result<std::vector<RollupDTO>> MonitoringService::Rollups(
    const base::Context& ctx, const std::vector<std::string>& monitors, const std::string& from,
    const std::string& to, const std::string& step) const {
  uptime::RollupQuery query;
  query.monitors = TargetIDs(monitors);
  query.step =
      step == uptime::kStepDay ? std::string(uptime::kStepDay) : std::string(uptime::kStepHour);
  auto start = ParseMoment(from);
  if (!start) return std::unexpected(start.error());
  auto end = ParseMoment(to);
  if (!end) return std::unexpected(end.error());
  query.from = *start;
  query.to = *end;
  auto history = HistoryOf(runtime_);
  if (!history) return std::unexpected(history.error());
  auto rollups = history->repository->Rollups(ctx, query);
  if (!rollups) return std::unexpected(rollups.error());
  return ToRollupDTOs(*rollups);
}

void MonitoringService::Bind(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  const std::string k(kServiceName);
  methods.Bind(k, "ServiceName", [](Ctx) { return l10n::Result<S>(S(kServiceName)); });
  methods.Bind(k, "Draft", [this](Ctx) { return l10n::Result<MonitorDTO>(Draft()); });
  methods.Bind(k, "Tree", [this](Ctx ctx) { return Tree(ctx); });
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
  // A check of every target may take as long as the slowest of them.
  methods.BindLong(k, "CheckNow", [this](Ctx ctx, Ids ids) { return CheckNow(ctx, ids); });
  methods.Bind(k, "Beats", [this](Ctx ctx, S target, std::int64_t before, int limit) {
    return Beats(ctx, target, before, limit);
  });
  methods.Bind(k, "ChangedBeats", [this](Ctx ctx, S target, std::int64_t before, int limit) {
    return ChangedBeats(ctx, target, before, limit);
  });
  methods.Bind(k, "LastShapedExchange",
               [this](Ctx ctx, S target) { return LastShapedExchange(ctx, target); });
  methods.Bind(k, "AcceptShape", [this](Ctx ctx, S target) { return AcceptShape(ctx, target); });
  methods.Bind(k, "HistoryRetention", [this](Ctx) {
    return l10n::Result<std::optional<HistoryRetentionDTO>>(HistoryRetention());
  });
  methods.Bind(k, "PlanRetention", [this](Ctx ctx, S value) { return PlanRetention(ctx, value); });
  methods.Bind(k, "SetRetention", [this](Ctx, S value) { return SetRetention(value); });
  methods.Bind(k, "HistorySize", [this](Ctx ctx) { return HistorySize(ctx); });
  methods.Bind(k, "Rollups", [this](Ctx ctx, Ids ids, S from, S to, S step) {
    return Rollups(ctx, ids, from, to, step);
  });
  BindCatalogue(methods);
  BindInsight(methods);
  BindChains(methods);
  BindArchiveExport(methods);
  BindReports(methods);
  BindArchiveImport(methods);
}

}  // namespace dravo::api
