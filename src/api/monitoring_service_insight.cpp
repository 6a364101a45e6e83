// A scope's monitoring history towards the analytics panel: insight over a period, the
// comparison with another period and the pages of failed checks.

#include <utility>

#include "api/methods.h"
#include "api/monitoring_service.h"
#include "app/monitoring/monitoring_engine.h"

namespace dravo::api {

// Scope and period are converted on the way in and the report on the way out; the figures
// themselves are the engine's.
l10n::Result<MonitoringInsightDTO> MonitoringService::Insight(const base::Context& ctx,
                                                              const ReportScopeDTO& scope,
                                                              const ReportPeriodDTO& period) const {
  auto insight = engine_.Insight(ctx, FromReportScopeDTO(scope), FromReportPeriodDTO(period));
  if (!insight) return std::unexpected(insight.error());
  return ToInsightDTO(*insight);
}

// Both periods go to the engine in one call, so a failure in either leaves no half comparison. The
// name is taken from the current side.
l10n::Result<MonitoringComparisonDTO> MonitoringService::Compare(
    const base::Context& ctx, const ReportScopeDTO& scope, const ReportPeriodDTO& current,
    const ReportPeriodDTO& previous) const {
  auto compared = engine_.Compare(ctx, FromReportScopeDTO(scope), FromReportPeriodDTO(current),
                                  FromReportPeriodDTO(previous));
  if (!compared) return std::unexpected(compared.error());
  MonitoringComparisonDTO out{.name = compared->current.name,
                              .current = ToInsightSideDTO(compared->current.report),
                              .previous = ToInsightSideDTO(compared->previous.report),
                              .difference = {}};
  // Computed from the two converted sides, not from the engine's reports, so it describes the same
  // totals the page receives. It has to follow the construction of `out`, whose sides it reads.
  out.difference = Difference(out.current.totals, out.previous.totals);
  return out;
}

// Both bounds are parsed before the engine is asked, so an unreadable date fails without a history
// query. When both are unreadable, the error told is that of `from`.
l10n::Result<std::vector<BeatDTO>> MonitoringService::Failures(const base::Context& ctx,
                                                               const ReportScopeDTO& scope,
                                                               const FailureFilterDTO& filter,
                                                               std::int64_t before,
                                                               int limit) const {
  auto from = ParseMoment(filter.from);
  if (!from) return std::unexpected(from.error());
  auto to = ParseMoment(filter.to);
  if (!to) return std::unexpected(to.error());
  const uptime::BeatFilter wanted{
      .cause = filter.cause, .server = filter.server, .from = *from, .to = *to};
  // The limit is brought into range rather than refused: 501 reads at most 500 beats and -5 reads
  // one. `before` is passed on as it came.
  auto beats = engine_.Failures(ctx, FromReportScopeDTO(scope), wanted, before, BeatsLimit(limit));
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

void MonitoringService::BindInsight(Methods& methods) {
  using Ctx = const base::Context&;
  const std::string k(kServiceName);
  methods.Bind(k, "Insight", [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO period) {
    return Insight(ctx, scope, period);
  });
  // Current precedes previous, and both have the same type; exchanging them would compile and swap
  // the two sides of the answer.
  methods.Bind(k, "Compare",
               [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO current,
                      ReportPeriodDTO previous) { return Compare(ctx, scope, current, previous); });
  // The five arguments are positional, so the page must send `before` ahead of `limit`.
  methods.Bind(k, "Failures",
               [this](Ctx ctx, ReportScopeDTO scope, FailureFilterDTO filter, std::int64_t before,
                      int limit) { return Failures(ctx, scope, filter, before, limit); });
}

}  // namespace dravo::api
