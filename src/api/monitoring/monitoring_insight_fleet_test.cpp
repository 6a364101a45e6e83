// A workspace of 6,000 monitor targets (1,500 paused monitors on the four stands of their folder)
// through the service binding, as the page calls it: the insight of every standard period answers
// in a size the bridge carries, the strips it leaves out come in pages, the comparison answers, and
// a report file of each period is saved.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/monitoring/monitoring_report_dto.h"
#include "api/monitoring/monitoring_service_test.h"
#include "testing/files.h"
#include "testing/zone.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::SizeIs;
namespace fs = std::filesystem;

constexpr int kMonitors = 1'500;
constexpr int kStands = 4;
// Far under the bridge's frame of 64 MiB.
constexpr std::size_t kLargestAnswer = 24u << 20;

std::string Date(base::Time t) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(t)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

class MonitoringFleetTest : public testing::MonitoringRuntimeTest {
 protected:
  void SetUp() override {
    MonitoringRuntimeTest::SetUp();
    const fs::path space = Folder("space");
    ASSERT_TRUE(runtime_->OpenWorkspace({}, space.string()));
    ASSERT_TRUE(runtime_->CloseWorkspace({}));
    // Written while the workspace is closed, so that opening it scans them once.
    const fs::path fleet = space / "monitors" / "uptime" / "fleet";
    std::string stands = R"({"version":1,"stands":[)";
    for (int s = 0; s < kStands; ++s) {
      stands +=
          fmt::format(R"({}{{"environmentId":"stand-{}","scheduled":false}})", s ? "," : "", s);
    }
    dravo::testing::WriteFile(fleet / "folder.json", stands + "]}");
    for (int i = 0; i < kMonitors; ++i) {
      dravo::testing::WriteFile(
          fleet / fmt::format("m{:04}.monitor.json", i),
          fmt::format(R"({{"id":"m{0:04}","name":"Service {0:04}","paused":true,)"
                      R"("intervalSeconds":3600,)"
                      R"("request":{{"method":"GET","url":"https://s{0}.example.com/health"}}}})",
                      i));
    }
    ASSERT_TRUE(runtime_->OpenWorkspace({}, space.string()));
    out_ = Folder("out");
  }

  // The insight's cells with those of the targets it left out, asked in pages of every id still
  // missing; each answer checked for its size.
  std::vector<std::vector<InsightCellDTO>> AllStrips(const MonitoringInsightDTO& insight) {
    std::vector<std::vector<InsightCellDTO>> strips;
    std::vector<std::size_t> missing;  // positions in the insight's monitors
    for (std::size_t i = 0; i < insight.monitors.size(); ++i) {
      strips.push_back(insight.monitors[i].cells);
      if (static_cast<std::int64_t>(i) >= insight.strips) missing.push_back(i);
    }
    while (!missing.empty()) {
      std::vector<std::string> ids;
      for (std::size_t at : missing) ids.push_back(insight.monitors[at].id);
      const std::string json = Ok("InsightStrips", "[" + kAll + "," + Json(insight.from) + "," +
                                                       Json(insight.to) + "," + Json(ids) + "]");
      EXPECT_LT(json.size(), kLargestAnswer);
      const auto answer = Decode<std::vector<InsightStripDTO>>(json);
      if (answer.empty() || answer.size() > ids.size()) {
        ADD_FAILURE() << answer.size() << " strips for " << ids.size() << " ids";
        break;
      }
      for (std::size_t i = 0; i < answer.size(); ++i) {
        EXPECT_EQ(answer[i].id, ids[i]);
        strips[missing[i]] = answer[i].cells;
      }
      missing.erase(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(answer.size()));
    }
    return strips;
  }

  const std::string kAll = R"({"kind":"folder","id":"","environmentId":""})";
  fs::path out_;
};

TEST_F(MonitoringFleetTest, EveryStandardPeriodAnswersInsightComparisonAndAReport) {
  const dravo::testing::ZoneScope zone("UTC");
  const base::Time now = base::Now();
  struct Case {
    std::string label, period;
    std::string cell;
  } cases[] = {
      {"day", R"({"kind":"day","from":"","to":""})", "hour"},
      {"week", R"({"kind":"week","from":"","to":""})", "hour"},
      {"month", R"({"kind":"month","from":"","to":""})", "day"},
      // Fourteen whole dates before yesterday: the longest period of hour cells.
      {"14 dates",
       R"({"kind":"custom","from":")" + Date(now - 15 * 24h) + R"(","to":")" + Date(now - 2 * 24h) +
           R"("})",
       "hour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string json = Ok("Insight", "[" + kAll + "," + c.period + "]");
    EXPECT_LT(json.size(), kLargestAnswer);
    const auto insight = Decode<MonitoringInsightDTO>(json);
    ASSERT_THAT(insight.monitors, SizeIs(kMonitors * kStands));
    EXPECT_EQ(insight.cell, c.cell);
    EXPECT_GE(insight.strips, 1);
    const std::size_t cells = insight.monitors[0].cells.size();
    EXPECT_GE(cells, c.label == "week" ? 6 * 24u : 24u);
    // Counted by hand: matchers over two million cells would take most of the test's time.
    std::size_t odd = 0;
    for (const auto& strip : AllStrips(insight)) {
      if (strip.size() != cells) ++odd;
      for (const InsightCellDTO& cell : strip) odd += cell.state == "empty" ? 0 : 1;
    }
    EXPECT_EQ(odd, 0u);

    const auto compared = Decode<MonitoringComparisonDTO>(
        Ok("Compare", "[" + kAll + "," + c.period + R"(,{"kind":"previous","from":"","to":""}])"));
    EXPECT_EQ(compared.current.from, insight.from);
    EXPECT_EQ(compared.previous.to, insight.from);

    const auto plan = Decode<ReportPlanDTO>(Ok("PlanReport", "[" + kAll + "," + c.period + "]"));
    EXPECT_EQ(plan.targets, kMonitors * kStands);
    saver_.chosen = (out_ / (c.label + ".html")).string();
    const auto saved =
        Decode<SavedReportDTO>(Ok("ExportReport", "[\"r\"," + kAll + "," + c.period + "]"));
    EXPECT_EQ(saved.rows, 0);
    EXPECT_GT(saved.bytes, 0);
    EXPECT_TRUE(fs::is_regular_file(saved.path));
    EXPECT_THAT(dravo::testing::ReadFile(saved.path), ::testing::HasSubstr("Service 1499"));
  }
}

}  // namespace
}  // namespace dravo::api
