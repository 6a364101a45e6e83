/*
 * Turns the cells of a report into the texts and CSS fragments of two grids: the status band with
 * a row per monitor, and the failure chart of a single monitor. Both use the same equal-width
 * column template and the same tick marks, so marks and cells line up as long as a monitor holds
 * one cell per cell of the period. Hourly cells are marked by calendar day, daily ones by week or
 * month. Nothing is kept between calls.
 */
#include <fmt/format.h>

#include <algorithm>

#include "platform/monitoringreport/sections.h"

namespace dravo::monitoringreport {
namespace {

constexpr std::int64_t kMonthTicksFrom = 120;  // days
// The first and the last mark are cut by the period's ends: narrower than this share of the band
// they have no room for a label at the report's width, and keep only their line. Marks between
// them span a whole day, week or month, which holds its label.
constexpr std::int64_t kLabelShare = 20;

// The lower bound of 0 in minmax keeps the columns equal whatever they contain. At least one
// column is written even for an empty period, because repeat(0, …) is invalid CSS and the browser
// would drop the declaration.
std::string Columns(std::int64_t n) {
  return fmt::format("grid-template-columns:repeat({},minmax(0,1fr))",
                     std::max<std::int64_t>(1, n));
}

// Other states give an empty class, which BandOf tests before it appends the day mark.
std::string_view StateClass(uptime::CellState state) {
  switch (state) {
    case uptime::CellState::kOK:
      return "o";
    case uptime::CellState::kWarn:
      return "w";
    case uptime::CellState::kDown:
      return "d";
    default:
      return "";
  }
}

// Whether hour cell n begins another calendar day than cell n − 1.
bool NewDay(const uptime::ReportPeriod& period, std::int64_t n) {
  // The test for n > 0 comes first, so no cell before the period is asked for.
  return n > 0 && period.DayIndex(period.CellStart(n)) != period.DayIndex(period.CellStart(n - 1));
}

// The calendar day is the one in the period's zone; sys_days merely carries the day number into
// year, month and day.
std::chrono::year_month_day CivilDate(const uptime::ReportPeriod& period, base::Time t) {
  return std::chrono::year_month_day(
      std::chrono::sys_days(std::chrono::days(uptime::CivilDay(period.zone, t))));
}

}  // namespace

// Finds the cells that open a mark, then makes the distance to the next mark the span. Cell 0
// opens a mark whatever its date, so the spans of a non-empty period add up to its cells: 10 days
// with a Monday at cell 3 give spans of 3 and 7.
std::vector<Tick> Ticks(const uptime::ReportPeriod& period, const Formatter& f) {
  const std::int64_t cells = period.Cells();
  const bool hourly = period.HourCells();
  const bool months = !hourly && period.Days() > kMonthTicksFrom;
  std::vector<std::int64_t> marks = {0};
  for (std::int64_t n = 1; n < cells; ++n) {
    bool mark = false;
    if (hourly) {
      mark = NewDay(period, n);
    } else {
      auto date = CivilDate(period, period.DayStart(n));
      mark = months ? date.day() == std::chrono::day(1)
                    : std::chrono::weekday(std::chrono::sys_days(date)) == std::chrono::Monday;
    }
    if (mark) marks.push_back(n);
  }
  // Rounded up: 168 hourly cells give 9, so a first day cut to 8 hours loses its label and one of
  // 9 hours keeps it.
  const std::int64_t room = (cells + kLabelShare - 1) / kLabelShare;
  std::vector<Tick> ticks;
  ticks.reserve(marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    std::int64_t next = i + 1 < marks.size() ? marks[i + 1] : cells;
    // An empty period would give the mark at 0 a span of 0, which CSS does not accept.
    const std::int64_t span = std::max<std::int64_t>(1, next - marks[i]);
    base::Time start = period.CellStart(marks[i]);
    std::string label;
    // A lone mark is both first and last, so it too has to pass the width test.
    const bool whole = i > 0 && i + 1 < marks.size();
    if (whole || span >= room) label = hourly ? f.Weekday(start) : f.Short(start);
    ticks.push_back({std::move(label), fmt::format("grid-column:span {}", span)});
  }
  return ticks;
}

BandView BandOf(const Formatter& f, const uptime::Report& report) {
  const uptime::ReportPeriod& period = report.period;
  const bool hourly = period.HourCells();
  BandView band;
  band.title = f.T(hourly ? "platform.monitoringreport.hours" : "platform.monitoringreport.days");
  band.columns = Columns(period.Cells());
  band.ticks = Ticks(period, f);
  band.unit = f.T(hourly ? "platform.monitoringreport.legend-hour"
                         : "platform.monitoringreport.legend-day");
  // Day boundaries are the same for every row: found once.
  std::vector<bool> new_day;
  // Fills the cache up to cell j on demand. Daily cells get no day mark, as each of them would
  // carry one.
  auto starts_day = [&](std::size_t j) {
    if (!hourly) return false;
    while (new_day.size() <= j)
      new_day.push_back(NewDay(period, static_cast<std::int64_t>(new_day.size())));
    return static_cast<bool>(new_day[j]);
  };
  std::size_t shown = std::min(report.monitors.size(), kBandRows);
  band.rows.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& monitor = report.monitors[i];
    BandRow row;
    row.name = monitor.monitor.name;
    row.cells.reserve(monitor.cells.size());
    for (std::size_t j = 0; j < monitor.cells.size(); ++j) {
      std::string cls(StateClass(monitor.cells[j].state));
      // A down cell that opens a day becomes "d s".
      if (starts_day(j)) cls = cls.empty() ? "s" : cls + " s";
      row.cells.push_back(std::move(cls));
    }
    band.rows.push_back(std::move(row));
  }
  if (report.monitors.size() > kBandRows) {
    // The offset stays within the list because more than kBandRows monitors exist here. The clean
    // wording needs every hidden monitor to be free of failures.
    bool clean = std::all_of(report.monitors.begin() + kBandRows, report.monitors.end(),
                             [](const auto& m) { return m.tally.Failures() == 0; });
    band.hidden = f.T(clean ? "platform.monitoringreport.band-hidden-clean"
                            : "platform.monitoringreport.band-hidden",
                      {{"count", report.monitors.size() - kBandRows}});
  }
  return band;
}

HourlyChart ChartOf(const Formatter& f, const uptime::Report& report,
                    const uptime::MonitorReport& monitor) {
  const uptime::ReportPeriod& period = report.period;
  const bool hourly = period.HourCells();
  std::int32_t peak = 0;
  for (const auto& cell : monitor.cells) peak = std::max(peak, cell.failures);

  HourlyChart chart;
  chart.title =
      f.T(hourly ? "platform.monitoringreport.chart-hours" : "platform.monitoringreport.chart-days",
          {{"monitor", monitor.monitor.name}});
  chart.height = f.T(hourly ? "platform.monitoringreport.legend-height-hour"
                            : "platform.monitoringreport.legend-height-day",
                     {{"count", peak}});
  chart.columns = Columns(static_cast<std::int64_t>(monitor.cells.size()));
  chart.ticks = Ticks(period, f);
  chart.bars.reserve(monitor.cells.size());
  for (const auto& cell : monitor.cells) {
    // Bars are relative to the monitor's own worst cell: 3 failures against a peak of 8 give
    // 37.5%. With a peak of 0 nothing is divided and the bars are flat.
    chart.bars.push_back(
        {cell.state == uptime::CellState::kDown ? "d" : "w",
         peak >= 1 && cell.failures > 0 ? HeightStyle(cell.failures, peak) : "height:0"});
  }
  const double span = std::chrono::duration<double>(period.Span()).count();
  int streak = 0;
  for (auto at : monitor.unstable) {
    if (at < 0 || static_cast<std::size_t>(at) >= report.unstable.size()) continue;
    const auto& window = report.unstable[static_cast<std::size_t>(at)];
    // Taken before the span check, so the legend has its streak even when no window can be placed.
    streak = std::max(streak, window.streak);
    if (span <= 0) continue;
    // Position and width are shares of the period: in 24 hours, a window opening after 6 hours and
    // lasting one gives left 25.000% and width 4.167%. The floor of 0.3% keeps very short windows
    // visible.
    double left = std::chrono::duration<double>(window.from - period.from).count() / span * 100;
    double width =
        std::max(std::chrono::duration<double>(window.to - window.from).count() / span * 100, 0.3);
    chart.windows.push_back(fmt::format("left:{:.3f}%;width:{:.3f}%", left, width));
  }
  chart.streak = f.T("platform.monitoringreport.legend-streak", {{"count", streak}});
  return chart;
}

}  // namespace dravo::monitoringreport
