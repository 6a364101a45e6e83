#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring_test_support.h"

namespace dravo::sqlite {
namespace {

using testing::kBackground;
using testing::kT0;
using testing::NewBeat;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 86'400'000;

class MonitoringPruneTest : public testing::MonitoringFixture {
 protected:
  // Old failures with kept exchanges, an ordinary old check, a kept response-model change, a
  // check between 10:00 and the cut-off at 10:30 and one after it; an ended and an open
  // incident with exchanges; two legacy checks.
  void SaveHistory() {
    for (int i = 0; i < 3; ++i) {
      auto failed = NewBeat("api", kT0 - 2 * kDay + i * kMinute, uptime::kStatusDown);
      failed.keep = "failure";
      failed.exchange_id = Exchange(i);
      failed.server = "10.0.0.1:443";
      Save(failed);
    }
    Save(NewBeat("web", kT0 - kDay, uptime::kStatusUp));
    auto shape = NewBeat("api", kT0 - kDay, uptime::kStatusUp);
    shape.keep = "shape";
    shape.exchange_id = shape_exchange_ = Exchange(10);
    Save(shape);
    Save(NewBeat("api", kT0 + 10 * kMinute, uptime::kStatusUp));
    Save(NewBeat("api", kT0 + 40 * kMinute, uptime::kStatusUp));
    auto ended = Incident("i1", kT0 - 2 * kDay);
    ended.exchange_id = Exchange(20);
    ASSERT_TRUE(repo_.OpenIncident(kBackground, ended));
    ASSERT_TRUE(repo_.CloseIncident(kBackground, uptime::TargetID("api"),
                                    base::FromUnixMillis(kT0 - kDay)));
    auto open = Incident("i2", kT0);
    open.exchange_id = Exchange(21);
    ASSERT_TRUE(repo_.OpenIncident(kBackground, open));
    for (std::int64_t at : {kT0 - 40 * kDay, kT0 - 10 * kDay}) {
      ASSERT_TRUE(store_.db().Exec(
          kBackground,
          "INSERT INTO monitor_beats (monitor_id, checked_at, status) VALUES ('old', ?, 'up')",
          at));
    }
  }
  static uptime::Incident Incident(std::string id, std::int64_t start) {
    uptime::Incident i;
    i.id = std::move(id);
    i.monitor_id = uptime::TargetID("api");
    i.started_at = base::FromUnixMillis(start);
    return i;
  }
  uptime::Pruned Batch(std::int64_t cutoff, int limit) {
    auto pruned =
        repo_.PruneBatch(kBackground, cutoff ? base::FromUnixMillis(cutoff) : base::Time{}, limit,
                         base::FromUnixMillis(kT0));
    EXPECT_TRUE(pruned) << pruned.error().Message();
    return pruned ? *pruned : uptime::Pruned{};
  }
  std::string Counts() {
    return store_.Sql(
        "SELECT (SELECT count(*) FROM monitor_checks), (SELECT count(*) FROM monitor_hours), "
        "(SELECT count(*) FROM monitor_days), (SELECT count(*) FROM monitor_server_hours), "
        "(SELECT count(*) FROM monitor_server_days), (SELECT count(*) FROM monitor_incidents), "
        "(SELECT count(*) FROM monitor_beats), (SELECT count(*) FROM exchanges)");
  }
  std::string shape_exchange_;
};

TEST_F(MonitoringPruneTest, PlanCountsRollupsBeforeTheHourAndChecksWithinIt) {
  SaveHistory();
  const std::int64_t cut = kT0 + 30 * kMinute;
  auto plan = repo_.PlanPrune(kBackground, base::FromUnixMillis(cut));
  ASSERT_TRUE(plan) << plan.error().Message();
  // Five checks in the hour rollups before 10:00 (the kept change counted there) and one
  // check from 10:00 to 10:30.
  EXPECT_EQ(plan->checks, 6);
  const std::int64_t exchanges = store_.Int(
      "SELECT sum(320 + length(request_headers) + length(response_headers) + "
      "coalesce(length(request_body), 0) + coalesce(length(response_body), 0)) FROM exchanges "
      "WHERE id IN (SELECT exchange FROM monitor_checks WHERE keep = 1 UNION SELECT exchange_id "
      "FROM monitor_incidents WHERE id = 'i1')");
  // Three hour rows before 10:00 and three day rows before that day, the same of the server
  // rows; the hour of 10:00 and its day stay out.
  const double average = static_cast<double>(store_.Int(
                             "SELECT sum(length(exchange) + length(phrase) + length(text) + "
                             "length(shape_paths)) FROM monitor_checks")) /
                         7.0;
  EXPECT_EQ(plan->bytes, static_cast<std::int64_t>(6 * (40 + average)) + 450 * (3 + 3) +
                             32 * (3 + 3) + exchanges);
  EXPECT_EQ(Counts(), "7|4|4|4|4|2|2|6") << "planning deletes nothing";
}

TEST_F(MonitoringPruneTest, BatchesDeleteChecksFirstThenSummariesAndNeverKeptChanges) {
  SaveHistory();
  const std::int64_t cut = kT0 + 30 * kMinute;
  // Exactly the limit: the checks and their exchanges go, nothing else yet.
  auto first = Batch(cut, 5);
  EXPECT_EQ(first.checks, 5);
  EXPECT_EQ(Counts(), "2|4|4|4|4|2|2|3");
  EXPECT_EQ(store_.Sql("SELECT keep, at FROM monitor_checks ORDER BY at"),
            fmt::format("2|{}\n0|{}", kT0 - kDay, kT0 + 40 * kMinute));

  // The next batch finds no checks: summaries before the bounds, the ended incident with its
  // exchange and the legacy check over 30 days old.
  auto second = Batch(cut, 5);
  EXPECT_EQ(second.checks, 1);
  EXPECT_GT(second.bytes, 450 * 6 + 32 * 6 + 265);
  EXPECT_EQ(Counts(), "2|1|1|1|1|1|1|2");
  EXPECT_EQ(
      store_.Int(fmt::format("SELECT count(*) FROM exchanges WHERE id = '{}'", shape_exchange_)),
      1);
  EXPECT_EQ(store_.Sql("SELECT id FROM monitor_incidents"), "i2");
  EXPECT_EQ(store_.IndexCheck(), "ok");
  EXPECT_EQ(Batch(cut, 5).checks, 0);
}

TEST_F(MonitoringPruneTest, KeepingEverythingDeletesOnlyOldLegacyChecks) {
  SaveHistory();
  auto pruned = Batch(0, 2000);
  EXPECT_EQ(pruned.checks, 1);
  EXPECT_EQ(pruned.bytes, 265);
  EXPECT_EQ(Counts(), "7|4|4|4|4|2|1|6");
  EXPECT_EQ(Batch(0, 0).checks, 0) << "a limit below one deletes nothing";
  EXPECT_EQ(Counts(), "7|4|4|4|4|2|1|6");
}

TEST_F(MonitoringPruneTest, HistorySizeStartsAtTheEarliestCheckOrHour) {
  auto empty = repo_.HistorySize(kBackground);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(base::IsZero(empty->since));
  EXPECT_EQ(empty->bytes, 0);

  ASSERT_TRUE(store_.db().Exec(
      kBackground, "INSERT INTO monitor_hours (monitor_id, hour, checks) VALUES ('gone', ?, 3)",
      kT0 - 5 * 3'600'000));
  auto hours = repo_.HistorySize(kBackground);
  ASSERT_TRUE(hours);
  EXPECT_EQ(hours->since, base::FromUnixMillis(kT0 - 5 * 3'600'000));
  EXPECT_EQ(hours->bytes, 450);

  SaveHistory();
  auto size = repo_.HistorySize(kBackground);
  ASSERT_TRUE(size) << size.error().Message();
  EXPECT_EQ(size->since, base::FromUnixMillis(kT0 - 2 * kDay));
  EXPECT_EQ(size->checks, 7);
  EXPECT_EQ(size->body_bytes,
            store_.Int("SELECT sum(320 + length(request_headers) + length(response_headers) + "
                       "coalesce(length(request_body), 0) + coalesce(length(response_body), 0)) "
                       "FROM exchanges WHERE origin = 'uptime'"));
  EXPECT_GT(size->bytes, size->body_bytes + 7 * 40 + 2 * 265 + 9 * 450 + 8 * 32);
}

}  // namespace
}  // namespace dravo::sqlite
