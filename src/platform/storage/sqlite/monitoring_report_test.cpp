/*
 * Saves checks through the fixture's repository, then builds reports and insights from them
 * through MonitoringReportSource and compares the results. The first fixture stores a fixed
 * five-hour history before its tests, which compare reports with each other and with the insight.
 * The second starts from what the base fixture provides and lets each test save its own checks, to
 * show that the per-server counts add up to the totals. One of those tests saves from a second
 * thread while the insight is being built.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "domain/uptime/report_build.h"
#include "platform/storage/sqlite/monitoring_report_source.h"
#include "platform/storage/sqlite/monitoring_test_support.h"

namespace dravo::sqlite {
namespace {

using std::chrono::hours;
using testing::kBackground;
using testing::kT0;
using testing::NewBeat;

// The expected numbers in the tests below follow from the data stored in SetUp, so a change to the
// loops there means recomputing them.
class MonitoringReportTest : public testing::MonitoringFixture {
 protected:
  // Three targets checked every minute for five hours, with failure bursts and two servers.
  void SetUp() override {
    for (std::string_view target : {"web", "api", "api~stage"}) {
      uptime::ReportMonitor row;
      row.id = uptime::TargetID(target);
      row.name = std::string(target);
      rows_.push_back(row);
      for (int i = 0; i < 300; ++i) {
        // Even minutes from 20 to 28 of each hour fail, which is 5 an hour and 25 for a target
        // over the five hours. The passing odd minutes in between make each burst alternate
        // between up and down.
        const bool failed = i % 60 >= 20 && i % 60 < 30 && i % 2 == 0;
        auto beat = NewBeat(target, kT0 + i * 60'000, failed ? "down" : "up", 20'000 + i * 997);
        // Every third check goes to the second server: 100 of a target's 300, leaving 200 on the
        // first.
        beat.server = i % 3 == 0 ? "10.0.0.2:443" : "10.0.0.1:443";
        Save(beat);
      }
    }
    // The incident is stored directly, not derived from the failing beats. It runs from minute 20
    // to minute 30 and belongs to "web" alone, so the other two targets have none.
    uptime::Incident incident;
    incident.id = "i1";
    incident.monitor_id = uptime::TargetID("web");
    incident.started_at = base::FromUnixMillis(kT0 + 20 * 60'000);
    incident.cause = std::string(uptime::kCauseServerError);
    // A fatal failure in SetUp keeps the test body from running, so no test compares reports over
    // a half-stored incident.
    ASSERT_TRUE(repo_.OpenIncident(kBackground, incident));
    ASSERT_TRUE(repo_.CloseIncident(kBackground, incident.monitor_id,
                                    base::FromUnixMillis(kT0 + 30 * 60'000)));
  }

  std::vector<uptime::ReportMonitor> rows_;
  // repo_ belongs to the base fixture, so it is constructed before this member and destroyed after
  // it, as the pointer kept by the source requires.
  MonitoringReportSource source_{repo_};
  // Six hours cover all the checks, the last of which is at minute 299.
  const uptime::ReportPeriod period_{base::FromUnixMillis(kT0),
                                     base::FromUnixMillis(kT0) + hours(6)};
};

TEST_F(MonitoringReportTest, StoredChecksGiveOneReportWhateverTheReaders) {
  // The last argument is the only difference between the two builds, so their JSON must match
  // exactly.
  auto one = uptime::BuildReport(kBackground, source_, period_, rows_, 1);
  auto three = uptime::BuildReport(kBackground, source_, period_, rows_, 3);
  ASSERT_TRUE(one) << one.error().Message();
  ASSERT_TRUE(three) << three.error().Message();
  EXPECT_EQ(uptime::ReportJSON(*one), uptime::ReportJSON(*three));
  // 3 targets with 300 checks each.
  EXPECT_EQ(one->total.checks, 900);
  EXPECT_EQ(one->total.down, 3 * 25);
  EXPECT_EQ(one->incident_count, 1);
  // Downtime comes to the incident's length, minute 20 to minute 30, and not to the 25 failed
  // checks of "web".
  EXPECT_EQ(one->Monitor(uptime::TargetID("web"))->downtime, std::chrono::minutes(10));
}

TEST_F(MonitoringReportTest, InsightFromAggregatesAgreesWithTheChecks) {
  auto checks = uptime::BuildReport(kBackground, source_, period_, rows_);
  std::vector<uptime::TargetID> keys;
  for (const auto& row : rows_) keys.push_back(row.id);
  auto insight = uptime::BuildInsight(kBackground, source_, period_, rows_, keys);
  ASSERT_TRUE(checks) << checks.error().Message();
  ASSERT_TRUE(insight) << insight.error().Message();
  EXPECT_EQ(insight->total, checks->total);
  // Sizes are asserted before the loop because it indexes both lists with the same i; a shorter
  // insight list would be read past its end. The ids are compared too, so the order must agree as
  // well.
  ASSERT_EQ(insight->monitors.size(), checks->monitors.size());
  for (std::size_t i = 0; i < checks->monitors.size(); ++i) {
    EXPECT_EQ(insight->monitors[i].monitor.id, checks->monitors[i].monitor.id);
    EXPECT_EQ(insight->monitors[i].cells, checks->monitors[i].cells);
  }
  ASSERT_EQ(insight->servers.size(), checks->servers.size());
  for (std::size_t i = 0; i < checks->servers.size(); ++i) {
    EXPECT_EQ(insight->servers[i].server, checks->servers[i].server);
    EXPECT_EQ(insight->servers[i].checks, checks->servers[i].checks);
    EXPECT_EQ(insight->servers[i].failures, checks->servers[i].failures);
  }
  EXPECT_EQ(insight->incidents.size(), 1u);
  EXPECT_EQ(insight->downtime, checks->downtime);
}

class InsightCountsTest : public testing::MonitoringFixture {
 protected:
  static std::vector<uptime::ReportMonitor> Rows(const std::vector<std::string>& ids) {
    std::vector<uptime::ReportMonitor> rows;
    for (const std::string& id : ids) {
      uptime::ReportMonitor row;
      row.id = uptime::TargetID(id);
      row.name = id;
      rows.push_back(row);
    }
    return rows;
  }
  static std::vector<uptime::TargetID> Keys(const std::vector<uptime::ReportMonitor>& rows) {
    std::vector<uptime::TargetID> keys;
    for (const auto& row : rows) keys.push_back(row.id);
    return keys;
  }
  // The checks and failures the servers line counts.
  static std::pair<std::int64_t, std::int64_t> ServerCounts(const uptime::Report& report) {
    // The pair starts as zeros, so a report without servers gives (0, 0).
    std::pair<std::int64_t, std::int64_t> sum;
    for (const uptime::ServerTally& server : report.servers) {
      sum.first += server.checks;
      sum.second += server.failures;
    }
    return sum;
  }

  MonitoringReportSource source_{repo_};
};

TEST_F(InsightCountsTest, TheServersCountTheChecksAndFailuresOfTheTotalsForEveryScope) {
  constexpr std::int64_t kMinute = 60'000;
  const std::string a = "10.0.0.1:443", b = "10.0.0.2:443", c = "10.0.0.3:443";
  // Every status a check is stored with, on one server, another or none, at the edges of the
  // two hours from kT0 and inside them.
  struct Check {
    std::string target;
    std::int64_t at;
    std::string_view status;
    std::string server;
    // Set for the one degraded check that also gets the slow remark; the other degraded check, on
    // "api~stage", goes without it.
    bool slow = false;
  } checks[] = {
      {"api", kT0 - 1, uptime::kStatusDown, a},
      {"api", kT0, uptime::kStatusUp, a},
      {"api", kT0 + 20 * kMinute, uptime::kStatusPending, a},
      {"api", kT0 + 21 * kMinute, uptime::kStatusDown, a},
      {"api", kT0 + 120 * kMinute - 1, uptime::kStatusDegraded, a, true},
      {"api", kT0 + 120 * kMinute, uptime::kStatusDown, a},
      {"api-v2", kT0 + 30 * kMinute, uptime::kStatusUp, b},
      {"api-v2", kT0 + 31 * kMinute, uptime::kStatusPending, b},
      {"api-v2", kT0 + 60 * kMinute, uptime::kStatusDown, ""},
      {"web", kT0 + 40 * kMinute, uptime::kStatusUp, c},
      {"web", kT0 + 41 * kMinute, uptime::kStatusDown, ""},
      {"web", kT0 + 70 * kMinute, uptime::kStatusUp, a},
      {"api~stage", kT0 + 50 * kMinute, uptime::kStatusUp, a},
      {"api~stage", kT0 + 51 * kMinute, uptime::kStatusDegraded, a},
  };
  for (const Check& check : checks) {
    auto beat = NewBeat(check.target, check.at, check.status);
    beat.server = check.server;
    if (check.slow) beat.remarks = uptime::kRemarkSlow;
    Save(beat);
  }
  // The start is included and the end is not: of the "api" checks, the one at kT0 counts, while
  // those at kT0 - 1 and at exactly 120 minutes fall outside.
  const uptime::ReportPeriod two_hours{base::FromUnixMillis(kT0),
                                       base::FromUnixMillis(kT0) + hours(2)};
  // Over 31 days: the day rollups and the day server rows, whole days.
  const uptime::ReportPeriod forty_days{base::FromUnixMillis(kT0) - hours(24 * 39),
                                        base::FromUnixMillis(kT0) + hours(24)};
  struct Case {
    std::string label;
    std::vector<std::string> targets;
    // A reference to one of the two periods above, which outlive the table.
    const uptime::ReportPeriod& period;
    // Pending and down count as failures, degraded does not. For "api" in two hours the up,
    // pending, down and slow degraded checks give 4 checks and 2 failures. The forty days also
    // take in its two down checks at the edges, so 12 and 5 become 14 and 7.
    std::int64_t checks, failures;
    // Checks without a server form an entry of their own: "api-v2" has one server and one check
    // with none, which makes 2.
    std::size_t servers;
  } cases[] = {
      {"a monitor on one server", {"api"}, two_hours, 4, 2, 1},
      {"a monitor on a server and none", {"api-v2"}, two_hours, 3, 2, 2},
      {"a host of two monitors", {"api", "api-v2"}, two_hours, 7, 4, 3},
      {"a folder of a monitor and a stand", {"web", "api~stage"}, two_hours, 5, 1, 3},
      {"everything", {"api", "api-v2", "web", "api~stage"}, two_hours, 12, 5, 4},
      {"everything by days", {"api", "api-v2", "web", "api~stage"}, forty_days, 14, 7, 4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    const auto rows = Rows(test.targets);
    auto insight = uptime::BuildInsight(kBackground, source_, test.period, rows, Keys(rows));
    ASSERT_TRUE(insight) << insight.error().Message();
    const uptime::Tally& total = insight->total;
    EXPECT_EQ(total.checks, test.checks);
    EXPECT_EQ(total.Failures(), test.failures);
    // Holds only if checks with no server are counted in the servers list too; leaving them out
    // would make "api-v2" come up one check and one failure short.
    EXPECT_EQ(ServerCounts(*insight), std::pair(total.checks, total.Failures()));
    EXPECT_EQ(insight->servers.size(), test.servers);
    // The cells alone are the insight's own.
    auto cells = uptime::BuildInsightCells(kBackground, source_, test.period, rows, Keys(rows));
    ASSERT_TRUE(cells) << cells.error().Message();
    for (const uptime::MonitorReport& row : insight->monitors) {
      EXPECT_EQ(cells->Monitor(row.monitor.id)->cells, row.cells) << row.monitor.id.String();
    }
  }
}

TEST_F(InsightCountsTest, TheServersAndTheTotalsAgreeWhileChecksAreSaved) {
  constexpr int kSaves = 300;
  // Declared before the writer, so it is destroyed after it. The jthread joins in its destructor,
  // which keeps the captured references valid even when a failed assertion leaves the test early.
  std::atomic<int> saved = 0;
  std::jthread writer([&] {
    for (int i = 0; i < kSaves; ++i) {
      // The beats are one second apart, so all 300 lie in the first five minutes of the two-hour
      // period.
      auto beat = NewBeat(i % 2 ? "api" : "web", kT0 + i * 1000,
                          i % 3 ? uptime::kStatusUp : uptime::kStatusDown);
      beat.server = i % 4 ? "10.0.0.1:443" : "10.0.0.2:443";
      Save(beat);
      // Raised only after Save returns, so a reader that sees kSaves knows that every save call
      // has finished.
      ++saved;
    }
  });
  const auto rows = Rows({"api", "web"});
  const uptime::ReportPeriod period{base::FromUnixMillis(kT0),
                                    base::FromUnixMillis(kT0) + hours(2)};
  // Until the last check is saved, and once more after it.
  for (bool last = false; !last;) {
    // Read before the insight is built. Read afterwards, it could turn true for an insight that
    // was built while checks were still being saved, and the final count could fall short.
    last = saved == kSaves;
    auto insight = uptime::BuildInsight(kBackground, source_, period, rows, Keys(rows));
    ASSERT_TRUE(insight) << insight.error().Message();
    // Any number of checks may be in by now, but both sides must describe the same ones. If a
    // check were saved between reading the servers and reading the totals, the pairs would differ.
    ASSERT_EQ(ServerCounts(*insight), std::pair(insight->total.checks, insight->total.Failures()))
        << "after " << saved << " checks";
    // The exact count is known only on the final pass; before that the total depends on how far
    // the writer has got.
    if (last) {
      EXPECT_EQ(insight->total.checks, kSaves);
    }
  }
}

}  // namespace
}  // namespace dravo::sqlite
