#pragma once

// What a report, the insight view, a comparison or a failure list covers: a scope of monitors
// (a folder, one monitor or one of its stands, or every monitor of a host), optionally one stand
// environment, over a period in the report zone. They all resolve it here, so they agree on it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/uptime/history.h"
#include "domain/uptime/node.h"
#include "domain/uptime/report.h"
#include "domain/uptime/report_period.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/stands_book.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"
#include "platform/htmlreport/mask.h"
#include "platform/monitoringreport/csv_monitor.h"
#include "platform/monitoringreport/input.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::vault {
class Environments;
}  // namespace dravo::vault

namespace dravo::uptime {
class HistoryReads;
}  // namespace dravo::uptime

namespace dravo::app {

class AddressBook;
class MonitoringWorkspace;

inline const l10n::Error kUnknownReportScope =
    l10n::Error::Sentinel("core.monitoring-report.error.unknown-scope");
inline const l10n::Error kUnknownReportPeriod =
    l10n::Error::Sentinel("core.monitoring-report.error.unknown-period");
inline const l10n::Error kReportDates = l10n::Error::Sentinel("core.monitoring-report.error.dates");
inline const l10n::Error kReportPeriodTooLong =
    l10n::Error::Sentinel("core.monitoring-report.error.period-too-long");

// The longest period of any kind, in calendar dates: about a hundred years.
inline constexpr std::int64_t kLongestReportDays = 36'525;

using monitoringreport::kScopeFolder;
using monitoringreport::kScopeHost;
using monitoringreport::kScopeMonitor;

struct ReportScope {
  std::string kind{};         // "folder", "monitor" or "host"
  std::string id{};           // folder path (empty: all), monitor or target id, or host name
  std::string environment{};  // one stand's environment; empty for all
};

struct ReportPeriod {
  std::string kind{};  // "all", "day", "week", "month", "span" or "custom"
  std::string from{};  // "custom": first date, YYYY-MM-DD
  std::string to{};    // "custom": last date, inclusive
  base::Time start{};  // "span"
  base::Time end{};
};

// One selected target; `entry` points into the entries handed to the selection.
struct ReportItem {
  const vault::MonitorEntry* entry = nullptr;
  uptime::Target target{};
  std::string environment{};  // the stand's, else the monitor's own (may be empty)
};

// Stand names by environment: the environment's name, or its id when it has none or cannot be
// read. Each environment is read once.
class StandNamer {
 public:
  StandNamer(const base::Context& ctx, vault::Environments& environments);
  const std::string& Name(const std::string& environment);

 private:
  base::Context ctx_;
  vault::Environments& environments_;
  std::map<std::string, std::string> names_;
};

struct ReportSelection {
  std::vector<ReportItem> items{};
  monitoringreport::Scope heading{};  // what the scope turned out to be
};

// The targets of a scope, in monitor-name order (stable), then stand order. `language` empty:
// the current one.
l10n::Result<ReportSelection> SelectReportTargets(std::string_view language,
                                                  const ReportScope& scope, AddressBook& addresses,
                                                  const std::vector<uptime::Node>& tree,
                                                  const std::vector<vault::MonitorEntry>& entries,
                                                  uptime::StandsBook& stands, StandNamer& namer);

struct PeriodBounds {
  base::Time from{};  // inclusive
  base::Time to{};    // exclusive
};

// The bounds of a period asked at `now`, calendar days taken in `zone` (null: UTC); `first` is
// the first stored check, read for "all" only. A custom date the clock cannot hold is refused
// as dates; a period of more than kLongestReportDays dates as too long.
l10n::Result<PeriodBounds> ResolvePeriod(base::Time now, const date::time_zone* zone,
                                         base::Time first, const ReportPeriod& period);

// "{name}-monitoring-{from}-{to}" in the language; `to` names the day of the last second
// before the end, so a period ending at a midnight names the day before it.
std::string ReportFileBase(std::string_view language, std::string_view name, base::Time from,
                           base::Time to, const date::time_zone* zone);

// Rollups one read may hold, about 8 MiB: reads of many targets over a long span are split.
inline constexpr std::int64_t kRollupsAtOnce = 16'384;

// The query's rollups, its targets read a few at a time so that a read holds about
// kRollupsAtOnce of them when each target has up to `buckets` (at least 1) in the span; `each`
// sees them in the order of the targets, then by slot. Stops at the first error.
l10n::Result<void> EachRollup(const base::Context& ctx, uptime::HistoryReads& history,
                              const uptime::RollupQuery& query, std::int64_t buckets,
                              const std::function<void(const uptime::Rollup&)>& each);

struct ReportTarget {
  monitoringreport::Scope scope{};
  std::vector<vault::MonitorEntry> entries{};  // distinct monitors, in order of first appearance
  std::string file_name{};
  std::vector<uptime::ReportMonitor> monitors{};              // one per target
  std::map<std::string, monitoringreport::CSVMonitor> csv{};  // by target id
  std::vector<uptime::TargetID> ids{};                        // target order
  htmlreport::Mask mask{};
  uptime::ReportPeriod period{};
  base::Time generated{};
};

// What resolving a target needs beyond the workspace.
struct ReportClock {
  base::Time now{};
  const date::time_zone* zone = nullptr;  // the report zone; null: UTC
};

// Told of a folder whose stands could not be read.
using StandsWarning = uptime::StandsTrouble;

l10n::Result<ReportTarget> ReportTargetIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                          std::string_view language, const ReportScope& scope,
                                          const ReportPeriod& period, const ReportClock& clock,
                                          const StandsWarning& warn);

}  // namespace dravo::app
