// The insight part's reading of a scope's history: insight, comparisons, failure lists, a
// chain monitor's insight and the report target they share, on the open workspace.

#include "app/monitoring/insight/monitoring_insight.h"

#include "l10n/lang.h"
#include "platform/locale/locale.h"

namespace dravo::app {
// The schedule is held in a local while it is asked, so the one that was tested for null is the
// one that answers.
std::vector<MonitorState> MonitoringInsight::States() const {
  if (auto schedule = part_.schedule()) return schedule->States();
  return {};
}

// Takes the time once and returns it as a fixed value, so everything resolved with one clock sees
// the same now. The injected clock goes first, and the system's time serves when none is set.
ReportClock ClockForReports(const MonitoringDeps& deps) {
  return {.now = deps.now ? deps.now() : base::Now(), .zone = locale::LocalZone()};
}

// The logger is captured by value, so the callback stays usable after the reference passed in is
// gone.
StandsWarning StandsWarnings(const logging::Logger& logger) {
  return [logger](const std::string& folder, const l10n::Error& error) {
    logger.Warn("read folder stands", {{"folder", folder}, {"error", error}});
  };
}

l10n::Result<app::Insight> MonitoringInsight::Insight(const base::Context& ctx,
                                                      const ReportScope& scope,
                                                      const ReportPeriod& period) {
  // The local shares ownership of the workspace, which keeps it alive while InsightOf works on the
  // plain reference taken from it. The methods below rely on the same.
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return InsightOf(ctx, {**open, ClockForReports(deps_), StandsWarnings(deps_.logger)}, scope,
                   period);
}

// Each call takes its own clock, so a period relative to now can move between an insight and its
// strips. A span with the bounds the insight resolved gives the same cells.
l10n::Result<std::vector<InsightStrip>> MonitoringInsight::Strips(
    const base::Context& ctx, const ReportScope& scope, const ReportPeriod& period,
    const std::vector<uptime::TargetID>& ids) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return StripsOf(ctx, {**open, ClockForReports(deps_), StandsWarnings(deps_.logger)}, scope,
                  period, ids);
}

// Both sides are read with one clock and one workspace, so a change of workspace or the passing of
// time between them cannot skew the comparison.
l10n::Result<Comparison> MonitoringInsight::Compare(const base::Context& ctx,
                                                    const ReportScope& scope,
                                                    const ReportPeriod& current,
                                                    const ReportPeriod& previous) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return CompareOf(ctx, {**open, ClockForReports(deps_), StandsWarnings(deps_.logger)}, scope,
                   current, previous);
}

// For the next page, `before` is the id of the last beat of the page already shown; 0 starts at
// the newest.
l10n::Result<std::vector<uptime::Beat>> MonitoringInsight::Failures(
    const base::Context& ctx, const ReportScope& scope, const uptime::BeatFilter& filter,
    std::int64_t before, int limit) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return FailuresOf(ctx, {**open, ClockForReports(deps_), StandsWarnings(deps_.logger)}, scope,
                    filter, before, limit);
}

l10n::Result<app::ChainInsight> MonitoringInsight::ChainInsight(const base::Context& ctx,
                                                                const std::string& monitor,
                                                                const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return ChainInsightOf(ctx, {**open, ClockForReports(deps_), StandsWarnings(deps_.logger)},
                        monitor, period);
}

l10n::Result<ReportPlan> MonitoringInsight::PlanReport(const base::Context& ctx,
                                                       std::string_view language,
                                                       const ReportScope& scope,
                                                       const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // An empty language skips the matching and goes on empty, because empty stands for the
  // interface's language and must not turn into a matched one here.
  const std::string matched = language.empty() ? std::string() : l10n::Match(language);
  return PlanReportIn(ctx, **open, matched, scope, period, ClockForReports(deps_),
                      StandsWarnings(deps_.logger));
}

l10n::Result<ReportTarget> MonitoringInsight::ResolveReport(const base::Context& ctx,
                                                            std::string_view language,
                                                            const ReportScope& scope,
                                                            const ReportPeriod& period) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Matched exactly as in PlanReport, so that a plan and the target resolved for the same request
  // agree on the language. Change the two together.
  const std::string matched = language.empty() ? std::string() : l10n::Match(language);
  return ReportTargetIn(ctx, **open, matched, scope, period, ClockForReports(deps_),
                        StandsWarnings(deps_.logger));
}

}  // namespace dravo::app
