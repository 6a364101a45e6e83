/*
 * Turns monitoring reports into the structs the analytics panel receives, and the panel's scope
 * and period into the app's types. Figures start in one shared tally conversion, to which the
 * report-wide and per-monitor totals add incidents, downtime, instability and shapes. The insight
 * conversion builds on both and adds rows, columns, causes, servers and events, with cells for the
 * leading rows only. Comparisons subtract totals that are already converted, so they see the same
 * rounding as the page. The functions keep no state between calls.
 */
#include "api/monitoring/monitoring_insight_dto.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "api/common_dto.h"
#include "app/monitoring/insight/monitoring_insight.h"
#include "domain/uptime/cause.h"

namespace dravo::api {
namespace {

// Indexed by the numeric value of a cell's state, so the order here must follow that enum and each
// of its values needs an entry; operator[] does no range check.
constexpr std::array<std::string_view, 4> kCellStates = {"empty", "clean", "warn", "down"};

// counts and kCauses run in parallel: position i in one belongs to position i in the other. Causes
// with no failures are left out, and the map sorts the rest by name, not in kCauses order.
std::map<std::string, std::int64_t> CauseMap(const uptime::CauseCounts& counts) {
  std::map<std::string, std::int64_t> out;
  for (std::size_t i = 0; i < uptime::kCauses.size(); ++i) {
    if (counts.counts[i] > 0) out.emplace(uptime::kCauses[i], counts.counts[i]);
  }
  return out;
}

// Converts before dividing, as integer division would turn 1 of 4 into 0 instead of 0.25. An empty
// whole gives 0, so no NaN reaches the JSON.
double Ratio(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

}  // namespace

// duration_cast cuts toward zero and doesn't round: 1.9 ms gives 1.
std::int64_t WholeMilliseconds(uptime::Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

app::ReportScope FromReportScopeDTO(const ReportScopeDTO& dto) {
  return {.kind = dto.kind, .id = dto.id, .environment = dto.environment_id};
}

app::ReportPeriod FromReportPeriodDTO(const ReportPeriodDTO& dto) {
  // The texts are passed on unparsed, and the instants start and end keep their defaults.
  return {.kind = dto.kind, .from = dto.from, .to = dto.to, .start = {}, .end = {}};
}

// Leaves incidents, downtime, instability and shapes at zero for ToTotalsDTO and MonitorTotals to
// fill in.
InsightTotalsDTO TallyTotals(const uptime::Tally& tally) {
  InsightTotalsDTO out;
  out.checks = tally.checks;
  out.failures = tally.Failures();
  out.availability = tally.Availability();
  out.grade = std::string(tally.Grade());
  // Both percentiles come together or not at all; without them the two fields stay null, which
  // differs from a latency of 0.
  if (auto percentiles = tally.Percentiles()) {
    out.p50_ms = percentiles->first;
    out.p95_ms = percentiles->second;
  }
  out.causes = CauseMap(tally.causes);
  return out;
}

InsightTotalsDTO ToTotalsDTO(const uptime::Report& report) {
  InsightTotalsDTO out = TallyTotals(report.total);
  out.incidents = static_cast<int>(report.incident_count);
  out.downtime_ms = WholeMilliseconds(report.downtime);
  out.unstable = static_cast<int>(report.unstable.size());
  // Windows are summed at full resolution and cut to milliseconds once: two of 1.6 ms make 3,
  // where cutting each first would make 2. What counts is the time Within gives for the report's
  // period, not the window's own length.
  uptime::Duration inside{};
  for (const uptime::Instability& window : report.unstable) {
    inside += uptime::Within(window, report.period);
  }
  out.unstable_ms = WholeMilliseconds(inside);
  out.shapes = static_cast<int>(report.shapes.size());
  out.shapes_open = static_cast<int>(report.ShapesOpen());
  return out;
}

// The monitor's unstable list holds positions in report.unstable, not windows, so the monitor must
// come from this same report.
InsightTotalsDTO MonitorTotals(const uptime::MonitorReport& monitor, const uptime::Report& report) {
  InsightTotalsDTO out = TallyTotals(monitor.tally);
  out.incidents = static_cast<int>(monitor.incidents);
  out.downtime_ms = WholeMilliseconds(monitor.downtime);
  out.unstable = static_cast<int>(monitor.unstable.size());
  for (std::int64_t at : monitor.unstable) {
    // Positions outside the list add no time: with three windows, 0 to 2 are read while -1 and 3
    // are passed over. The sign is tested before the cast to an unsigned type.
    if (at < 0 || static_cast<std::size_t>(at) >= report.unstable.size()) continue;
    out.unstable_ms += WholeMilliseconds(uptime::Within(report.unstable[at], report.period));
  }
  out.shapes = static_cast<int>(monitor.shapes);
  out.shapes_open = static_cast<int>(monitor.shapes_open);
  return out;
}

// Gives one DTO per cell in the same order, so a cell's position still tells its place in the
// period.
std::vector<InsightCellDTO> ToCellDTOs(const std::vector<uptime::Cell>& cells) {
  std::vector<InsightCellDTO> out;
  out.reserve(cells.size());
  for (const uptime::Cell& cell : cells) {
    out.push_back({.state = std::string(kCellStates[static_cast<std::size_t>(cell.state)]),
                   .failures = cell.failures});
  }
  return out;
}

MonitoringInsightDTO ToInsightDTO(const app::Insight& insight) {
  const uptime::Report& report = insight.report;
  MonitoringInsightDTO out;
  out.name = insight.name;
  out.from = ZonedTimeText(report.period.from);
  out.to = ZonedTimeText(report.period.to);
  out.cell = report.period.HourCells() ? "hour" : "day";
  out.column = report.period.WeekColumns() ? "week" : "day";
  out.totals = ToTotalsDTO(report);
  out.monitors.reserve(report.monitors.size());
  // The limit depends on how many cells one strip has, and min keeps it within the rows there are.
  // With 10 monitors and room for 4 strips, strips is 4 and the last 6 rows go out with empty
  // cells.
  const std::size_t strips =
      std::min(report.monitors.size(), app::StripsPerAnswer(report.period.Cells()));
  out.strips = static_cast<std::int64_t>(strips);
  for (const uptime::MonitorReport& monitor : report.monitors) {
    const uptime::ReportMonitor& row = monitor.monitor;
    // A target without a monitor id falls back to the row's own id, so monitor_id is empty only if
    // both are.
    InsightMonitorDTO dto{.id = row.id.String(),
                          .monitor_id = row.target.monitor.String().empty()
                                            ? row.id.String()
                                            : row.target.monitor.String(),
                          .environment_id = row.target.environment,
                          .stand = row.stand,
                          .name = row.name,
                          .method = row.method,
                          .url = row.url,
                          .paused = row.paused,
                          .totals = MonitorTotals(monitor, report),
                          .cells = {}};
    // out.monitors.size() is still this row's index here because the push comes after; testing
    // after the push would cost the last strip its cells.
    if (out.monitors.size() < strips) dto.cells = ToCellDTOs(monitor.cells);
    out.monitors.push_back(std::move(dto));
  }
  for (const uptime::LatencyColumn& column : report.columns) {
    InsightColumnDTO dto{.start = ZonedTimeText(column.start),
                         .end = ZonedTimeText(column.end),
                         .p50_ms = {},
                         .p95_ms = {}};
    // A column that isn't ok keeps null percentiles but is still sent, so the time axis has no
    // missing steps.
    if (column.ok) {
      dto.p50_ms = column.p50;
      dto.p95_ms = column.p95;
    }
    out.columns.push_back(std::move(dto));
  }
  // The denominator of every share below, for causes and servers alike.
  const std::int64_t failures = report.total.Failures();
  for (const uptime::CauseTally& cause : report.causes) {
    out.causes.push_back({.cause = cause.cause,
                          .failures = cause.failures,
                          .share = Ratio(cause.failures, failures),
                          .monitors = static_cast<int>(cause.monitors),
                          .server = cause.server,
                          .server_failures = cause.server_failures});
  }
  // share and rate divide the same failures by different wholes. A server with 5 failures in 20
  // checks, in a report with 10 failures, has share 0.5 and rate 0.25.
  for (const uptime::ServerTally& server : report.servers) {
    out.servers.push_back({.server = server.server,
                           .checks = server.checks,
                           .failures = server.failures,
                           .share = Ratio(server.failures, failures),
                           .rate = Ratio(server.failures, server.checks),
                           .causes = CauseMap(server.causes)});
  }
  for (const uptime::Instability& window : report.unstable) {
    out.unstable.push_back(ToUnstableDTO(window));
  }
  for (const uptime::ShapeEvent& shape : report.shapes) {
    out.shapes.push_back({.monitor_id = shape.monitor_id.String(),
                          .at = ZonedTimeText(shape.at),
                          .fields = shape.total,
                          .accepted_at = ZonedTimeText(shape.accepted_at)});
  }
  return out;
}

InsightSideDTO ToInsightSideDTO(const uptime::Report& report) {
  return {.from = ZonedTimeText(report.period.from),
          .to = ZonedTimeText(report.period.to),
          .totals = ToTotalsDTO(report)};
}

// Positive means the current period has more. The optional figures need both sides: a p95 of 180
// against 200 gives -20, but against null stays null. Plain counts exist on both sides and are
// subtracted directly.
InsightDifferenceDTO Difference(const InsightTotalsDTO& current, const InsightTotalsDTO& previous) {
  InsightDifferenceDTO out;
  if (current.availability && previous.availability) {
    out.availability = *current.availability - *previous.availability;
  }
  if (current.p95_ms && previous.p95_ms) out.p95_ms = *current.p95_ms - *previous.p95_ms;
  out.failures = current.failures - previous.failures;
  out.incidents = current.incidents - previous.incidents;
  out.unstable = current.unstable - previous.unstable;
  out.unstable_ms = current.unstable_ms - previous.unstable_ms;
  out.shapes = current.shapes - previous.shapes;
  return out;
}

}  // namespace dravo::api
