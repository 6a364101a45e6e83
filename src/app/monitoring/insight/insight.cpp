/*
 * Computes a scope's insight, the cell strips of chosen targets, the comparison of two periods,
 * and the stored checks that a filter finds in a scope. The first three resolve scope and period
 * to one target, its monitors with a concrete period, and build reports from it. The search needs
 * just the target ids, which come from the catalogue without a period. Cells are the costly part,
 * so a budget limits how many rows of them one answer carries: the first rows come with the
 * insight, and strips can be asked for by id.
 */
#include "app/monitoring/insight/insight.h"

#include <algorithm>
#include <map>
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

// Only the rows whose strips go out keep cells: a long period over a large catalogue would
// otherwise hold every target's cells for an answer that sends a few of them.
l10n::Result<uptime::Report> Build(const base::Context& ctx, MonitoringWorkspace& workspace,
                                   const ReportTarget& target, const uptime::ReportPeriod& period,
                                   std::size_t rows_with_cells) {
  uptime::ReportSource* source = workspace.Reports();
  if (source == nullptr) return std::unexpected(kNoWorkspace);
  return uptime::BuildInsight(ctx, *source, period, target.monitors, target.ids, rows_with_cells);
}

l10n::Result<ReportTarget> TargetOf(const base::Context& ctx, const ScopeReading& reading,
                                    const ReportScope& scope, const ReportPeriod& period) {
  // No language: names come out in the interface's.
  return ReportTargetIn(ctx, reading.workspace, {}, scope, period, reading.clock, reading.warn);
}

// The cells of the asked targets of `target`, as many as one answer holds, in the order asked;
// an id outside the target gets none.
l10n::Result<std::vector<InsightStrip>> StripsIn(const base::Context& ctx,
                                                 MonitoringWorkspace& workspace,
                                                 const ReportTarget& target,
                                                 const std::vector<uptime::TargetID>& ids) {
  // Points into `target.monitors`, which stays unchanged for the whole function. An entry is
  // nulled once its row is taken.
  std::map<uptime::TargetID, const uptime::ReportMonitor*> known;
  for (const uptime::ReportMonitor& row : target.monitors) known.emplace(row.id, &row);
  // Ids past this number get no strip at all, so the answer can be shorter than the question. An
  // unknown id among the taken ones still gets a strip, with no cells.
  const std::size_t taken = std::min(ids.size(), StripsPerAnswer(target.period.Cells()));
  std::vector<uptime::ReportMonitor> rows;
  std::vector<uptime::TargetID> keys;
  for (std::size_t i = 0; i < taken; ++i) {
    auto found = known.find(ids[i]);
    if (found == known.end() || found->second == nullptr) continue;
    rows.push_back(*found->second);
    keys.push_back(ids[i]);
    found->second = nullptr;  // an id asked twice is read once
  }
  uptime::ReportSource* source = workspace.Reports();
  if (source == nullptr) return std::unexpected(kNoWorkspace);
  auto report = uptime::BuildInsightCells(ctx, *source, target.period, rows, keys);
  if (!report) return std::unexpected(report.error());
  std::map<uptime::TargetID, std::vector<uptime::Cell>*> built;
  // Matched by id below, so the order of the built rows does not matter.
  for (uptime::MonitorReport& monitor : report->monitors) {
    built.emplace(monitor.monitor.id, &monitor.cells);
  }
  std::vector<InsightStrip> out;
  out.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    InsightStrip strip{.id = ids[i], .cells = {}};
    // Copied and not moved, because an id asked twice gets its cells both times: for a, a, x with
    // x unknown, one row is read and three strips go out, the last one empty.
    if (auto found = built.find(ids[i]); found != built.end()) strip.cells = *found->second;
    out.push_back(std::move(strip));
  }
  return out;
}

}  // namespace

std::size_t StripsPerAnswer(std::int64_t cells) {
  // The inner max keeps a period without cells from dividing by zero, and the outer one lets a
  // period larger than the whole budget still send one strip. With a budget of 1000, 300 cells
  // would give 3 strips and 5000 cells 1.
  return static_cast<std::size_t>(
      std::max<std::int64_t>(1, kInsightCellBudget / std::max<std::int64_t>(cells, 1)));
}

l10n::Result<Insight> InsightOf(const base::Context& ctx, const ScopeReading& reading,
                                const ReportScope& scope, const ReportPeriod& period) {
  auto target = TargetOf(ctx, reading, scope, period);
  if (!target) return std::unexpected(target.error());
  const std::size_t strips = StripsPerAnswer(target->period.Cells());
  // Everything fits, so one build with the cells of every row is enough.
  if (target->monitors.size() <= strips) {
    auto report =
        Build(ctx, reading.workspace, *target, target->period, uptime::ReportBuilder::kEveryRow);
    if (!report) return std::unexpected(report.error());
    return Insight{.scope = scope, .name = target->scope.name, .report = std::move(*report)};
  }
  // More targets than one answer's strips: the totals of all, which also give the order the
  // answer lists them in, then the cells of the first rows alone. Holding every target's cells
  // of a long period would take gigabytes for an answer that sends a few of them.
  auto report = Build(ctx, reading.workspace, *target, target->period, 0);
  if (!report) return std::unexpected(report.error());
  std::vector<uptime::TargetID> first;
  first.reserve(strips);
  // Taken in the report's order, not the target's. The index relies on the report having a row for
  // each target, of which there are more than `strips` here.
  for (std::size_t i = 0; i < strips; ++i) first.push_back(report->monitors[i].monitor.id);
  auto cells = StripsIn(ctx, reading.workspace, *target, first);
  if (!cells) return std::unexpected(cells.error());
  // Strips come back one for each id in the order asked, and `first` stays within the same budget,
  // so strip i belongs to row i.
  for (std::size_t i = 0; i < cells->size(); ++i) {
    report->monitors[i].cells = std::move((*cells)[i].cells);
  }
  return Insight{.scope = scope, .name = target->scope.name, .report = std::move(*report)};
}

l10n::Result<std::vector<InsightStrip>> StripsOf(const base::Context& ctx,
                                                 const ScopeReading& reading,
                                                 const ReportScope& scope,
                                                 const ReportPeriod& period,
                                                 const std::vector<uptime::TargetID>& ids) {
  auto target = TargetOf(ctx, reading, scope, period);
  if (!target) return std::unexpected(target.error());
  return StripsIn(ctx, reading.workspace, *target, ids);
}

// Both periods are counted over the monitors the current one resolved to, so the two reports cover
// the same targets.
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
    // The previous period ends where the current one begins and is as long: 10:00 to 12:00 is set
    // against 08:00 to 10:00. `before` is a copy, so the current bounds are still whole when read
    // here.
    before.to = target->period.from;
    before.from = target->period.from - target->period.Span();
  } else {
    // Only the period is taken from this second resolution; its monitors are left aside.
    auto other = TargetOf(ctx, reading, scope, previous);
    if (!other) return std::unexpected(other.error());
    before = other->period;
  }
  // A comparison sends totals alone.
  auto now = Build(ctx, reading.workspace, *target, target->period, 0);
  if (!now) return std::unexpected(now.error());
  auto then = Build(ctx, reading.workspace, *target, before, 0);
  if (!then) return std::unexpected(then.error());
  const std::string& name = target->scope.name;
  return Comparison{.current = {.scope = scope, .name = name, .report = std::move(*now)},
                    .previous = {.scope = scope, .name = name, .report = std::move(*then)}};
}

l10n::Result<std::vector<uptime::TargetID>> ScopeMonitors(const base::Context& ctx,
                                                          const ScopeReading& reading,
                                                          const ReportScope& scope) {
  // Refused before the catalogue is read; otherwise an empty id could reach the not-found branch
  // below and be returned as a target.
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
    // A monitor the catalogue does not have still stands for its own id, so checks stored under it
    // can be looked up. Other scopes return the error.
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
  // A named cause must be a known one; a misspelt name is refused here, before the catalogue is
  // read. An empty cause skips the test.
  if (!filter.cause.empty() && uptime::Index(filter.cause) < 0) {
    return std::unexpected(kUnknownCause);
  }
  auto ids = ScopeMonitors(ctx, reading, scope);
  if (!ids) return std::unexpected(ids.error());
  uptime::HistoryReads* history = reading.workspace.History();
  if (history == nullptr) return std::unexpected(kNoWorkspace);
  // The cursor carries only the check id; which targets are searched is decided by `ids`.
  return history->Find(ctx, *ids, filter, uptime::BeatCursor{.id = before, .monitor_id = {}},
                       limit);
}

}  // namespace dravo::app
