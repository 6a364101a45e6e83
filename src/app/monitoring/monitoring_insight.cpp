// The monitoring engine's reading of a scope's history: insight, comparisons, failure lists, a
// chain monitor's insight and the report target they share, on the open workspace.

#include "app/monitoring/monitoring_engine.h"
#include "l10n/lang.h"
#include "platform/locale/locale.h"

namespace dravo::app {

// The time is read once per call, so whatever a report derives from this clock shares a single
// moment, along with the machine's time zone.
ReportClock MonitoringEngine::ClockForReports() const {
  return {.now = deps_.now ? deps_.now() : base::Now(), .zone = locale::LocalZone()};
}

// The callback holds its own copy of the logger instead of this, so it does not depend on the
// engine's lifetime. A folder whose stands cannot be read ends up as a logged warning here.
StandsWarning MonitoringEngine::StandsWarnings() const {
  return [logger = deps_.logger](const std::string& folder, const l10n::Error& error) {
    logger.Warn("read folder stands", {{"folder", folder}, {"error", error}});
  };
}

l10n::Result<app::Insight> MonitoringEngine::Insight(const base::Context& ctx,
                                                     const ReportScope& scope,
                                                     const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // The first star opens the result, the second the pointer in it. `open` stays in scope until the
  // call returns and so holds the workspace for the whole read.
  return InsightOf(ctx, {**open, ClockForReports(), StandsWarnings()}, scope, period);
}

l10n::Result<Comparison> MonitoringEngine::Compare(const base::Context& ctx,
                                                   const ReportScope& scope,
                                                   const ReportPeriod& current,
                                                   const ReportPeriod& previous) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Both periods go through one call with one clock and one workspace; two separate calls could
  // measure them against different moments.
  return CompareOf(ctx, {**open, ClockForReports(), StandsWarnings()}, scope, current, previous);
}

l10n::Result<std::vector<uptime::Beat>> MonitoringEngine::Failures(const base::Context& ctx,
                                                                   const ReportScope& scope,
                                                                   const uptime::BeatFilter& filter,
                                                                   std::int64_t before, int limit) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // `before` and `limit` are passed on as the caller gave them, with no range check at this level.
  return FailuresOf(ctx, {**open, ClockForReports(), StandsWarnings()}, scope, filter, before,
                    limit);
}

l10n::Result<app::ChainInsight> MonitoringEngine::ChainInsight(const base::Context& ctx,
                                                               const std::string& monitor,
                                                               const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Takes a monitor's identifier in place of a scope; otherwise the read is set up as in Insight.
  return ChainInsightOf(ctx, {**open, ClockForReports(), StandsWarnings()}, monitor, period);
}

l10n::Result<ReportPlan> MonitoringEngine::PlanReport(const base::Context& ctx,
                                                      std::string_view language,
                                                      const ReportScope& scope,
                                                      const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // An empty language stays empty instead of being matched, so that PlanReportIn can tell "none
  // chosen" from a language that was matched.
  const std::string matched = language.empty() ? std::string() : l10n::Match(language);
  return PlanReportIn(ctx, **open, matched, scope, period, ClockForReports(), StandsWarnings());
}

l10n::Result<ReportTarget> MonitoringEngine::ResolveReport(const base::Context& ctx,
                                                           std::string_view language,
                                                           const ReportScope& scope,
                                                           const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Has to treat the language as PlanReport does, or the target resolved for a request could
  // differ in language from the plan made for the same request.
  const std::string matched = language.empty() ? std::string() : l10n::Match(language);
  return ReportTargetIn(ctx, **open, matched, scope, period, ClockForReports(), StandsWarnings());
}

}  // namespace dravo::app
