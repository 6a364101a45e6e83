#pragma once

// The insight of the monitoring room: the history of a scope over a period (insight, comparison,
// failures, a chain monitor's insight), the overview and a target's statistics, report targets,
// plans, and the reports written with their progress. The other parts include this header, not
// the ones beside it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/monitoring/catalogue/monitoring_catalogue.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "app/monitoring/insight/chain_insight.h"
#include "app/monitoring/insight/history.h"
#include "app/monitoring/insight/insight.h"
#include "app/monitoring/insight/overview.h"
#include "app/monitoring/insight/report_plan.h"
#include "app/monitoring/insight/report_runs.h"
#include "app/monitoring/insight/report_target.h"
#include "app/monitoring/insight/report_writer.h"
#include "base/context.h"
#include "domain/uptime/history.h"
#include "domain/uptime/retention.h"
#include "domain/uptime/rollup.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::uptime {
class HistoryReads;
}  // namespace dravo::uptime

namespace dravo::app {

// The clock reports read periods with: the engine's now in the local zone.
ReportClock ClockForReports(const MonitoringDeps& deps);
// Logs the folder stands that could not be read.
StandsWarning StandsWarnings(const logging::Logger& logger);

// Each use needs the open workspace (the no-workspace error without one). Periods are taken in
// the local zone.
class MonitoringInsight {
 public:
  explicit MonitoringInsight(PartDeps part)
      : part_(std::move(part)), deps_(part_.deps), reports_(deps_.events) {}

  l10n::Result<app::Insight> Insight(const base::Context& ctx, const ReportScope& scope,
                                     const ReportPeriod& period);
  l10n::Result<std::vector<InsightStrip>> Strips(const base::Context& ctx, const ReportScope& scope,
                                                 const ReportPeriod& period,
                                                 const std::vector<uptime::TargetID>& ids);
  l10n::Result<Comparison> Compare(const base::Context& ctx, const ReportScope& scope,
                                   const ReportPeriod& current, const ReportPeriod& previous);
  l10n::Result<std::vector<uptime::Beat>> Failures(const base::Context& ctx,
                                                   const ReportScope& scope,
                                                   const uptime::BeatFilter& filter,
                                                   std::int64_t before, int limit);
  // `monitor` is a chain monitor's id, or the target id of one of its stands.
  l10n::Result<app::ChainInsight> ChainInsight(const base::Context& ctx, const std::string& monitor,
                                               const ReportPeriod& period);
  // `language` empty: the interface's.
  l10n::Result<ReportPlan> PlanReport(const base::Context& ctx, std::string_view language,
                                      const ReportScope& scope, const ReportPeriod& period);
  l10n::Result<ReportTarget> ResolveReport(const base::Context& ctx, std::string_view language,
                                           const ReportScope& scope, const ReportPeriod& period);
  // Writes the CSV, then the HTML document, publishing `ReportProgress` under `id` on the
  // runtime's hub (reports.cpp). A run
  // cancelled by CancelReport, by a later run of the same id or through `ctx` gives the
  // context's cancellation error, whatever step it stopped.
  l10n::Result<ReportResult> WriteReport(const base::Context& ctx, const std::string& id,
                                         const ReportScope& scope, const ReportPeriod& period,
                                         const ReportSink& sink);
  // Works without a workspace; an id that is not running is ignored.
  void CancelReport(const std::string& id) { reports_.Cancel(id); }

  // The live states with the latest checks, uptime and latency of every target (overview.cpp).
  l10n::Result<MonitorOverview> Overview(const base::Context& ctx, int limit);
  // `range`: "hour", "week", "month", anything else the day.
  l10n::Result<MonitorStats> Stats(const base::Context& ctx, const uptime::TargetID& target,
                                   std::string_view range);
  l10n::Result<std::vector<uptime::Beat>> Beats(const base::Context& ctx,
                                                const uptime::TargetID& target, std::int64_t before,
                                                int limit);

  // The history beside insight and reports (history.cpp); the no-workspace error also without
  // the workspace's database.
  l10n::Result<std::vector<uptime::Beat>> ChangedBeats(const base::Context& ctx,
                                                       const uptime::TargetID& target,
                                                       std::int64_t before, int limit);
  l10n::Result<std::optional<uptime::Beat>> LastShaped(const base::Context& ctx,
                                                       const uptime::TargetID& target);
  l10n::Result<std::vector<uptime::Rollup>> Rollups(const base::Context& ctx,
                                                    const uptime::RollupQuery& query);
  // Null without an open workspace.
  std::optional<std::string> Retention() const;
  // Kept in the workspace's machine-local state; `retention` is a checked value.
  l10n::Result<void> SetRetention(const std::string& retention);
  // What keeping the history for `chosen` would delete; deletes nothing.
  l10n::Result<RetentionPlan> PlanRetention(const base::Context& ctx,
                                            const uptime::Retention& chosen);
  // Null without an open workspace or its database.
  l10n::Result<std::optional<uptime::HistorySize>> HistorySize(const base::Context& ctx);

 private:
  // `read` of the open workspace's history, which stays open while it reads.
  template <class Read>
  auto ReadHistory(Read read) const -> decltype(read(std::declval<uptime::HistoryReads&>()));
  l10n::Result<std::shared_ptr<MonitoringWorkspace>> OpenWorkspace() const {
    return part_.OpenWorkspace();
  }
  // Every target of the running schedule; empty without one.
  std::vector<MonitorState> States() const;

  PartDeps part_;
  const MonitoringDeps& deps_;
  ReportRuns reports_;  // has its own lock
};

}  // namespace dravo::app
