#pragma once

// Reports read from the monitoring history: from every stored check, or for the insight view from
// stored aggregates alone.

#include <vector>

#include "base/context.h"
#include "domain/uptime/report.h"
#include "domain/uptime/report_builder.h"
#include "domain/uptime/report_period.h"
#include "domain/uptime/report_source.h"
#include "l10n/error.h"

namespace dravo::uptime {

inline constexpr int kReportReaders = 3;

// Reads the checks of each row's target, one monitor at a time on up to `readers` threads, and
// absorbs the parts in row order, so the report does not depend on the number of readers. The
// first error in row order wins; nothing is cancelled early.
l10n::Result<Report> BuildReport(const base::Context& ctx, ReportSource& source,
                                 const ReportPeriod& period, const std::vector<ReportMonitor>& rows,
                                 int readers = kReportReaders);

// The report from hour, day and server rollups, the stored model changes, windows and incidents:
// a fixed number of queries whatever the number of checks. `keys` are the targets to read; only
// the first `rows_with_cells` rows get their cells.
l10n::Result<Report> BuildInsight(const base::Context& ctx, ReportSource& source,
                                  const ReportPeriod& period,
                                  const std::vector<ReportMonitor>& rows,
                                  const std::vector<TargetID>& keys,
                                  std::size_t rows_with_cells = ReportBuilder::kEveryRow);

// The cells alone of BuildInsight's rows, as it draws them: the rollups that count their checks,
// the model changes and the incidents that mark them; no tallies, latency, servers or windows.
l10n::Result<Report> BuildInsightCells(const base::Context& ctx, ReportSource& source,
                                       const ReportPeriod& period,
                                       const std::vector<ReportMonitor>& rows,
                                       const std::vector<TargetID>& keys);

// Consecutive chunks of (n + 2) / 3 keys: at most three.
std::vector<std::vector<TargetID>> SplitMonitors(const std::vector<TargetID>& keys);

}  // namespace dravo::uptime
