#include <date/tz.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring_test_support.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::sqlite {
namespace {

using testing::kBackground;
using testing::NewBeat;

// 2024-03-06 00:00 UTC; the week holds New York's and Havana's changes to summer time (Havana's
// at midnight, so 10 March has no 00:00 there).
constexpr std::int64_t kWeekStart = 1'709'683'200'000;
constexpr std::int64_t kWeek = 7 * 86'400'000;

// Sums the hour rows by the calendar day of each hour's start in the zone, and gives that day's
// first instant, as "start checks down" lines.
constexpr std::string_view kReference = R"(import sqlite3, sys
from collections import defaultdict
from datetime import datetime, timezone, timedelta
from zoneinfo import ZoneInfo
db, zone, start, end = sys.argv[1], ZoneInfo(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
sums = defaultdict(lambda: [0, 0])
rows = sqlite3.connect(db).execute(
    "SELECT hour, checks, down FROM monitor_hours WHERE hour >= ? AND hour < ?", (start, end))
for hour, checks, down in rows:
    day = datetime.fromtimestamp(hour / 1000, timezone.utc).astimezone(zone).date()
    sums[day][0] += checks
    sums[day][1] += down
for day in sorted(sums):
    # fold 0 puts a skipped midnight at the instant the clocks jumped.
    first = datetime(day.year, day.month, day.day, tzinfo=zone)
    print(int(first.timestamp() * 1000), *sums[day])
)";

class MonitoringAggregateTest : public testing::MonitoringFixture {
 protected:
  void SaveWeek() {
    std::mt19937 random(11);
    for (std::int64_t at = kWeekStart - 3'600'000; at < kWeekStart + kWeek + 3'600'000;
         at += 7 * 60'000 + static_cast<std::int64_t>(random() % 60'000)) {
      for (std::string_view target : {"api", "web"}) {
        Save(NewBeat(target, at, random() % 5 == 0 ? uptime::kStatusDown : uptime::kStatusUp));
      }
    }
  }
  std::string Reference(std::string_view zone) {
    const auto script = dir_.path() / "reference.py";
    std::ofstream(script) << kReference;
    auto ran = dravo::testing::Shell(
        fmt::format("python3 {} {} {} {} {}", dravo::testing::Quoted(script.string()),
                    dravo::testing::Quoted(store_.path()), zone, kWeekStart, kWeekStart + kWeek));
    EXPECT_EQ(ran.status, 0) << ran.output;
    return ran.output;
  }
  dravo::testing::TempDir dir_;
};

TEST_F(MonitoringAggregateTest, DayBucketsFollowTheCalendarOfTheZone) {
  SaveWeek();
  for (std::string_view zone :
       {"Europe/Moscow", "America/New_York", "Asia/Kathmandu", "America/Havana", "UTC"}) {
    SCOPED_TRACE(zone);
    uptime::AggregateQuery query;
    query.from = base::FromUnixMillis(kWeekStart);
    query.to = base::FromUnixMillis(kWeekStart + kWeek);
    query.bucket = "day";
    query.zone = date::locate_zone(zone);
    auto days = repo_.Aggregate(kBackground, query);
    ASSERT_TRUE(days) << days.error().Message();
    std::sort(days->begin(), days->end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    std::string got;
    for (const auto& d : *days) {
      got += fmt::format("{} {} {}\n", base::UnixMillis(d.start), d.checks, d.down);
      EXPECT_EQ(d.monitor_id.String(), "");
      EXPECT_GT(d.latency.Count(), 0);
    }
    EXPECT_EQ(got, Reference(zone));
  }
}

TEST_F(MonitoringAggregateTest, BucketsByHourByMonitorOverThePeriodAndLean) {
  Save(NewBeat("api", kWeekStart + 60'000, uptime::kStatusUp, 100'000));
  Save(NewBeat("api", kWeekStart + 3'660'000, uptime::kStatusDown, 300'000));
  auto web = NewBeat("web", kWeekStart + 86'400'000, uptime::kStatusUp);
  web.remarks = uptime::kRemarkSlow;
  Save(web);
  uptime::AggregateQuery query;
  query.from = base::FromUnixMillis(kWeekStart + 1);
  query.bucket = "hour";
  auto hours = repo_.Aggregate(kBackground, query);
  ASSERT_TRUE(hours) << hours.error().Message();
  EXPECT_EQ(hours->size(), 3u) << "the hour holding `from` counts";

  query.bucket = "week";
  query.by_monitor = true;
  query.zone = date::locate_zone("Asia/Kathmandu");
  auto whole = repo_.Aggregate(kBackground, query);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 2u);
  std::map<std::string, uptime::Rollup> by;
  for (const auto& r : *whole) by[r.monitor_id.String()] = r;
  EXPECT_EQ(by["api"].start, query.from);
  EXPECT_EQ(by["api"].checks, 2);
  EXPECT_EQ(by["api"].down, 1);
  EXPECT_DOUBLE_EQ(by["api"].total_ms_max, 300.0);
  EXPECT_DOUBLE_EQ(by["api"].total_ms_sum, 400.0);

  // Day rows bucket by UTC day and start at midnight in the zone on that date.
  query.source = "day";
  query.bucket = "day";
  query.by_monitor = false;
  query.lean = true;
  auto days = repo_.Aggregate(kBackground, query);
  ASSERT_TRUE(days);
  ASSERT_EQ(days->size(), 2u);
  std::sort(days->begin(), days->end(),
            [](const auto& a, const auto& b) { return a.start < b.start; });
  EXPECT_EQ(base::UnixMillis((*days)[0].start), kWeekStart - (5 * 60 + 45) * 60'000);
  EXPECT_EQ((*days)[1].slow, 1);
  EXPECT_EQ((*days)[0].total_ms_sum, 0) << "lean rows leave the sums out";
  EXPECT_EQ((*days)[0].latency.Count(), 0);
  EXPECT_EQ((*days)[0].causes.Total(), 0);
}

TEST_F(MonitoringAggregateTest, ManyOffsetPeriodsKeepTheLastOneFromThe64th) {
  // From March 2004 New York's 64th period of constant offset is the summer of 2035; a check at
  // 04:30 UTC on 1 January 2037 (23:30 the day before in winter) takes that summer's offset.
  // (The system's zone files list transitions up to 2037 only.)
  const auto new_year = base::Time(date::sys_days(date::year(2037) / 1 / 1).time_since_epoch());
  Save(NewBeat("api", base::UnixMillis(new_year) + 4 * 3'600'000 + 1'800'000, uptime::kStatusUp));
  uptime::AggregateQuery query;
  query.from = base::Time(date::sys_days(date::year(2004) / 3 / 1).time_since_epoch());
  query.bucket = "day";
  query.zone = date::locate_zone("America/New_York");
  auto days = repo_.Aggregate(kBackground, query);
  ASSERT_TRUE(days) << days.error().Message();
  ASSERT_EQ(days->size(), 1u);
  EXPECT_EQ((*days)[0].start, new_year + std::chrono::hours(5));
}

TEST_F(MonitoringAggregateTest, WithoutAStartThePeriodsBeginAtTheFirstStoredHour) {
  // 04:30 UTC on 1 January 2024 is 23:30 the day before in New York; periods counted from year
  // 1 run out in the 1940s, in a summer, and would put it on 1 January.
  const auto new_year = base::Time(date::sys_days(date::year(2024) / 1 / 1).time_since_epoch());
  Save(NewBeat("api", base::UnixMillis(new_year) + 4 * 3'600'000 + 1'800'000, uptime::kStatusUp));
  uptime::AggregateQuery query;
  query.bucket = "day";
  query.zone = date::locate_zone("America/New_York");
  auto days = repo_.Aggregate(kBackground, query);
  ASSERT_TRUE(days) << days.error().Message();
  ASSERT_EQ(days->size(), 1u);
  EXPECT_EQ((*days)[0].start, new_year - std::chrono::hours(24 - 5));
}

TEST_F(MonitoringAggregateTest, ServerRollupsCountPendingChecksAndLeaveOutPaused) {
  auto beat = [&](std::string_view target, std::string_view status, std::string_view server) {
    auto b = NewBeat(target, kWeekStart, status);
    b.server = std::string(server);
    if (status == uptime::kStatusPending) b.cause = std::string(uptime::kCauseDenied);
    Save(b);
  };
  beat("api", uptime::kStatusUp, "10.0.0.1:443");
  beat("api", uptime::kStatusPending, "10.0.0.1:443");
  beat("api", uptime::kStatusDown, "");
  beat("api", uptime::kStatusPaused, "10.0.0.1:443");
  uptime::RollupQuery query;
  query.from = base::FromUnixMillis(kWeekStart + 1);
  query.step = "day";
  auto rows = repo_.ServerRollups(kBackground, query);
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 2u);
  std::map<std::string, uptime::ServerRollup> by;
  for (const auto& r : *rows) by[r.server] = r;
  EXPECT_EQ(by["10.0.0.1:443"].checks, 2);
  EXPECT_EQ(by["10.0.0.1:443"].causes.Of(uptime::kCauseDenied), 1);
  EXPECT_EQ(by[""].causes.Of(uptime::kCauseServerError), 1);
  EXPECT_EQ(by[""].monitor_id.String(), "api");
  query.monitors = {uptime::TargetID("nobody")};
  auto none = repo_.ServerRollups(kBackground, query);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  query.monitors = {};
  query.to = base::FromUnixMillis(kWeekStart);
  query.step = "hour";
  auto before = repo_.ServerRollups(kBackground, query);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->empty());
}

}  // namespace
}  // namespace dravo::sqlite
