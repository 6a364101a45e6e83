/*
 * Carries calls from the monitoring page to the engine, and engine events back to the page. Calls
 * arrive through the handlers that the parts register, and a handler turns its text arguments into
 * engine ids, bounds the page size where there is one, and converts the answer to DTOs or passes
 * the engine's error on. Events take the other way: the constructor subscribes to the hub and
 * forwards each update, report step and pruning to the broadcaster. The free functions at the top
 * settle limits, ranges, retention values and moments.
 */
#include "api/monitoring/monitoring_service.h"

#include <algorithm>
#include <utility>

#include "api/common_dto.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring_state.h"
#include "app/shared/events.h"
#include "domain/uptime/retention.h"

namespace dravo::api {

namespace {

using namespace std::chrono_literals;

}  // namespace

// Out of range limits are moved to the nearest bound, not refused: 0 and -5 give 1, 5000 gives
// 100.
int OverviewLimit(int limit) { return std::clamp(limit, 1, 100); }
int BeatsLimit(int limit) { return std::clamp(limit, 1, 500); }

// The step grows with the span to keep the number of points moderate: an hour gives 60, a day 96,
// a week 168 and a month, taken as 30 days, 180.
StatsSeries StatsSeriesOf(std::string_view range) {
  if (range == "hour") return {1h, 1min};
  if (range == "week") return {7 * 24h, 1h};
  if (range == "month") return {30 * 24h, 4h};
  return {24h, 15min};
}

std::vector<std::string> RetentionOptions() { return {"1m", "3m", "6m", "1y", "2y", "all"}; }

// The answer is the parsed value's own text, not the caller's, so what gets stored has one
// spelling. The empty text skips the parser.
l10n::Result<std::string> RetentionValue(std::string_view value) {
  if (value.empty()) return std::string(app::kDefaultRetention);
  auto parsed = uptime::Retention::Parse(value);
  if (!parsed) return std::unexpected(parsed.error());
  return parsed->String();
}

// The zero instant stands for "not given", so callers must tell it from a real moment. A text such
// as "yesterday" fails with an error that carries it as `value`.
l10n::Result<base::Time> ParseMoment(std::string_view text) {
  if (text.empty()) return base::Time{};
  if (auto t = base::ParseTime(text)) return *t;
  return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain("not an RFC 3339 date and time"),
                                           "core.monitoring.error.bad-moment",
                                           {{"value", std::string(text)}}));
}

MonitoringService::MonitoringService(app::MonitoringEngine& engine, base::EventHub& events,
                                     Broadcaster& broadcast, FileChooser* chooser)
    : checks_(engine),
      making_(engine),
      tree_(engine),
      folders_(engine),
      insight_(engine, chooser),
      archives_(engine, chooser) {
  // The handlers copy this pointer and not `this`, so the broadcaster must outlive the
  // subscriptions. These are the last member, hence destroyed before the parts.
  Broadcaster* to = &broadcast;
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
  // The workspace id travels with the counts, so the page can tell whose history shrank.
  subscriptions_.push_back(
      events.Subscribe<app::MonitoringPruned>([to](const app::MonitoringPruned& pruned) {
        EmitValue(
            *to, kMonitoringPrunedEvent,
            MonitoringPrunedDTO{
                .workspace_id = pruned.workspace, .checks = pruned.checks, .bytes = pruned.bytes});
      }));
}

// All parts register under the same service name, so a method name must be unique across them.
// Handlers point into this object, which must stay in place while they can be called.
void MonitoringService::Bind(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const S k(kServiceName);
  methods.Bind(k, "ServiceName", [](Ctx) { return l10n::Result<S>(S(kServiceName)); });
  making_.Bind(methods, k);
  tree_.Bind(methods, k);
  folders_.Bind(methods, k);
  checks_.Bind(methods, k);
  insight_.Bind(methods, k);
  archives_.Bind(methods, k);
}

l10n::Result<std::vector<BeatDTO>> MonitoringChecksService::CheckNow(
    const base::Context& ctx, const std::vector<std::string>& monitors) const {
  // An empty list reaches the engine as it is and means every target.
  auto beats = engine_.CheckNow(ctx, monitors);
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<std::vector<BeatDTO>> MonitoringChecksService::CheckFolder(
    const base::Context& ctx, const std::string& folder) const {
  auto ids = engine_.Catalogue().Monitors().IDsIn(ctx, folder);
  if (!ids) return std::unexpected(ids.error());
  // No monitors would mean every target to the check.
  if (ids->empty()) return std::vector<BeatDTO>{};
  // The ids become text again because CheckNow takes what the page sends; a folder of three
  // monitors is one call with three ids.
  std::vector<std::string> monitors;
  monitors.reserve(ids->size());
  for (const uptime::MonitorID& id : *ids) monitors.push_back(id.String());
  return CheckNow(ctx, monitors);
}

l10n::Result<std::vector<BeatDTO>> MonitoringChecksService::Beats(const base::Context& ctx,
                                                                  const std::string& target,
                                                                  std::int64_t before,
                                                                  int limit) const {
  // `before` goes through unchanged, while the limit is bounded: 0 asks for one beat, 9999 for
  // 500.
  auto beats = engine_.Insight().Beats(ctx, uptime::TargetID(target), before, BeatsLimit(limit));
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<std::vector<BeatDTO>> MonitoringChecksService::ChangedBeats(const base::Context& ctx,
                                                                         const std::string& target,
                                                                         std::int64_t before,
                                                                         int limit) const {
  auto beats =
      engine_.Insight().ChangedBeats(ctx, uptime::TargetID(target), before, BeatsLimit(limit));
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<std::string> MonitoringChecksService::LastShapedExchange(
    const base::Context& ctx, const std::string& target) const {
  auto beat = engine_.Insight().LastShaped(ctx, uptime::TargetID(target));
  if (!beat) return std::unexpected(beat.error());
  // Having no such beat is not an error: the page gets an empty id.
  return *beat ? (*beat)->exchange_id : std::string();
}

l10n::Result<void> MonitoringChecksService::AcceptShape(const base::Context& ctx,
                                                        const std::string& target) const {
  return engine_.AcceptShape(ctx, uptime::TargetID(target));
}

void MonitoringChecksService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  // A check of every target or of a folder may take as long as the slowest target.
  methods.BindLong(k, "CheckNow", [this](Ctx ctx, Ids ids) { return CheckNow(ctx, ids); });
  methods.BindLong(k, "CheckFolder",
                   [this](Ctx ctx, S folder) { return CheckFolder(ctx, folder); });
  methods.Bind(k, "Beats", [this](Ctx ctx, S target, std::int64_t before, int limit) {
    return Beats(ctx, target, before, limit);
  });
  methods.Bind(k, "ChangedBeats", [this](Ctx ctx, S target, std::int64_t before, int limit) {
    return ChangedBeats(ctx, target, before, limit);
  });
  methods.Bind(k, "LastShapedExchange",
               [this](Ctx ctx, S target) { return LastShapedExchange(ctx, target); });
  methods.Bind(k, "AcceptShape", [this](Ctx ctx, S target) { return AcceptShape(ctx, target); });
}

}  // namespace dravo::api
