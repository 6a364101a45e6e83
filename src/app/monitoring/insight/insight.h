#pragma once

// The monitoring page's questions about a scope's history: what happened over a period
// (insight, from stored aggregates), how it compares with another period, and which checks
// failed (a filtered page, newest first). Each call reads the catalogue and history afresh.

#include <cstdint>
#include <string>
#include <vector>

#include "app/monitoring/insight/report_target.h"
#include "base/context.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/report.h"
#include "l10n/error.h"

namespace dravo::app {

class MonitoringWorkspace;

inline const l10n::Error kUnknownCause =
    l10n::Error::Sentinel("core.monitoring.error.unknown-cause");

// The comparison's previous period that ends where the current one starts, as long as it.
inline constexpr std::string_view kPreviousPeriod = "previous";

// The most ribbon cells one answer carries, about 0.6 MiB: the strips of a first screen and
// more for the common periods (over a hundred rows of a week's hours), while an answer the page
// parses on every live refresh stays small; the rows scrolled to later come by StripsOf.
inline constexpr std::int64_t kInsightCellBudget = 20'000;

// How many strips of `cells` cells fit in one answer; at least one.
std::size_t StripsPerAnswer(std::int64_t cells);

struct InsightStrip {
  uptime::TargetID id;
  std::vector<uptime::Cell> cells;  // empty for a target outside the scope
};

struct Insight {
  ReportScope scope;  // as asked
  std::string name;
  uptime::Report report;
};

struct Comparison {
  Insight current;
  Insight previous;
};

// Resolves targets as reports do, so insight and reports agree on what a scope covers.
struct ScopeReading {
  MonitoringWorkspace& workspace;
  ReportClock clock;
  StandsWarning warn;
};

l10n::Result<Insight> InsightOf(const base::Context& ctx, const ScopeReading& reading,
                                const ReportScope& scope, const ReportPeriod& period);
// The strips of the leading `ids` that fit in one answer, in their order, over the period as an
// insight of the scope cut them; the page asks again for the rest.
l10n::Result<std::vector<InsightStrip>> StripsOf(const base::Context& ctx,
                                                 const ScopeReading& reading,
                                                 const ReportScope& scope,
                                                 const ReportPeriod& period,
                                                 const std::vector<uptime::TargetID>& ids);
// The previous side counts the targets of the current one.
l10n::Result<Comparison> CompareOf(const base::Context& ctx, const ScopeReading& reading,
                                   const ReportScope& scope, const ReportPeriod& current,
                                   const ReportPeriod& previous);
// The target ids of the scope; a monitor that is no longer in the files stands for itself, so
// its stored history stays listable.
l10n::Result<std::vector<uptime::TargetID>> ScopeMonitors(const base::Context& ctx,
                                                          const ScopeReading& reading,
                                                          const ReportScope& scope);
// Failed checks of the scope matching the filter, newest first, older than `before` when it is
// above 0, at most `limit`.
l10n::Result<std::vector<uptime::Beat>> FailuresOf(const base::Context& ctx,
                                                   const ScopeReading& reading,
                                                   const ReportScope& scope,
                                                   const uptime::BeatFilter& filter,
                                                   std::int64_t before, int limit);

}  // namespace dravo::app
