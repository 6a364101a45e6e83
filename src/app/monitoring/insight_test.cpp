/*
 * Checks comparison, insight and failure listing against monitors and beats stored in a temporary
 * workspace folder. Each test saves its monitors and beats through the fixture and then asks
 * CompareOf, InsightOf or FailuresOf through a ScopeReading, which joins that workspace to a fixed
 * clock. The expected numbers follow from the instants given to Check, so moving one beat or
 * period edge changes what a test proves. Beats are tied to a target by id alone, which lets a
 * test store checks for a monitor that was never saved.
 */
#include "app/monitoring/insight.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/monitoring/monitoring_test_support.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/repository.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
const base::Context kCtx = base::Context::Background();

// A text that does not parse gives the default time instead of failing here, so a mistyped instant
// shows up later as a wrong comparison.
base::Time At(std::string_view text) { return base::ParseTime(text).value_or(base::Time{}); }

class InsightTest : public ::testing::Test {
 protected:
  // Saves a monitor with a predictable id and returns it for Check: the name "api" gives "m-api"
  // and the host api.example.com. An empty folder puts it at the top.
  std::string Monitor(const std::string& name, const std::string& folder) {
    std::filesystem::create_directories(dir_.path() / "monitors" / "uptime" / folder);
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID("m-" + name);
    entry.name = name;
    entry.interval_seconds = 60;
    entry.request.method = "GET";
    entry.request.url = "https://" + name + ".example.com/";
    auto saved = workspace_.Monitors().Save(kCtx, folder, entry);
    EXPECT_TRUE(saved) << saved.error().Message();
    return entry.id.String();
  }
  // The target need not belong to a saved monitor. Any status other than up gets the code 503,
  // pending included.
  void Check(const std::string& target, std::string_view at, std::string_view status,
             std::string_view cause = "") {
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(target);
    beat.at = At(at);
    beat.status = std::string(status);
    beat.status_code = status == uptime::kStatusUp ? 200 : 503;
    beat.timing.total = 40ms;
    beat.cause = std::string(cause);
    beat.server = "10.0.0.1:443";
    auto saved = workspace_.Checks()->SaveBeat(kCtx, beat);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  ScopeReading Reading() { return {workspace_, clock_, {}}; }

  dravo::testing::TempDir dir_{"insight"};
  testing::FolderWorkspace workspace_{dir_.path(), false};
  // Now is fixed at 13:00, after every period and beat used below, so the results do not depend on
  // the day the tests run.
  ReportClock clock_{.now = At("2026-06-01T13:00:00Z"), .zone = nullptr};
};

TEST_F(InsightTest, PreviousIsTheEqualSpanJustBeforeOnTheSameTargets) {
  const std::string id = Monitor("api", "Shop");
  // The span lasts two hours, from 10:00 to 12:00, so the previous one is 08:00 to 10:00. The
  // check at 07:30 falls before both, 09:00 into the previous and 11:00 into the current.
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
  // The window keeps its real start, 09:50, but only the time from 10:00 to 10:05 counts for the
  // period: 5 of 15 minutes.
  EXPECT_EQ(uptime::Within(insight->report.unstable[0], insight->report.period), 5min);
}

TEST_F(InsightTest, FailuresOfADeletedMonitorStayListableButNotOfMissingFoldersOrHosts) {
  Monitor("api", "");
  // No monitor is saved under this id; its beats are all that is left of it.
  Check("m-gone", "2026-06-01T09:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check("m-gone", "2026-06-01T09:01:00Z", uptime::kStatusPending);  // no cause stored
  Check("m-gone", "2026-06-01T09:02:00Z", uptime::kStatusUp);

  auto all = FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"}, {}, 0, 50);
  ASSERT_TRUE(all) << all.error().Message();
  // The pending check counts as a failure beside the down one; the up check does not.
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].at, At("2026-06-01T09:01:00Z"));  // newest first
  // The filter "unknown" finds the beat that was stored with an empty cause.
  auto unknown = FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"},
                            {.cause = "unknown", .server = {}, .from = {}, .to = {}}, 0, 50);
  ASSERT_TRUE(unknown) << unknown.error().Message();
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ((*unknown)[0].status, uptime::kStatusPending);
  // The id of the newest failure serves as the cursor: the page starts after it, leaving only the
  // older failure at 09:00. A cursor of 0 starts at the newest.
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
