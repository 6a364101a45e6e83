/*
 * Works out what a report would contain and roughly how large its CSV would be, without reading
 * single checks. PlanReportIn first has ReportTargetIn turn the scope and period into concrete
 * targets and bounds, then gives that target to PlanChecks, which adds up stored rollups. Both
 * results end up in one ReportPlan, and an error from either step is returned as it came.
 */
#include "app/monitoring/insight/report_plan.h"

#include <chrono>

#include "app/monitoring/monitoring.h"
#include "domain/uptime/history_reads.h"

namespace dravo::app {

l10n::Result<CSVEstimate> PlanChecks(const base::Context& ctx, MonitoringWorkspace& workspace,
                                     const ReportTarget& target) {
  if (target.ids.empty()) return CSVEstimate{};
  // Without a database nothing is stored.
  uptime::HistoryReads* history = workspace.History();
  if (history == nullptr) return CSVEstimate{};
  // A 31-day period reads hour rollups, a 32-day one day rollups. The bucket count below only
  // tells EachRollup how many monitors to ask for at once; it filters nothing.
  const bool days = target.period.Days() >= kDayRollupsFromDays;
  // One more than the slots the span covers: the first one may start before it.
  const std::int64_t buckets =
      days ? target.period.Days() + 1
           : std::chrono::ceil<std::chrono::hours>(target.period.Span()).count() + 1;
  CSVEstimate out;
  auto read = EachRollup(
      ctx, *history,
      {.monitors = target.ids,
       .from = target.period.from,
       .to = target.period.to,
       .step = std::string(days ? uptime::kStepDay : uptime::kStepHour)},
      buckets, [&](const uptime::Rollup& rollup) {
        const std::int64_t rows = rollup.checks + rollup.pending;
        // A row costs the fixed part plus its target's texts: a name of 10 bytes, a method of 3
        // and a URL of 31 make 96 + 44 = 140, so 1,000 rows add 140,000 bytes. Without a csv entry
        // only the fixed part counts.
        std::int64_t row_bytes = kCSVRowBytes;
        if (auto found = target.csv.find(rollup.monitor_id.String()); found != target.csv.end()) {
          row_bytes += static_cast<std::int64_t>(
              found->second.name.size() + found->second.method.size() + found->second.url.size());
        }
        out.rows += rows;
        out.bytes += rows * row_bytes;
      });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<ReportPlan> PlanReportIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                      std::string_view language, const ReportScope& scope,
                                      const ReportPeriod& period, const ReportClock& clock,
                                      const StandsWarning& warn) {
  auto target = ReportTargetIn(ctx, workspace, language, scope, period, clock, warn);
  if (!target) return std::unexpected(target.error());
  auto estimate = PlanChecks(ctx, workspace, *target);
  if (!estimate) return std::unexpected(estimate.error());
  return ReportPlan{.name = target->scope.name,
                    .file_base = ReportFileBase(language, target->file_name, target->period.from,
                                                target->period.to, target->period.zone),
                    .from = target->period.from,
                    .to = target->period.to,
                    .monitors = static_cast<int>(target->entries.size()),
                    .targets = static_cast<int>(target->monitors.size()),
                    .stands = target->scope.stands,
                    .checks = estimate->rows,
                    .bytes = estimate->bytes};
}

}  // namespace dravo::app
