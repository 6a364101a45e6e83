/*
 * Turns a finished uptime report into display strings for the monitor table and the latency chart.
 * MonitorsOf builds one row per monitor in report order, and each row takes its instability note
 * from Longest, which looks up positions in the report's shared list of windows. LatencyOf makes
 * two passes over the columns: the first finds the largest p95 to fix the scale, the second draws
 * each bar against it. Text, numbers and dates go through the Formatter, so the language is chosen
 * by the caller.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "platform/monitoringreport/sections.h"

namespace dravo::monitoringreport {
namespace {

constexpr std::string_view kDash = "\u2014";

// At least one column is asked for even when n is 0, because repeat(0, ...) is not valid CSS.
std::string Columns(std::size_t n) {
  return fmt::format("grid-template-columns:repeat({},minmax(0,1fr))", std::max<std::size_t>(1, n));
}

// A first check this long after the start of the period is worth a line of its own.
std::chrono::seconds LateAfter(std::int64_t interval_seconds) {
  // Intervals under 20 s count as 20 s, and the hour wins until the interval passes 30 minutes. A
  // 45-minute interval gives 90 minutes.
  return std::max<std::chrono::seconds>(
      std::chrono::hours(1),
      std::chrono::seconds(2 * std::max<std::int64_t>(interval_seconds, 20)));
}

MonitorRow RowOf(const Formatter& f, const uptime::Report& report, const uptime::MonitorReport& m) {
  MonitorRow row;
  row.name = m.monitor.name;
  row.request = RequestOf(f, m.monitor);
  row.unstable = std::string(kDash);
  row.shapes = std::string(kDash);
  // Without checks there is nothing to divide or rank, so the row returns early with its tone,
  // percentiles and counts left as MonitorRow sets them.
  row.has_data = m.tally.checks > 0;
  if (!row.has_data) {
    row.availability = f.T("platform.monitoringreport.no-data");
    row.sub = f.T(m.monitor.paused ? "platform.monitoringreport.paused-period"
                                   : "platform.monitoringreport.no-checks");
    return row;
  }
  row.availability = Availability(f, m.tally.Availability().value_or(0));
  row.tone = std::string(ToneOf(m.tally.Grade()));
  if (auto p = m.tally.Percentiles()) {
    row.p50 = Ms(f, p->first);
    row.p95 = Ms(f, p->second);
  } else {
    row.p50 = row.p95 = std::string(kDash);
  }
  row.failures = f.Count(m.tally.Failures());
  row.incidents = f.Count(m.incidents);
  // A zero first time means no first check is known. The comparison is strict: with a 45-minute
  // interval, a first check exactly 90 minutes in adds no line.
  if (!base::IsZero(m.first) &&
      m.first - report.period.from > LateAfter(m.monitor.interval_seconds)) {
    row.sub = f.T("platform.monitoringreport.first-check",
                  {{"date", f.Minute(m.first)}, {"count", m.tally.checks}});
  }
  if (const auto* window = Longest(m.unstable, report)) {
    row.unstable = f.T("platform.monitoringreport.badge-unstable");
    row.unstable_sub =
        f.Days(window->from, window->to) + ", " + Duration(f, window->to - window->from, false);
    // Counts the positions Longest would accept, so stray ones do not inflate the text. Positions
    // 0, 1, 2 and 7 in a list of three give 3 windows, shown as the longest and 2 more.
    auto windows = std::count_if(m.unstable.begin(), m.unstable.end(), [&](std::int64_t at) {
      return at >= 0 && static_cast<std::size_t>(at) < report.unstable.size();
    });
    if (windows >= 2) {
      row.unstable_sub.append(" ").append(
          f.T("platform.monitoringreport.and-more-windows", {{"count", windows - 1}}));
    }
  }
  // Order matters: one open shape turns the whole cell to a warning, with the count of all shapes.
  // The untracked text needs both no shapes and no models; a monitor with models but no shapes
  // keeps the dash.
  if (m.shapes_open > 0) {
    row.shapes = f.T("platform.monitoringreport.shapes-open", {{"count", m.shapes}});
    row.shapes_tone = "warn";
  } else if (m.shapes > 0) {
    row.shapes = f.T("platform.monitoringreport.shapes-accepted", {{"count", m.shapes}});
    row.shapes_tone = "muted";
  } else if (!m.models) {
    row.shapes = f.T("platform.monitoringreport.shapes-untracked");
    row.shapes_tone = "muted";
  }
  return row;
}

// The first of 250, 500 and 1000 ms that holds the value, else whole seconds.
double ScaleFor(double max) {
  for (double scale : {250.0, 500.0, 1000.0}) {
    if (max <= scale) return scale;
  }
  // 1200 gives 2000. A max of 0 has already returned 250, so the scale is never zero.
  return 1000 * std::ceil(max / 1000);
}

}  // namespace

std::string RequestLine(const uptime::ReportMonitor& monitor) {
  return std::string(base::TrimSpace(monitor.method + " " + monitor.url));
}

std::string RequestOf(const Formatter& f, const uptime::ReportMonitor& monitor) {
  if (monitor.chain) {
    return f.T("platform.monitoringreport.chain-row", {{"count", monitor.chain->steps.size()}});
  }
  return RequestLine(monitor);
}

std::vector<MonitorRow> MonitorsOf(const Formatter& f, const uptime::Report& report) {
  std::vector<MonitorRow> rows;
  rows.reserve(report.monitors.size());
  for (const auto& m : report.monitors) rows.push_back(RowOf(f, report, m));
  return rows;
}

// Returns a pointer into report.unstable, valid while that list is unchanged, or null when no
// position is in range. Of equally long windows the first listed wins.
const uptime::Instability* Longest(const std::vector<std::int64_t>& windows,
                                   const uptime::Report& report) {
  const uptime::Instability* best = nullptr;
  for (auto at : windows) {
    if (at < 0 || static_cast<std::size_t>(at) >= report.unstable.size()) continue;
    const auto& window = report.unstable[static_cast<std::size_t>(at)];
    if (best == nullptr || window.to - window.from > best->to - best->from) best = &window;
  }
  return best;
}

std::string HeightStyle(double value, double scale) {
  // Rounds to a tenth of a percent and caps at 100: 3 of 8 is 375 thousandths, so 37.5%.
  double h = scale > 0 ? std::min(std::round(value / scale * 1000) / 10, 100.0) : 0;
  return fmt::format("height:{:.1f}%", h);
}

LatencyView LatencyOf(const Formatter& f, const uptime::Report& report) {
  double max = 0;
  for (const auto& column : report.columns) {
    // Columns that are not ok must not stretch the scale, since they get no heights below.
    if (column.ok) max = std::max(max, column.p95);
  }
  const double scale = ScaleFor(max);
  const bool weeks = report.period.WeekColumns();
  LatencyView view;
  view.columns = Columns(report.columns.size());
  view.any = max > 0;
  view.axis = {Ms(f, scale), Ms(f, scale * 0.5), Ms(f, 0)};
  view.bars.reserve(report.columns.size());
  for (const auto& column : report.columns) {
    LatencyBar bar;
    // The end is exclusive, so a second is taken off to name the last day inside: a week ending at
    // midnight on 9 March reads up to the 8th.
    bar.label = weeks ? f.Days(column.start, column.end - std::chrono::seconds(1))
                      : f.Weekday(column.start);
    bar.ok = column.ok;
    if (column.ok) {
      bar.p50 = Ms(f, column.p50);
      bar.p95 = Ms(f, column.p95);
      bar.low = HeightStyle(column.p50, scale);
      bar.height = HeightStyle(column.p95, scale);
    }
    view.bars.push_back(std::move(bar));
  }
  return view;
}

}  // namespace dravo::monitoringreport
