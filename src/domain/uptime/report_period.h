#pragma once

// The span of time a report or the insight view covers, read in the user's time zone. All
// calendar arithmetic of reports goes through it: hour or day cells, day or week latency columns,
// the rollup step that feeds them. Renderers label cells and columns with the same methods.

#include <cstdint>

#include "base/time.h"
#include "domain/uptime/rollup.h"

namespace date {
class time_zone;
}  // namespace date

namespace dravo::uptime {

// Up to 14 days a period is cut into hour cells, beyond into calendar days.
inline constexpr std::chrono::hours kHourCellsSpan{14 * 24};
// Beyond 31 days a period is fed from day rollups.
inline constexpr std::chrono::hours kHourRollupsSpan{31 * 24};
// From 32 calendar dates on, latency columns are weeks.
inline constexpr std::int64_t kWeekColumnsDays = 32;

// The calendar date of `t` in the zone (null: UTC) as whole days since 1970-01-01.
std::int64_t CivilDay(const date::time_zone* zone, base::Time t);
// The first instant of that calendar date in the zone: its midnight, or the instant the zone
// jumps to when it skips that midnight.
base::Time LocalMidnight(const date::time_zone* zone, std::int64_t day);

struct ReportPeriod {
  base::Time from{};                      // inclusive
  base::Time to{};                        // exclusive, after `from`
  const date::time_zone* zone = nullptr;  // null: UTC

  base::Time::duration Span() const { return to - from; }
  bool Contains(base::Time t) const { return from <= t && t < to; }
  bool HourCells() const { return Span() <= kHourCellsSpan; }
  RollupStep CellStep() const;
  RollupStep RollupSource() const;
  // Calendar dates between the date of `from` and that of `t` in the zone.
  std::int64_t DayIndex(base::Time t) const;
  // Calendar dates the period touches.
  std::int64_t Days() const;
  // Local midnight of the date n days after that of `from`; a midnight the zone skips gives the
  // first instant of that date.
  base::Time DayStart(std::int64_t n) const;
  std::int64_t Cells() const;
  // May lie outside [0, Cells()) for instants outside the period.
  std::int64_t Cell(base::Time t) const;
  base::Time CellStart(std::int64_t n) const;
  bool WeekColumns() const { return Days() >= kWeekColumnsDays; }
  // Latency columns: one per date, or per 7 dates with week columns.
  std::int64_t ColumnCount() const;
  std::int64_t Column(base::Time t) const;
  // Dates a latency column covers: 1 or 7.
  std::int64_t ColumnDays() const { return WeekColumns() ? 7 : 1; }
};

}  // namespace dravo::uptime
