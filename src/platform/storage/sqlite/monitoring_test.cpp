#include "platform/storage/sqlite/monitoring.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/exchange_test_support.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_test_support.h"

namespace dravo::sqlite {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using testing::kBackground;
using testing::kT0;
using testing::NewBeat;

TEST(MonitoringCodesTest, StoredNumbersAndTheirReadings) {
  // "unknown" is 9 and "denied" 10 in the table, the other way round in the domain's order.
  EXPECT_EQ(CauseCode(uptime::kCauseUnknown), 9);
  EXPECT_EQ(CauseCode(uptime::kCauseDenied), 10);
  EXPECT_EQ(CauseCode("teapot"), 0);
  EXPECT_EQ(CauseOf(11), "");
  EXPECT_EQ(CauseOf(0), "");
  EXPECT_EQ(CauseOf(5), uptime::kCauseTLS);
  EXPECT_EQ(StatusCode(uptime::kStatusUnstable), 0);
  EXPECT_EQ(StatusCode(uptime::kStatusPaused), 5);
  EXPECT_EQ(StatusOf(7), uptime::kStatusUnknown);
  EXPECT_EQ(StatusOf(-1), uptime::kStatusUnknown);
  EXPECT_EQ(KeepCode("sample"), 3);
  EXPECT_EQ(KeepOf(4), "");
  struct Case {
    std::int64_t ns, tenths;
  } cases[] = {{12'345'000, 123}, {12'350'000, 124}, {49'999, 0}, {50'000, 1}, {-50'000, -1}};
  for (const auto& c : cases) EXPECT_EQ(Tenths(uptime::Duration(c.ns)), c.tenths) << c.ns;
  EXPECT_EQ(CheckID(kT0, 1025), CheckID(kT0, 1)) << "shared by keys equal in their low bits";
}

using MonitoringTest = testing::MonitoringFixture;

TEST_F(MonitoringTest, ACheckIsStoredWithItsColumnsAndOneMillisecondApart) {
  auto beat = NewBeat("api", kT0 + 1, uptime::kStatusUp, 12'345);
  beat.at += microseconds(700);  // cut off
  beat.timing.dns = microseconds(1'250);
  beat.server = "203.0.113.7:443";
  beat.print = 0xabc0;
  beat.remarks = uptime::kRemarkSlow;
  beat.manual = true;
  beat.message = l10n::Phrase::New("domain.uptime.fail.slow", {{"limit", std::int64_t{10}}});
  const auto first = Save(beat);
  EXPECT_EQ(base::UnixMillis(first.at), kT0 + 1);
  EXPECT_EQ(first.id, CheckID(kT0 + 1, 1));

  const auto second = Save(beat);
  EXPECT_EQ(base::UnixMillis(second.at), kT0 + 2);
  EXPECT_EQ(second.id, (kT0 + 2) << 10 | 1);
  EXPECT_EQ(second.id >> 10, kT0 + 2);

  EXPECT_EQ(store_.Sql("SELECT at, status, code, total, dns, remarks, server, model, manual, "
                       "phrase, chain IS NULL FROM monitor_checks ORDER BY at"),
            fmt::format("{0}|1|200|123|13|1|1|2|1|{{\"key\":\"domain.uptime.fail.slow\",\"args\":"
                        "{{\"limit\":10}}}}|1\n{1}|1|200|123|13|1|1|2|1|{{\"key\":\"domain.uptime."
                        "fail.slow\",\"args\":{{\"limit\":10}}}}|1",
                        kT0 + 1, kT0 + 2));
  EXPECT_EQ(store_.Sql("SELECT term, kind, value FROM monitor_terms ORDER BY term"),
            "1|1|203.0.113.7:443\n2|2|abc0");

  // A chain beat keeps its encoded run; a status outside the table is stored as 0.
  auto chained = NewBeat("chain", kT0, uptime::kStatusDown);
  chained.chain = uptime::ChainBeat{};
  chained.chain->break_at = 2;
  chained.status = std::string(uptime::kStatusUnstable);
  Save(chained);
  EXPECT_EQ(store_.Sql("SELECT status, model, chain = X'" +
                       fmt::format("{:02x}", fmt::join(chained.chain->Encode(), "")) +
                       "' FROM monitor_checks WHERE monitor = 2"),
            "0|0|1");
}

TEST_F(MonitoringTest, TheDictionaryCreatesOnlyWhenAskedAndReadsAgainAfterAFailedLoad) {
  auto& dictionary = repo_.Dictionary();
  // A failed load leaves nothing cached; the next call reads both tables again.
  ASSERT_TRUE(store_.db().Exec(kBackground, "ALTER TABLE monitor_terms RENAME TO terms_away"));
  auto failed = dictionary.MonitorKey(kBackground, uptime::TargetID("api"), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.read-checks");
  ASSERT_TRUE(store_.db().Exec(kBackground, "ALTER TABLE terms_away RENAME TO monitor_terms"));

  auto unknown = dictionary.MonitorKey(kBackground, uptime::TargetID("api"), false);
  ASSERT_TRUE(unknown) << unknown.error().Message();
  EXPECT_FALSE(unknown->found);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_keys"), 0);
  EXPECT_EQ(*dictionary.Term(kBackground, kTermServer, ""), 0);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_terms"), 0);

  // A key another store wrote after this one loaded is returned, not duplicated.
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "INSERT INTO monitor_keys (key, monitor_id) VALUES (7, 'web')"));
  auto web = dictionary.MonitorKey(kBackground, uptime::TargetID("web"), true);
  ASSERT_TRUE(web) << web.error().Message();
  EXPECT_EQ(web->key, 7);
  auto api = dictionary.MonitorKey(kBackground, uptime::TargetID("api"), true);
  ASSERT_TRUE(api);
  EXPECT_EQ(*dictionary.MonitorKeys(kBackground, {uptime::TargetID("api"), uptime::TargetID("x"),
                                                  uptime::TargetID("web")}),
            (std::vector<std::int64_t>{api->key, 7}));

  auto term = dictionary.Term(kBackground, kTermPrint, "ff");
  ASSERT_TRUE(term);
  EXPECT_EQ(dictionary.TermValue(kBackground, *term), "ff");
  EXPECT_EQ(dictionary.TermValue(kBackground, *term + 100), "");
  EXPECT_TRUE(dictionary.KnownTerm(kBackground, kTermPrint, "ff").found);
  EXPECT_FALSE(dictionary.KnownTerm(kBackground, kTermServer, "ff").found);
}

TEST_F(MonitoringTest, KeptExchangesStayWithinTheDailyLimits) {
  // 25 kept failures in one day: the last becomes an ordinary recent exchange.
  std::vector<std::string> ids;
  for (int i = 0; i < 26; ++i) ids.push_back(Exchange(i));
  for (int i = 0; i < 25; ++i) {
    auto beat = NewBeat("api", kT0 + i * 1000, uptime::kStatusDown);
    beat.keep = "failure";
    beat.exchange_id = ids[static_cast<std::size_t>(i)];
    EXPECT_EQ(Save(beat).keep, i < 24 ? "failure" : "") << i;
  }
  EXPECT_EQ(store_.Int("SELECT count(*) FROM exchanges WHERE retained = 1"), 24);
  EXPECT_EQ(store_.Int(fmt::format("SELECT retained FROM exchanges WHERE id = '{}'", ids[24])), 0);
  auto next_day = NewBeat("api", kT0 + 86'400'000, uptime::kStatusDown);
  next_day.keep = "failure";
  next_day.exchange_id = ids[25];
  EXPECT_EQ(Save(next_day).keep, "failure");

  // The first good check with an exchange is the day's sample; failures and shapes keep theirs.
  std::vector<std::string> good;
  for (int i = 30; i < 33; ++i) good.push_back(Exchange(i));
  auto up = NewBeat("web", kT0, uptime::kStatusUp);
  EXPECT_EQ(Save(up).keep, "") << "no exchange, no sample";
  up.exchange_id = good[0];
  up.at += milliseconds(10);
  EXPECT_EQ(Save(up).keep, "sample");
  up.exchange_id = good[1];
  up.at += milliseconds(10);
  EXPECT_EQ(Save(up).keep, "");
  up.exchange_id = good[2];
  up.keep = "shape";
  up.at += milliseconds(10);
  EXPECT_EQ(Save(up).keep, "shape");
  EXPECT_EQ(store_.Sql("SELECT group_concat(keep) FROM (SELECT keep FROM monitor_checks WHERE "
                       "monitor = 2 ORDER BY at)"),
            "0,3,0,2");
  EXPECT_EQ(store_.Sql(fmt::format("SELECT group_concat(retained) FROM (SELECT retained FROM "
                                   "exchanges WHERE id IN ('{}','{}','{}') ORDER BY sequence)",
                                   good[0], good[1], good[2])),
            "1,0,1");
}

TEST_F(MonitoringTest, RollupsCountOnlyWhatACheckChanges) {
  Save(NewBeat("api", kT0 + 1000, uptime::kStatusUp, 42'000));
  Save(NewBeat("api", kT0 + 2000, uptime::kStatusUp, 80'000));
  auto pending = NewBeat("api", kT0 + 3000, uptime::kStatusPending, 5'000'000);
  pending.cause = std::string(uptime::kCauseDenied);
  Save(pending);
  // The last millisecond of the day, and the first of the next.
  Save(NewBeat("api", kT0 + 14 * 3'600'000 - 1, uptime::kStatusDown));
  Save(NewBeat("api", kT0 + 14 * 3'600'000, uptime::kStatusPaused));

  const auto hour =
      "checks, up, down, total_ms_sum, total_ms_max, pending, fail_denied, "
      "fail_server_error, lat_06, lat_08";
  EXPECT_EQ(store_.Sql(fmt::format("SELECT hour, {} FROM monitor_hours ORDER BY hour", hour)),
            fmt::format("{}|2|2|0|122.0|80.0|1|1|0|1|1\n{}|1|0|1|42.0|42.0|0|0|1|0|0\n{}|1|0|0|"
                        "42.0|42.0|0|0|0|0|0",
                        kT0, kT0 + 13 * 3'600'000, kT0 + 14 * 3'600'000));
  EXPECT_EQ(store_.Sql("SELECT day, checks, down, pending FROM monitor_days ORDER BY day"),
            fmt::format("{}|3|1|1\n{}|1|0|0", kT0 - 10 * 3'600'000, kT0 + 14 * 3'600'000));
  // Pending checks count on the server rows; paused ones nowhere.
  EXPECT_EQ(store_.Sql("SELECT slot, checks, fail_denied, fail_server_error FROM "
                       "monitor_server_days ORDER BY slot"),
            fmt::format("{}|4|1|1", kT0 - 10 * 3'600'000));

  uptime::RollupQuery query;
  query.from = base::FromUnixMillis(kT0 + 15 * 60'000);
  query.step = "day";
  auto days = repo_.Rollups(kBackground, query);
  ASSERT_TRUE(days) << days.error().Message();
  ASSERT_EQ(days->size(), 2u);
  EXPECT_EQ((*days)[0].start, base::FromUnixMillis(kT0 - 10 * 3'600'000));
  EXPECT_EQ((*days)[0].checks, 3);
  EXPECT_EQ((*days)[0].causes.Of(uptime::kCauseDenied), 1);
  EXPECT_EQ((*days)[0].latency.buckets[6], 1);  // 42 ms
  EXPECT_EQ((*days)[0].latency.buckets[8], 1);  // 80 ms
  query.monitors = {uptime::TargetID("api")};
  query.from = base::FromUnixMillis(kT0 + 30 * 60'000);
  query.to = base::FromUnixMillis(kT0 + 14 * 3'600'000);
  query.step = "hour";
  auto hours = repo_.Rollups(kBackground, query);
  ASSERT_TRUE(hours) << hours.error().Message();
  ASSERT_EQ(hours->size(), 2u);
  EXPECT_EQ((*hours)[0].total_ms_sum, 122.0);
  EXPECT_EQ((*hours)[1].down, 1);
  query.monitors = {uptime::TargetID("nobody")};
  EXPECT_EQ(repo_.Rollups(kBackground, query)->size(), 0u);

  // Statements are built again after Close.
  ASSERT_TRUE(repo_.Close());
  Save(NewBeat("api", kT0 + 4000, uptime::kStatusUp, 42'000));
  EXPECT_EQ(store_.Int(fmt::format("SELECT checks FROM monitor_hours WHERE hour = {}", kT0)), 3);
}

TEST_F(MonitoringTest, AFailedSaveLeavesNoCheckAndRebuildsTheWatch) {
  Save(NewBeat("api", kT0, uptime::kStatusDown));
  Save(NewBeat("api", kT0 + 60'000, uptime::kStatusUp));
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "CREATE TRIGGER refuse BEFORE INSERT ON monitor_server_days "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto refused = repo_.SaveBeat(kBackground, NewBeat("api", kT0 + 120'000, uptime::kStatusDown));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Key(), "platform.sqlite.error.update-hourly-summary");
  ASSERT_TRUE(store_.db().Exec(kBackground, "DROP TRIGGER refuse"));
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_checks"), 2);
  EXPECT_EQ(store_.Int("SELECT checks FROM monitor_hours"), 2);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_keys"), 1);

  // The refused failure did not count: one more makes only the second run of failures.
  Save(NewBeat("api", kT0 + 180'000, uptime::kStatusDown));
  auto open = repo_.Instability(kBackground, uptime::TargetID("api"));
  ASSERT_TRUE(open) << open.error().Message();
  ASSERT_TRUE(open->has_value());
  EXPECT_EQ((*open)->checks, 3);
  EXPECT_EQ((*open)->failures, 2);
}

TEST_F(MonitoringTest, InstabilityWindowsAreWrittenAsTheyGrowAndRebuiltAfterReopening) {
  const uptime::TargetID api("api");
  auto beat = [&](int minute, std::string_view status) {
    auto b = NewBeat("api", kT0 + minute * 60'000, status);
    b.server = "10.0.0.1:443";
    Save(b);
  };
  beat(0, uptime::kStatusDown);
  beat(1, uptime::kStatusUp);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_unstable"), 0);
  beat(2, uptime::kStatusDown);  // the second run opens the window
  EXPECT_EQ(
      store_.Sql("SELECT start_at, end_at, checks, failures, streak, servers FROM "
                 "monitor_unstable"),
      fmt::format("{}|{}|3|2|1|[{{\"s\":\"10.0.0.1:443\",\"c\":3,\"f\":2}}]", kT0, kT0 + 120'000));
  beat(3, uptime::kStatusUp);
  beat(4, uptime::kStatusPaused);
  EXPECT_EQ(store_.Int("SELECT end_at FROM monitor_unstable"), kT0 + 120'000);
  beat(5, uptime::kStatusPending);
  EXPECT_EQ(store_.Sql("SELECT end_at, checks, failures FROM monitor_unstable"),
            fmt::format("{}|5|3", kT0 + 300'000));

  // Another store over the same file rebuilds the same open window from the checks.
  auto before = repo_.Instability(kBackground, api);
  ASSERT_TRUE(before && before->has_value());
  MonitoringRepository reopened(store_.db());
  auto after = reopened.Instability(kBackground, api);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(*after, *before);
  EXPECT_EQ((*after)->monitor_id, api);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_unstable_ready"), 1);

  // A check an hour after the last failure ends the window.
  auto late = NewBeat("api", kT0 + 300'000 + 3'600'000, uptime::kStatusUp);
  ASSERT_TRUE(reopened.SaveBeat(kBackground, late));
  auto none = reopened.Instability(kBackground, api);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(store_.Sql("SELECT count(*), max(end_at) FROM monitor_unstable"),
            fmt::format("1|{}", kT0 + 300'000));

  struct Case {
    std::int64_t from, to;
    std::size_t found;
  } cases[] = {{kT0 + 300'000, 0, 1}, {kT0 + 300'001, 0, 0}, {0, kT0, 0}, {0, kT0 + 1, 1}};
  for (const auto& c : cases) {
    auto windows = reopened.Instabilities(kBackground, {api, uptime::TargetID("unknown")},
                                          base::FromUnixMillis(c.from),
                                          c.to ? base::FromUnixMillis(c.to) : base::Time{});
    ASSERT_TRUE(windows) << windows.error().Message();
    ASSERT_EQ(windows->size(), c.found) << c.from << " " << c.to;
    if (c.found) {
      EXPECT_EQ((*windows)[0].servers.size(), 1u);
    }
  }
  auto unknown = reopened.Instability(kBackground, uptime::TargetID("unknown"));
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->has_value());
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_keys"), 1);
}

// Saves of one target from several threads run one after another and never share a millisecond.
TEST_F(MonitoringTest, ConcurrentSavesOfOneTargetTakeDistinctMilliseconds) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto beat = NewBeat(t % 2 ? "api" : "web", kT0 + i,
                            i % 3 ? uptime::kStatusUp : uptime::kStatusDown);
        if (!repo_.SaveBeat(kBackground, beat)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(store_.Sql("SELECT count(*), count(DISTINCT monitor || ':' || at) FROM monitor_checks"),
            fmt::format("{0}|{0}", kThreads * kEach));
  EXPECT_EQ(store_.Sql("SELECT group_concat(checks) FROM (SELECT checks FROM monitor_hours ORDER "
                       "BY monitor_id)"),
            fmt::format("{0},{0}", kThreads * kEach / 2));
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_keys"), 2);
}

// Many saves of many targets agree with their rollups, checked by SQL alone.
TEST_F(MonitoringTest, RollupsStayConsistentOverManyChecks) {
  std::mt19937 random(7);
  const std::vector<std::string_view> statuses = {uptime::kStatusUp,       uptime::kStatusUp,
                                                  uptime::kStatusDegraded, uptime::kStatusDown,
                                                  uptime::kStatusPending,  uptime::kStatusPaused};
  const std::vector<std::string> servers = {"", "10.0.0.1:443", "10.0.0.2:443"};
  for (int i = 0; i < 10'000; ++i) {
    const auto target = fmt::format("monitor-{}", random() % 20);
    auto beat = NewBeat(target, kT0 + static_cast<std::int64_t>(random() % 172'800) * 1000,
                        statuses[random() % statuses.size()],
                        static_cast<std::int64_t>(random() % 2'000'000));
    beat.server = servers[random() % servers.size()];
    beat.remarks = uptime::Remarks{static_cast<std::uint8_t>(random() % 8)};
    if (beat.Failed()) beat.cause = std::string(uptime::kCauses[random() % 11 % 10]);
    Save(beat);
  }
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_checks"), 10'000);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_keys"), 20);
  std::string latency = "lat_00";
  for (int b = 1; b < 33; ++b) latency += fmt::format(" + lat_{:02}", b);
  const auto bad_hours = fmt::format(
      "SELECT count(*) FROM monitor_hours WHERE checks + pending <> (SELECT count(*) FROM "
      "monitor_checks AS c JOIN monitor_keys AS k ON k.key = c.monitor WHERE k.monitor_id = "
      "monitor_hours.monitor_id AND c.at - c.at % 3600000 = hour) OR checks <> up + degraded + "
      "down + (SELECT count(*) FROM monitor_checks AS c JOIN monitor_keys AS k ON k.key = "
      "c.monitor WHERE k.monitor_id = monitor_hours.monitor_id AND c.at - c.at % 3600000 = hour "
      "AND c.status = 5) OR {} <> up + degraded",
      latency);
  EXPECT_EQ(store_.Int(bad_hours), 0);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_days AS d WHERE d.checks <> (SELECT "
                       "sum(checks) FROM monitor_hours AS h WHERE h.monitor_id = d.monitor_id AND "
                       "h.hour - h.hour % 86400000 = d.day) OR d.pending <> (SELECT sum(pending) "
                       "FROM monitor_hours AS h WHERE h.monitor_id = d.monitor_id AND h.hour - "
                       "h.hour % 86400000 = d.day) OR d.lat_05 <> (SELECT sum(lat_05) FROM "
                       "monitor_hours AS h WHERE h.monitor_id = d.monitor_id AND h.hour - h.hour "
                       "% 86400000 = d.day)"),
            0);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM (SELECT h.monitor_id, h.hour, h.checks + h.pending "
                       "- h.checks_paused AS counted, (SELECT sum(s.checks) FROM "
                       "monitor_server_hours AS s WHERE s.monitor = k.key AND s.slot = h.hour) AS "
                       "served FROM (SELECT *, (SELECT count(*) FROM monitor_checks AS c WHERE "
                       "c.monitor = (SELECT key FROM monitor_keys WHERE monitor_id = "
                       "monitor_hours.monitor_id) AND c.at - c.at % 3600000 = hour AND c.status = "
                       "5) AS checks_paused FROM monitor_hours) AS h JOIN monitor_keys AS k USING "
                       "(monitor_id)) WHERE counted <> coalesce(served, 0)"),
            0);
  // Failures by cause agree between the hour rows and the server rows.
  EXPECT_EQ(store_.Int("SELECT (SELECT sum(fail_tls + fail_unknown + fail_denied) FROM "
                       "monitor_hours) - (SELECT sum(fail_tls + fail_unknown + fail_denied) FROM "
                       "monitor_server_hours)"),
            0);
}

}  // namespace
}  // namespace dravo::sqlite
