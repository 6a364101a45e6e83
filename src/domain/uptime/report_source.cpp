#include "domain/uptime/report_source.h"

namespace dravo::uptime {

l10n::Result<InsightCounts> ReportSource::ReadCounts(const base::Context& ctx,
                                                     const AggregateQuery* days,
                                                     const AggregateQuery* hours,
                                                     const std::function<void(const Rollup&)>& hour,
                                                     const RollupQuery* servers, bool /*summed*/) {
  InsightCounts out;
  if (days != nullptr) {
    auto rows = Aggregate(ctx, *days);
    if (!rows) return std::unexpected(rows.error());
    out.days = std::move(*rows);
  }
  if (hours != nullptr) {
    auto rows = Aggregate(ctx, *hours);
    if (!rows) return std::unexpected(rows.error());
    for (const Rollup& row : *rows) hour(row);
  }
  if (servers != nullptr) {
    auto rows = ServerRollups(ctx, *servers);
    if (!rows) return std::unexpected(rows.error());
    out.servers = std::move(*rows);
  }
  return out;
}

}  // namespace dravo::uptime
