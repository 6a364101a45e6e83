#include "app/monitoring/insight/insight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/monitoring/insight/insight_test_support.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/monitor.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
const base::Context kCtx = base::Context::Background();

using testing::At;
using InsightTest = testing::InsightTest;

TEST_F(InsightTest, PreviousIsTheEqualSpanJustBeforeOnTheSameTargets) {
  const std::string id = Monitor("api", "Shop");
  Check(id, "2026-06-01T07:30:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(id, "2026-06-01T09:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(id, "2026-06-01T11:00:00Z", uptime::kStatusUp);
  const ReportPeriod span{
      .kind = "span", .start = At("2026-06-01T10:00:00Z"), .end = At("2026-06-01T12:00:00Z")};

  auto compared = CompareOf(kCtx, Reading(), {.kind = "folder", .id = "Shop"}, span,
                            {.kind = std::string(kPreviousPeriod)});
  ASSERT_TRUE(compared) << compared.error().Message();
  EXPECT_EQ(compared->current.report.period.from, At("2026-06-01T10:00:00Z"));
  EXPECT_EQ(compared->previous.report.period.from, At("2026-06-01T08:00:00Z"));
  EXPECT_EQ(compared->previous.report.period.to, At("2026-06-01T10:00:00Z"));
  EXPECT_EQ(compared->current.report.total.checks, 1);
  EXPECT_EQ(compared->current.report.total.Failures(), 0);
  EXPECT_EQ(compared->previous.report.total.checks, 1);
  EXPECT_EQ(compared->previous.report.total.Failures(), 1);
  EXPECT_EQ(compared->previous.name, "Shop");
  ASSERT_EQ(compared->previous.report.monitors.size(), 1u);

  // An ordinary previous period is resolved on its own; its errors are the comparison's.
  auto refused = CompareOf(kCtx, Reading(), {.kind = "folder", .id = "Shop"}, span,
                           {.kind = "custom", .from = "2026-06-02", .to = "2026-06-02"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kReportDates));
}

TEST_F(InsightTest, StripsAreTheCellsOfTheAskedTargetsAsTheirInsightCutThem) {
  const std::string api = Monitor("api", "Shop");
  const std::string web = Monitor("web", "Shop");
  Check(api, "2026-06-01T09:10:00Z", uptime::kStatusUp);
  Check(web, "2026-06-01T10:10:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(web, "2026-06-01T12:20:00Z", uptime::kStatusUp);
  const ReportScope shop{.kind = "folder", .id = "Shop"};
  auto insight = InsightOf(kCtx, Reading(), shop, {.kind = "day"});
  ASSERT_TRUE(insight) << insight.error().Message();
  ASSERT_EQ(insight->report.monitors.size(), 2u);
  const uptime::ReportPeriod& cut = insight->report.period;
  const auto cells = [&](const std::string& id) {
    for (const uptime::MonitorReport& m : insight->report.monitors) {
      if (m.monitor.id.String() == id) return m.cells;
    }
    return std::vector<uptime::Cell>{};
  };

  auto strips =
      StripsOf(kCtx, Reading(), shop, {.kind = "span", .start = cut.from, .end = cut.to},
               {uptime::TargetID(web), uptime::TargetID("m-gone"), uptime::TargetID(api)});
  ASSERT_TRUE(strips) << strips.error().Message();
  ASSERT_EQ(strips->size(), 3u);
  EXPECT_EQ((*strips)[0].id.String(), web);
  EXPECT_EQ((*strips)[0].cells, cells(web));
  const auto warned =
      std::count_if((*strips)[0].cells.begin(), (*strips)[0].cells.end(),
                    [](const uptime::Cell& c) { return c.state == uptime::CellState::kWarn; });
  EXPECT_EQ(warned, 1);
  EXPECT_TRUE((*strips)[1].cells.empty());
  EXPECT_EQ((*strips)[2].cells, cells(api));
}

TEST_F(InsightTest, WindowsThatBeganBeforeThePeriodCountFromItsStart) {
  const std::string id = Monitor("api", "");
  // down, up, down: the second run of failures opens a window at the first failure.
  Check(id, "2026-06-01T09:50:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(id, "2026-06-01T09:55:00Z", uptime::kStatusUp);
  Check(id, "2026-06-01T10:05:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  auto insight = InsightOf(
      kCtx, Reading(), {.kind = "monitor", .id = id},
      {.kind = "span", .start = At("2026-06-01T10:00:00Z"), .end = At("2026-06-01T12:00:00Z")});
  ASSERT_TRUE(insight) << insight.error().Message();
  ASSERT_EQ(insight->report.unstable.size(), 1u);
  EXPECT_EQ(insight->report.unstable[0].from, At("2026-06-01T09:50:00Z"));
  EXPECT_EQ(uptime::Within(insight->report.unstable[0], insight->report.period), 5min);
}

TEST_F(InsightTest, FailuresOfADeletedMonitorStayListableButNotOfMissingFoldersOrHosts) {
  Monitor("api", "");
  Check("m-gone", "2026-06-01T09:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check("m-gone", "2026-06-01T09:01:00Z", uptime::kStatusPending);  // no cause stored
  Check("m-gone", "2026-06-01T09:02:00Z", uptime::kStatusUp);

  auto all = FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"}, {}, 0, 50);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].at, At("2026-06-01T09:01:00Z"));  // newest first
  auto unknown = FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"},
                            {.cause = "unknown", .server = {}, .from = {}, .to = {}}, 0, 50);
  ASSERT_TRUE(unknown) << unknown.error().Message();
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ((*unknown)[0].status, uptime::kStatusPending);
  auto paged =
      FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"}, {}, (*all)[0].id, 50);
  ASSERT_TRUE(paged) << paged.error().Message();
  ASSERT_EQ(paged->size(), 1u);
  EXPECT_EQ((*paged)[0].at, At("2026-06-01T09:00:00Z"));

  struct Case {
    ReportScope scope;
    uptime::BeatFilter filter;
    const l10n::Error* want;
  } refused[] = {
      {{.kind = "folder", .id = "Nowhere"}, {}, &uptime::kFolderNotFound},
      {{.kind = "host", .id = "gone.example.com"}, {}, &kUnknownReportScope},
      {{.kind = "monitor", .id = ""}, {}, &kUnknownReportScope},
      {{.kind = "monitor", .id = "m-gone"},
       {.cause = "Timeout", .server = {}, .from = {}, .to = {}},
       &kUnknownCause},
  };
  for (const Case& c : refused) {
    auto listed = FailuresOf(kCtx, Reading(), c.scope, c.filter, 0, 50);
    ASSERT_FALSE(listed) << c.scope.kind << " " << c.scope.id;
    EXPECT_TRUE(listed.error().Is(*c.want)) << listed.error().Message();
  }
}

}  // namespace
}  // namespace dravo::app
