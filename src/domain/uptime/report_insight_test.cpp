/*
 * Checks how monitor keys are split into chunks and how BuildInsight turns rollups, server rollups
 * and instability windows into a report. The helpers make rows, their keys and rollups with chosen
 * counts; the tests load them into a testing::MemorySource, build over a period that starts at
 * kFrom, and read either the report or the queries the source recorded. Because kFrom is a
 * midnight, whole hours or days added to it line up with cell and column indexes. No source is
 * shared between tests, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "domain/uptime/report_build.h"
#include "domain/uptime/report_test_support.h"

namespace dravo::uptime {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

const base::Time kFrom = base::FromUnixMillis(1'709'596'800'000);  // a UTC midnight

std::vector<ReportMonitor> Rows(std::initializer_list<std::string_view> ids) {
  std::vector<ReportMonitor> rows;
  for (auto id : ids) {
    ReportMonitor row;
    row.id = TargetID(id);
    row.name = std::string(id);
    rows.push_back(row);
  }
  return rows;
}

std::vector<TargetID> Keys(const std::vector<ReportMonitor>& rows) {
  std::vector<TargetID> keys;
  for (const auto& row : rows) keys.push_back(row.id);
  return keys;
}

// Pending results stay out of `checks` but join the down ones in the first cause count: up 10,
// down 0 and pending 2 give 10 checks and a count of 2. Each up check adds one latency sample, so
// a rollup with `up` above 0 is enough to make its column ok.
Rollup Aggregate(std::string_view id, base::Time start, std::int64_t up, std::int64_t down,
                 std::int64_t pending = 0) {
  Rollup rollup;
  rollup.monitor_id = TargetID(id);
  rollup.start = start;
  rollup.up = up;
  rollup.down = down;
  rollup.pending = pending;
  rollup.checks = up + down;
  rollup.causes.counts[0] = down + pending;
  for (std::int64_t i = 0; i < up; ++i) rollup.latency.Observe(40);
  return rollup;
}

// The expected sizes are the key count divided by three, rounded up, with the remainder last: 7
// keys give 3, 3, 1, while 4 give only two chunks of 2. Joining the chunks again shows that no key
// is lost, repeated or moved.
TEST(ReportInsightTest, SplitsKeysIntoAtMostThreeChunks) {
  struct Case {
    std::size_t keys;
    std::vector<std::size_t> sizes;
  } cases[] = {{1, {1}}, {2, {1, 1}}, {4, {2, 2}}, {5, {2, 2, 1}}, {7, {3, 3, 1}}, {9, {3, 3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::vector<TargetID> keys;
    for (std::size_t i = 0; i < c.keys; ++i) keys.emplace_back("m" + std::to_string(i));
    std::vector<std::size_t> sizes;
    std::vector<TargetID> joined;
    for (const auto& chunk : SplitMonitors(keys)) {
      sizes.push_back(chunk.size());
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(joined, keys);
  }
}

// Rows are passed but no keys, so the report must still list both monitors, each with 24 hour
// cells in state kNone.
TEST(ReportInsightTest, WithoutKeysTheStoreIsNotRead) {
  testing::MemorySource source;
  const ReportPeriod period{kFrom, kFrom + hours(24)};
  auto report = BuildInsight(base::Context(), source, period, Rows({"a", "b"}), {});
  ASSERT_TRUE(report);
  EXPECT_EQ(source.Calls(), 0);
  ASSERT_EQ(report->monitors.size(), 2u);
  for (const auto& monitor : report->monitors) {
    ASSERT_EQ(monitor.cells.size(), 24u);
    for (const Cell& cell : monitor.cells) EXPECT_EQ(cell.state, CellState::kNone);
  }
}

// The spans fall on either side of two changes: between 10 and 20 days the separate hour query
// goes away, and between 20 and 40 days the source step turns from hour to day.
TEST(ReportInsightTest, QueriesFollowThePeriodsSpan) {
  struct Case {
    int days;
    bool hour_query;
    RollupStep source;
  } cases[] = {{10, true, "hour"}, {20, false, "hour"}, {40, false, "day"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    testing::MemorySource source;
    const auto rows = Rows({"a", "b", "c", "d"});
    const ReportPeriod period{kFrom, kFrom + hours(24 * c.days)};
    ASSERT_TRUE(BuildInsight(base::Context(), source, period, rows, Keys(rows)));
    const auto queries = source.Aggregates();
    // At 10 days each chunk is queried twice, once in hour buckets for the cells and once for the
    // rest, hence four.
    ASSERT_EQ(queries.size(), c.hour_query ? 4u : 2u);  // two chunks of two keys
    for (const AggregateQuery& q : queries) {
      EXPECT_EQ(q.monitors.size(), 2u);
      EXPECT_TRUE(q.by_monitor);
      EXPECT_EQ(q.from, period.from);
      EXPECT_EQ(q.to, period.to);
      if (q.bucket == kStepHour) {
        EXPECT_TRUE(q.lean);
        EXPECT_EQ(q.source, "hour");
      } else {
        EXPECT_FALSE(q.lean);
        EXPECT_EQ(q.source, c.source);
      }
    }
    for (const RollupQuery& q : source.ServerQueries()) EXPECT_EQ(q.step, c.source);
  }
}

TEST(ReportInsightTest, FeedsTalliesColumnsAndCellsFromRollups) {
  const auto rows = Rows({"a", "b"});
  testing::MemorySource source;
  // Monitor zz isn't among the rows, so its 10 checks must not show up anywhere in the report.
  source.days = {Aggregate("a", kFrom, 90, 10), Aggregate("a", kFrom + hours(24), 100, 0),
                 Aggregate("zz", kFrom, 5, 5)};
  source.hours = {Aggregate("a", kFrom + hours(3), 10, 0, 2)};
  ServerRollup named{TargetID("a"), "s1", 60, {}};
  named.causes.counts[0] = 10;
  ServerRollup stranger{TargetID("zz"), "s9", 10, {}};
  stranger.causes.counts[0] = 5;
  source.servers = {named, stranger};
  Instability at_start, at_end;
  at_start.monitor_id = at_end.monitor_id = TargetID("a");
  at_start.from = kFrom - hours(2);
  at_start.to = kFrom;  // ended exactly at the start: kept
  at_end.from = kFrom + hours(24 * 10);
  at_end.to = at_end.from + hours(1);  // began exactly at the end: left out
  source.windows = {at_start, at_end};

  const ReportPeriod ten_days{kFrom, kFrom + hours(24 * 10)};
  auto report = BuildInsight(base::Context(), source, ten_days, rows, Keys(rows));
  ASSERT_TRUE(report) << report.error().Message();
  const MonitorReport* a = report->Monitor(TargetID("a"));
  // 90 + 10 on the first day and 100 on the second. The 10 checks of the hour rollup are left out,
  // or this would be 210.
  EXPECT_EQ(a->tally.checks, 200);
  EXPECT_EQ(a->tally.down, 10);
  EXPECT_TRUE(base::IsZero(a->first));
  // Hour cells come from hour rollups only.
  EXPECT_EQ(a->cells[0].state, CellState::kNone);
  // The hour rollup starts three hours in and has no down checks; its 2 pending ones alone make
  // the cell a warning.
  EXPECT_EQ(a->cells[3], (Cell{CellState::kWarn, 2}));
  // Columns are one day wide here, and only the first two days have rollups.
  EXPECT_TRUE(report->columns[0].ok);
  EXPECT_TRUE(report->columns[1].ok);
  EXPECT_FALSE(report->columns[2].ok);
  // A server rollup of a monitor outside the rows changes nothing.
  ASSERT_EQ(report->servers.size(), 1u);
  EXPECT_EQ(report->servers[0].server, "s1");
  EXPECT_EQ(report->servers[0].failures, 10);
  ASSERT_EQ(report->causes.size(), 1u);
  EXPECT_EQ(report->causes[0].server, "s1");
  // The inputs set cause counts but no codes.
  EXPECT_TRUE(report->causes[0].codes.empty());
  ASSERT_EQ(report->unstable.size(), 1u);
  EXPECT_EQ(report->unstable[0].from, at_start.from);

  // Beyond 14 days the day rollups draw the cells too.
  const ReportPeriod twenty_days{kFrom, kFrom + hours(24 * 20)};
  auto days = BuildInsight(base::Context(), source, twenty_days, rows, Keys(rows));
  ASSERT_TRUE(days);
  // A cell now covers a day. Ten failures in 100 checks give kWarn and not kDown, because kDown
  // comes from incidents and none are given here.
  EXPECT_EQ(days->Monitor(TargetID("a"))->cells[0], (Cell{CellState::kWarn, 10}));
  EXPECT_EQ(days->Monitor(TargetID("a"))->cells[1], (Cell{CellState::kOK, 0}));
}

TEST(ReportInsightTest, ReturnsTheFirstErrorInChunkOrder) {
  const auto rows = Rows({"a", "b", "c", "d", "e"});  // chunks a b, c d, e
  testing::MemorySource source;
  // Listed with e first, so the expected error can't come from the order of this list: c is in the
  // second chunk and e in the third.
  source.failing = {TargetID("e"), TargetID("c")};
  auto report = BuildInsight(base::Context(), source, {kFrom, kFrom + hours(24)}, rows, Keys(rows));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().Message(), "read c");
}

}  // namespace
}  // namespace dravo::uptime
