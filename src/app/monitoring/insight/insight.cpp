#include "app/monitoring/insight/insight.h"

#include <utility>

#include "app/monitoring/catalogue/monitoring_catalogue.h"
#include "app/monitoring/monitoring.h"
#include "app/shared/errors.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/history_reads.h"
#include "domain/uptime/report_build.h"
#include "domain/uptime/report_source.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

l10n::Result<uptime::Report> Build(const base::Context& ctx, MonitoringWorkspace& workspace,
                                   const ReportTarget& target, const uptime::ReportPeriod& period) {
  uptime::ReportSource* source = workspace.Reports();
  if (source == nullptr) return std::unexpected(kNoWorkspace);
  return uptime::BuildInsight(ctx, *source, period, target.monitors, target.ids);
}

l10n::Result<ReportTarget> TargetOf(const base::Context& ctx, const ScopeReading& reading,
                                    const ReportScope& scope, const ReportPeriod& period) {
  // No language: names come out in the interface's.
  return ReportTargetIn(ctx, reading.workspace, {}, scope, period, reading.clock, reading.warn);
}

}  // namespace

l10n::Result<Insight> InsightOf(const base::Context& ctx, const ScopeReading& reading,
                                const ReportScope& scope, const ReportPeriod& period) {
  auto target = TargetOf(ctx, reading, scope, period);
  if (!target) return std::unexpected(target.error());
  auto report = Build(ctx, reading.workspace, *target, target->period);
  if (!report) return std::unexpected(report.error());
  return Insight{.scope = scope, .name = target->scope.name, .report = std::move(*report)};
}

l10n::Result<Comparison> CompareOf(const base::Context& ctx, const ScopeReading& reading,
                                   const ReportScope& scope, const ReportPeriod& current,
                                   const ReportPeriod& previous) {
  auto target = TargetOf(ctx, reading, scope, current);
  if (!target) return std::unexpected(target.error());
  uptime::ReportPeriod before = target->period;
  if (previous.kind == kPreviousPeriod) {
    // A period near the clock's first day has no previous one the clock holds.
    if (!(base::Time::min() + target->period.Span() + std::chrono::hours(24) <
          target->period.from)) {
      return std::unexpected(kReportDates);
    }
    before.to = target->period.from;
    before.from = target->period.from - target->period.Span();
  } else {
    auto other = TargetOf(ctx, reading, scope, previous);
    if (!other) return std::unexpected(other.error());
    before = other->period;
  }
  auto now = Build(ctx, reading.workspace, *target, target->period);
  if (!now) return std::unexpected(now.error());
  auto then = Build(ctx, reading.workspace, *target, before);
  if (!then) return std::unexpected(then.error());
  const std::string& name = target->scope.name;
  return Comparison{.current = {.scope = scope, .name = name, .report = std::move(*now)},
                    .previous = {.scope = scope, .name = name, .report = std::move(*then)}};
}

l10n::Result<std::vector<uptime::TargetID>> ScopeMonitors(const base::Context& ctx,
                                                          const ScopeReading& reading,
                                                          const ReportScope& scope) {
  if (scope.kind == kScopeMonitor && scope.id.empty()) {
    return std::unexpected(kUnknownReportScope);
  }
  MonitoringWorkspace& workspace = reading.workspace;
  auto catalogue = workspace.Monitors().Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  uptime::StandsBook stands(workspace.Monitors().Stands(ctx), reading.warn);
  AddressBook addresses(ctx, workspace.Environments(), workspace.Collections());
  StandNamer namer(ctx, workspace.Environments());
  auto selected =
      SelectReportTargets({}, scope, addresses, catalogue->tree, catalogue->entries, stands, namer);
  if (!selected) {
    if (scope.kind == kScopeMonitor && selected.error().Is(uptime::kNotFound)) {
      return std::vector<uptime::TargetID>{uptime::TargetID(scope.id)};
    }
    return std::unexpected(selected.error());
  }
  std::vector<uptime::TargetID> out;
  out.reserve(selected->items.size());
  for (const ReportItem& item : selected->items) out.push_back(item.target.ID());
  return out;
}

l10n::Result<std::vector<uptime::Beat>> FailuresOf(const base::Context& ctx,
                                                   const ScopeReading& reading,
                                                   const ReportScope& scope,
                                                   const uptime::BeatFilter& filter,
                                                   std::int64_t before, int limit) {
  if (!filter.cause.empty() && uptime::Index(filter.cause) < 0) {
    return std::unexpected(kUnknownCause);
  }
  auto ids = ScopeMonitors(ctx, reading, scope);
  if (!ids) return std::unexpected(ids.error());
  uptime::HistoryReads* history = reading.workspace.History();
  if (history == nullptr) return std::unexpected(kNoWorkspace);
  return history->Find(ctx, *ids, filter, uptime::BeatCursor{.id = before, .monitor_id = {}},
                       limit);
}

}  // namespace dravo::app
