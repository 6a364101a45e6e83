#pragma once

// What a report would hold before it is written: its scope's name, the suggested file name, the
// period, the number of monitors and targets, and the size of the CSV of checks, estimated from
// the hour or day rollups instead of the checks themselves.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/insight/report_target.h"
#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::app {

class MonitoringWorkspace;

// The estimate's bytes per row beyond the target's name, method and URL.
inline constexpr std::int64_t kCSVRowBytes = 96;
// From this many calendar days on, the estimate reads day rollups: one row per target and day.
inline constexpr std::int64_t kDayRollupsFromDays = 32;

struct ReportPlan {
  std::string name{};
  std::string file_base{};
  base::Time from{};
  base::Time to{};
  int monitors = 0;
  int targets = 0;
  std::vector<std::string> stands{};
  std::int64_t checks = 0;  // rows of the CSV
  std::int64_t bytes = 0;
};

struct CSVEstimate {
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
};

// From hour rollups, or day rollups from kDayRollupsFromDays calendar days on; the first bucket may
// reach back before the period's start.
l10n::Result<CSVEstimate> PlanChecks(const base::Context& ctx, MonitoringWorkspace& workspace,
                                     const ReportTarget& target);

// `language` is already matched, or empty for the interface's.
l10n::Result<ReportPlan> PlanReportIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                      std::string_view language, const ReportScope& scope,
                                      const ReportPeriod& period, const ReportClock& clock,
                                      const StandsWarning& warn);

}  // namespace dravo::app
