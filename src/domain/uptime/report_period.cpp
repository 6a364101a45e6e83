/*
 * Converts instants to day numbers and back, and cuts a period into cells and columns on top of
 * these two conversions. Day cells and latency columns follow the dates of the zone, while hour
 * cells count elapsed time from the period's start, so a clock change moves only the former.
 */
#include "domain/uptime/report_period.h"

#include <date/tz.h>

namespace dravo::uptime {
std::int64_t CivilDay(const date::time_zone* zone, base::Time t) {
  using namespace std::chrono;
  const auto at = time_point_cast<nanoseconds>(sys_time<nanoseconds>(t.time_since_epoch()));
  if (zone == nullptr) return floor<days>(at).time_since_epoch().count();
  return floor<days>(zone->to_local(at)).time_since_epoch().count();
}

base::Time LocalMidnight(const date::time_zone* zone, std::int64_t day) {
  using namespace std::chrono;
  const days count(day);
  if (zone == nullptr) return base::Time(duration_cast<nanoseconds>(count));
  const auto instant = zone->to_sys(date::local_days(count), date::choose::earliest);
  return base::Time(duration_cast<nanoseconds>(instant.time_since_epoch()));
}

RollupStep ReportPeriod::CellStep() const {
  return std::string(HourCells() ? kStepHour : kStepDay);
}

RollupStep ReportPeriod::RollupSource() const {
  return std::string(Span() > kHourRollupsSpan ? kStepDay : kStepHour);
}

std::int64_t ReportPeriod::DayIndex(base::Time t) const {
  return CivilDay(zone, t) - CivilDay(zone, from);
}

// The end is exclusive: one ending exactly at midnight must not count the date that begins there,
// hence the step back by 1 ns.
std::int64_t ReportPeriod::Days() const { return DayIndex(to - std::chrono::nanoseconds(1)) + 1; }

base::Time ReportPeriod::DayStart(std::int64_t n) const {
  return LocalMidnight(zone, CivilDay(zone, from) + n);
}

std::int64_t ReportPeriod::Cells() const {
  if (!HourCells()) return Days();
  const auto hour = std::chrono::hours(1);
  // Rounds up, so a started hour gets its own cell: 90 minutes give 2.
  return (Span() + hour - std::chrono::nanoseconds(1)) / hour;
}

std::int64_t ReportPeriod::Cell(base::Time t) const {
  if (!HourCells()) return DayIndex(t);
  return (t - from) / std::chrono::hours(1);
}

base::Time ReportPeriod::CellStart(std::int64_t n) const {
  if (HourCells()) return from + std::chrono::hours(n);
  const base::Time start = DayStart(n);
  return start < from ? from : start;
}

std::int64_t ReportPeriod::ColumnCount() const {
  const std::int64_t days = Days();
  // Rounds up to whole weeks: 32 days give 38 / 7 = 5 columns, the last covering 4 days.
  return days < kWeekColumnsDays ? days : (days + 6) / 7;
}

std::int64_t ReportPeriod::Column(base::Time t) const {
  const std::int64_t index = DayIndex(t);
  return WeekColumns() ? index / 7 : index;
}

}  // namespace dravo::uptime
