/*
 * Builds the insight of one chain monitor by running its stored checks through a ReportBuilder.
 * The monitor is first resolved to a target with its period, then each beat the scan yields is
 * added to the builder, and the incidents are handed over last, when the builder finishes. A
 * failure on the way ends the work with its error, so no partly counted insight is returned.
 */
#include "app/monitoring/insight/chain_insight.h"

#include <utility>
#include <vector>

#include "app/monitoring/monitoring.h"
#include "app/shared/errors.h"
#include "domain/uptime/history.h"
#include "domain/uptime/report_builder.h"
#include "domain/uptime/report_source.h"

namespace dravo::app {

l10n::Result<ChainInsight> ChainInsightOf(const base::Context& ctx, const ScopeReading& reading,
                                          const std::string& monitor, const ReportPeriod& period) {
  const ReportScope scope{.kind = std::string(kScopeMonitor), .id = monitor, .environment = {}};
  // No language: names come out in the interface's.
  auto target =
      ReportTargetIn(ctx, reading.workspace, {}, scope, period, reading.clock, reading.warn);
  if (!target) return std::unexpected(target.error());
  if (target->monitors.empty() || !target->monitors.front().chain) {
    return std::unexpected(kNotChain);
  }
  uptime::ReportSource* source = reading.workspace.Reports();
  if (source == nullptr) return std::unexpected(kNoWorkspace);

  const uptime::ReportPeriod& span = target->period;
  uptime::ReportMonitor row = std::move(target->monitors.front());
  // Id and name are copied out before `row` moves into the builder; the query and the result need
  // them afterwards.
  const uptime::TargetID id = row.id;
  std::string name = row.name;
  uptime::ReportBuilder builder(span, {std::move(row)});
  const uptime::HistoryQuery query{
      .monitors = {id}, .from = span.from, .to = span.to, .per_monitor = true};
  auto scanned = source->Scan(ctx, query, [&](const uptime::Beat& beat) -> l10n::Result<void> {
    builder.Add(beat);
    return {};
  });
  if (!scanned) return std::unexpected(scanned.error());
  auto incidents = source->IncidentsBetween(ctx, {id}, span.from, span.to);
  if (!incidents) return std::unexpected(incidents.error());
  uptime::Report report = std::move(builder).Finish(*incidents);

  ChainInsight out{.name = std::move(name), .period = span, .monitor = {}, .report = {}};
  // Without a report row the insight keeps its name and period, with empty counts.
  if (!report.monitors.empty()) {
    out.monitor = std::move(report.monitors.front());
    // Copied, so `monitor` keeps its chain report too.
    if (out.monitor.chain) out.report = *out.monitor.chain;
  }
  return out;
}

}  // namespace dravo::app
