#include "domain/uptime/report_period.h"

#include <date/tz.h>
#include <gtest/gtest.h>

namespace dravo::uptime {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;

const date::time_zone* Berlin() { return date::locate_zone("Europe/Berlin"); }

// The instant of a local time in the zone (UTC without one).
base::Time Local(const date::time_zone* zone, int y, unsigned m, unsigned d, int h = 0,
                 int mi = 0) {
  using namespace std::chrono;
  const auto day = date::local_days(date::year(y) / date::month(m) / date::day(d));
  const auto local = day + hours(h) + minutes(mi);
  const auto sys = zone == nullptr ? sys_seconds(local.time_since_epoch())
                                   : zone->to_sys(local, date::choose::earliest);
  return base::Time(duration_cast<nanoseconds>(sys.time_since_epoch()));
}

TEST(ReportPeriodTest, CutsCellsColumnsAndRollupSources) {
  const auto* berlin = Berlin();
  const base::Time jan1 = Local(nullptr, 2023, 1, 1);
  struct Case {
    std::string name;
    ReportPeriod period;
    bool hour_cells;
    std::int64_t cells;
    std::int64_t days;
    RollupStep source;
    std::int64_t columns;
  } cases[] = {
      // Clocks move forward in the night after the first day: 4 days 23 hours.
      {"spring in Berlin",
       {Local(berlin, 2024, 3, 30, 10), Local(berlin, 2024, 4, 4, 10), berlin},
       true,
       119,
       6,
       "hour",
       6},
      // 14 days of elapsed time over the change end an hour later on the clock, on a 15th date.
      {"14 days elapsed over the change",
       {Local(berlin, 2024, 3, 25), Local(berlin, 2024, 3, 25) + hours(14 * 24), berlin},
       true,
       336,
       15,
       "hour",
       15},
      // 15 calendar days lose an hour to the change and still exceed 14 days.
      {"15 dates over the change",
       {Local(berlin, 2024, 3, 25), Local(berlin, 2024, 4, 9), berlin},
       false,
       15,
       15,
       "hour",
       15},
      // 14 calendar days over the change are one hour short of 14 days.
      {"14 dates over the change",
       {Local(berlin, 2024, 3, 25), Local(berlin, 2024, 4, 8), berlin},
       true,
       335,
       14,
       "hour",
       14},
      {"exactly 14 days", {jan1, jan1 + hours(336)}, true, 336, 14, "hour", 14},
      {"14 days and 1 ns", {jan1, jan1 + hours(336) + nanoseconds(1)}, false, 15, 15, "hour", 15},
      {"exactly 31 days", {jan1, jan1 + hours(31 * 24)}, false, 31, 31, "hour", 31},
      {"31 days and 1 ns", {jan1, jan1 + hours(31 * 24) + nanoseconds(1)}, false, 32, 32, "day", 5},
      {"32 days", {jan1, jan1 + hours(32 * 24)}, false, 32, 32, "day", 5},
      {"January and February", {jan1, Local(nullptr, 2023, 3, 1)}, false, 59, 59, "day", 9},
      {"1 ns", {jan1, jan1 + nanoseconds(1)}, true, 1, 1, "hour", 1},
      {"23:00 to 01:00", {jan1 + hours(23), jan1 + hours(25)}, true, 2, 2, "hour", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.period.HourCells(), c.hour_cells);
    EXPECT_EQ(c.period.CellStep(), c.hour_cells ? "hour" : "day");
    EXPECT_EQ(c.period.Cells(), c.cells);
    EXPECT_EQ(c.period.Days(), c.days);
    EXPECT_EQ(c.period.RollupSource(), c.source);
    EXPECT_EQ(c.period.ColumnCount(), c.columns);
    EXPECT_EQ(c.period.WeekColumns(), c.days >= 32);
  }
}

TEST(ReportPeriodTest, DayCellsFollowLocalMidnightsAcrossClockChanges) {
  const auto* berlin = Berlin();
  const ReportPeriod period{Local(berlin, 2024, 3, 25), Local(berlin, 2024, 4, 9), berlin};
  ASSERT_FALSE(period.HourCells());
  // The 31st of March has 23 hours: its cell starts at 23:00 UTC, the next one at 22:00 UTC.
  EXPECT_EQ(period.CellStart(6), base::ParseTime("2024-03-30T23:00:00Z"));
  EXPECT_EQ(period.CellStart(7), base::ParseTime("2024-03-31T22:00:00Z"));
  EXPECT_EQ(period.Cell(*base::ParseTime("2024-03-31T21:59:59Z")), 6);
  EXPECT_EQ(period.Cell(*base::ParseTime("2024-03-31T22:00:00Z")), 7);
  EXPECT_EQ(period.DayStart(7), period.CellStart(7));
  // Normalised over the month's end.
  EXPECT_EQ(period.DayStart(10), Local(berlin, 2024, 4, 4));

  // Hour cells stay 60 minutes of elapsed time over the change.
  const ReportPeriod hours_period{Local(berlin, 2024, 3, 30, 10), Local(berlin, 2024, 4, 4, 10),
                                  berlin};
  EXPECT_EQ(hours_period.CellStart(17), *base::ParseTime("2024-03-31T02:00:00Z"));
  EXPECT_EQ(hours_period.Cell(Local(berlin, 2024, 3, 31, 4)), 17);
  EXPECT_EQ(hours_period.DayIndex(Local(berlin, 2024, 3, 31, 23, 59)), 1);
  EXPECT_EQ(hours_period.DayIndex(Local(berlin, 2024, 4, 1, 0, 1)), 2);
  EXPECT_EQ(hours_period.DayIndex(Local(berlin, 2024, 3, 29, 23)), -1);

  // Autumn: the 27th of October has 25 hours.
  const ReportPeriod autumn{Local(berlin, 2024, 10, 20), Local(berlin, 2024, 11, 10), berlin};
  EXPECT_EQ(autumn.CellStart(8) - autumn.CellStart(7), hours(25));
}

TEST(ReportPeriodTest, BoundsAndLateFirstCells) {
  const base::Time from = Local(nullptr, 2024, 5, 1, 13, 30);
  const ReportPeriod period{from, from + hours(20 * 24)};
  EXPECT_TRUE(period.Contains(period.from));
  EXPECT_FALSE(period.Contains(period.to));
  EXPECT_EQ(period.CellStart(0), from);
  EXPECT_EQ(period.CellStart(1), Local(nullptr, 2024, 5, 2));
  EXPECT_EQ(period.Cell(from - hours(14)), -1);

  const ReportPeriod hourly{from, from + hours(10)};
  // Truncated toward zero: less than an hour before the start is still cell 0.
  EXPECT_EQ(hourly.Cell(from - minutes(59)), 0);
  EXPECT_EQ(hourly.Cell(from + minutes(61)), 1);

  // Without a zone, the same as UTC.
  const ReportPeriod utc{from, from + hours(40 * 24), date::locate_zone("UTC")};
  for (std::int64_t n : {0, 5, 39}) {
    EXPECT_EQ(period.DayStart(n), ReportPeriod({from, from + hours(40 * 24)}).DayStart(n));
    EXPECT_EQ(utc.DayStart(n), ReportPeriod({from, from + hours(40 * 24)}).DayStart(n));
  }
  EXPECT_EQ(utc.Days(), ReportPeriod({from, from + hours(40 * 24)}).Days());
  // The fifth week column of 32 days covers the days numbered 28 to 31.
  const ReportPeriod weeks{Local(nullptr, 2024, 1, 1), Local(nullptr, 2024, 2, 2)};
  EXPECT_EQ(weeks.Column(Local(nullptr, 2024, 1, 29)), 4);
  EXPECT_EQ(weeks.Column(Local(nullptr, 2024, 1, 28, 23)), 3);
}

}  // namespace
}  // namespace dravo::uptime
