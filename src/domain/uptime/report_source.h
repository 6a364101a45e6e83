#pragma once

// What building reports reads of the monitoring history. Reads may run on several threads at
// once.

#include <functional>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/rollup.h"
#include "l10n/error.h"

namespace dravo::uptime {

// What insight reads of one set of targets besides the hour buckets: the day buckets and the
// server rollups. A store may hand the days before a boundary already summed, by target in
// `tallies` and by day in `latency`, with `days` then holding the rest; and a target's day or
// server may come in more than one row. Every figure is the sum of its rows.
struct InsightCounts {
  std::vector<Rollup> days;
  std::vector<Rollup> tallies;  // start unused
  std::vector<std::pair<base::Time, Histogram>> latency;
  std::vector<ServerRollup> servers;
};

class ReportSource {
 public:
  virtual ~ReportSource() = default;

  // Every check of the query's targets and period, in the query's order.
  virtual l10n::Result<void> Scan(const base::Context& ctx, const HistoryQuery& query,
                                  const std::function<l10n::Result<void>(const Beat&)>& each) = 0;
  virtual l10n::Result<std::vector<Rollup>> Aggregate(const base::Context& ctx,
                                                      const AggregateQuery& query) = 0;
  virtual l10n::Result<std::vector<ServerRollup>> ServerRollups(const base::Context& ctx,
                                                                const RollupQuery& query) = 0;
  // The day buckets of `days`, the buckets of `hours` handed to `hour` one by one as they are
  // read, then the server rollups of `servers`, each only when given. A store that checks are
  // saved into meanwhile reads them all from one state of the history, so that the tallies and
  // the server tallies count the same checks. `summed` allows the summed days of InsightCounts:
  // the caller feeds day rows to tallies and latency alone, not to cells. This one reads them
  // one after the other, and sums nothing.
  virtual l10n::Result<InsightCounts> ReadCounts(const base::Context& ctx,
                                                 const AggregateQuery* days,
                                                 const AggregateQuery* hours,
                                                 const std::function<void(const Rollup&)>& hour,
                                                 const RollupQuery* servers, bool summed);
  // Checks in [from, to) that saw a response-model change, by target and time.
  virtual l10n::Result<std::vector<Beat>> ShapeChanges(const base::Context& ctx,
                                                       const std::vector<TargetID>& targets,
                                                       base::Time from, base::Time to) = 0;
  virtual l10n::Result<std::vector<Instability>> Instabilities(const base::Context& ctx,
                                                               const std::vector<TargetID>& targets,
                                                               base::Time from, base::Time to) = 0;
  // Incidents overlapping [from, to), by start and target.
  virtual l10n::Result<std::vector<Incident>> IncidentsBetween(const base::Context& ctx,
                                                               const std::vector<TargetID>& targets,
                                                               base::Time from, base::Time to) = 0;
};

}  // namespace dravo::uptime
