#include <gtest/gtest.h>

#include "domain/uptime/report_build.h"
#include "platform/storage/sqlite/monitoring_report_source.h"
#include "platform/storage/sqlite/monitoring_test_support.h"

namespace dravo::sqlite {
namespace {

using std::chrono::hours;
using testing::kBackground;
using testing::kT0;
using testing::NewBeat;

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
        const bool failed = i % 60 >= 20 && i % 60 < 30 && i % 2 == 0;
        auto beat = NewBeat(target, kT0 + i * 60'000, failed ? "down" : "up", 20'000 + i * 997);
        beat.server = i % 3 == 0 ? "10.0.0.2:443" : "10.0.0.1:443";
        Save(beat);
      }
    }
    uptime::Incident incident;
    incident.id = "i1";
    incident.monitor_id = uptime::TargetID("web");
    incident.started_at = base::FromUnixMillis(kT0 + 20 * 60'000);
    incident.cause = std::string(uptime::kCauseServerError);
    ASSERT_TRUE(repo_.OpenIncident(kBackground, incident));
    ASSERT_TRUE(repo_.CloseIncident(kBackground, incident.monitor_id,
                                    base::FromUnixMillis(kT0 + 30 * 60'000)));
  }

  std::vector<uptime::ReportMonitor> rows_;
  MonitoringReportSource source_{repo_};
  const uptime::ReportPeriod period_{base::FromUnixMillis(kT0),
                                     base::FromUnixMillis(kT0) + hours(6)};
};

TEST_F(MonitoringReportTest, StoredChecksGiveOneReportWhateverTheReaders) {
  auto one = uptime::BuildReport(kBackground, source_, period_, rows_, 1);
  auto three = uptime::BuildReport(kBackground, source_, period_, rows_, 3);
  ASSERT_TRUE(one) << one.error().Message();
  ASSERT_TRUE(three) << three.error().Message();
  EXPECT_EQ(uptime::ReportJSON(*one), uptime::ReportJSON(*three));
  EXPECT_EQ(one->total.checks, 900);
  EXPECT_EQ(one->total.down, 3 * 25);
  EXPECT_EQ(one->incident_count, 1);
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

}  // namespace
}  // namespace dravo::sqlite
