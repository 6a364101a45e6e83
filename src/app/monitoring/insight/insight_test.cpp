/*
 * Runs InsightOf, CompareOf, StripsOf and FailuresOf against a workspace on disk, with the clock
 * standing at 13:00 UTC on 2026-06-01. A test first saves monitors and single checks through the
 * fixture, then asks its question and compares the answer with counts worked out by hand from
 * those rows. The ids that Monitor returns tie the two halves together, since checks are stored
 * under them and scopes are asked by them. Refused questions are checked by the identity of their
 * error, not by its text.
 */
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

// The asked span lasts two hours, 10:00 to 12:00, so the previous one must be 08:00 to 10:00. The
// failure at 07:30 lies before both and must not be counted, the one at 09:00 is the previous
// side's single check, and the pass at 11:00 is the current side's.
TEST_F(InsightTest, PreviousIsTheEqualSpanJustBeforeOnTheSameTargets) {
  const std::string id = Monitor("api", "Shop");
  Check(id, "2026-06-01T07:30:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(id, "2026-06-01T09:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(id, "2026-06-01T11:00:00Z", uptime::kStatusUp);
  const ReportPeriod span{
      .kind = "span", .start = At("2026-06-01T10:00:00Z"), .end = At("2026-06-01T12:00:00Z")};

  // The previous period carries the kind alone; its bounds come from the current span.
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
  // The custom day is 2026-06-02, one day after the fixture's clock, and the comparison fails as a
  // whole although its current side is the span that was answered above.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kReportDates));
}

// Strips may be asked for later than the insight they belong to, so their cells must equal the
// insight's one for one, or rows loaded while scrolling would not line up with the first ones.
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
  // The bounds the insight resolved for "day". Asking for the strips with these exact bounds as a
  // span, not with "day" again, keeps both on the same cells.
  const uptime::ReportPeriod& cut = insight->report.period;
  const auto cells = [&](const std::string& id) {
    for (const uptime::MonitorReport& m : insight->report.monitors) {
      if (m.monitor.id.String() == id) return m.cells;
    }
    // An id the insight does not list gives no cells.
    return std::vector<uptime::Cell>{};
  };

  // The ids are asked in another order than the monitors were created, with an unknown one in the
  // middle, so the answer must follow the asked order and keep a place for each id.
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
  // Only the check at 10:10 failed, so one cell of the strip warns. This also proves that the
  // equality above did not compare two empty strips.
  EXPECT_EQ(warned, 1);
  // The unknown target still gets its strip, without cells, so positions in the answer match
  // positions in the question.
  EXPECT_TRUE((*strips)[1].cells.empty());
  EXPECT_EQ((*strips)[2].cells, cells(api));
}

// The unstable window keeps its true start at 09:50, ten minutes before the period, but the time
// counted within the period runs from 10:00 to the failure at 10:05, which is 5 minutes and not
// 15.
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

// History outlives the monitor's file. No monitor "m-gone" is ever saved here, only its checks,
// yet a monitor scope with that id lists them, while a folder or host that matches nothing is an
// error.
TEST_F(InsightTest, FailuresOfADeletedMonitorStayListableButNotOfMissingFoldersOrHosts) {
  Monitor("api", "");
  Check("m-gone", "2026-06-01T09:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check("m-gone", "2026-06-01T09:01:00Z", uptime::kStatusPending);  // no cause stored
  Check("m-gone", "2026-06-01T09:02:00Z", uptime::kStatusUp);

  // A pending check counts as a failure beside the down one, so two of the three stored checks are
  // listed and the pass at 09:02 is left out.
  auto all = FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"}, {}, 0, 50);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].at, At("2026-06-01T09:01:00Z"));  // newest first
  // The cause "unknown" selects failures stored without a cause, here the pending check at 09:01
  // alone.
  auto unknown = FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"},
                            {.cause = "unknown", .server = {}, .from = {}, .to = {}}, 0, 50);
  ASSERT_TRUE(unknown) << unknown.error().Message();
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ((*unknown)[0].status, uptime::kStatusPending);
  // Paging goes by the id of a check, not by its time. Passing the id of the newest failure leaves
  // the one at 09:00, and the check with that id is not repeated.
  auto paged =
      FailuresOf(kCtx, Reading(), {.kind = "monitor", .id = "m-gone"}, {}, (*all)[0].id, 50);
  ASSERT_TRUE(paged) << paged.error().Message();
  ASSERT_EQ(paged->size(), 1u);
  EXPECT_EQ((*paged)[0].at, At("2026-06-01T09:00:00Z"));

  // Questions that must fail instead of giving an empty list. An empty monitor id is refused,
  // unlike the id of a deleted monitor, and so is a cause that is not a known one, even on a scope
  // that has failures.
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
    // Compares with the sentinel itself, so a new wording of the message does not break the case.
    EXPECT_TRUE(listed.error().Is(*c.want)) << listed.error().Message();
  }
}

// The checks the servers line counts, and their failures.
std::pair<std::int64_t, std::int64_t> ServerCounts(const uptime::Report& report) {
  // Both sums start at zero, so a report without servers gives 0 and 0.
  std::pair<std::int64_t, std::int64_t> sum;
  for (const uptime::ServerTally& server : report.servers) {
    sum.first += server.checks;
    sum.second += server.failures;
  }
  return sum;
}

// A report counts its checks twice, in the totals and per server, and the two must agree for every
// kind of scope and for short and long periods. The expected numbers follow from the rows below,
// so adding a row means counting the cases again.
TEST_F(InsightTest, TheServersCountTheChecksAndFailuresOfTheTotalsForEveryScope) {
  const std::string api = Monitor("api", "Shop");
  const std::string web = Monitor("web", "Shop");
  // A second monitor on the host of "api", in another folder, so that the host scope covers two
  // monitors and crosses folders.
  vault::MonitorEntry v2;
  v2.id = uptime::MonitorID("m-api-v2");
  v2.name = "api v2";
  v2.interval_seconds = 60;
  v2.request.method = "GET";
  v2.request.url = "https://api.example.com/v2";
  // Called before the local struct below is declared, because from there on its name hides the
  // fixture's method.
  const std::string api2 = Saved("Ops", std::move(v2));
  // Every status a check is stored with, on one server, another or none, at the period's edges
  // and inside it.
  struct Saved {
    // The rows at 09:59:59.999 and 12:00:00 test the edges: the span includes its start and
    // excludes its end, so of the six rows of "api" four count, and two of those failed.
    std::string target;
    std::string_view at, status, cause, server;
    bool slow;
  } checks[] = {
      {api, "2026-06-01T09:59:59.999Z", uptime::kStatusDown, uptime::kCauseTimeout, "10.0.0.1:443",
       false},
      {api, "2026-06-01T10:00:00Z", uptime::kStatusUp, "", "10.0.0.1:443", false},
      {api, "2026-06-01T10:20:00Z", uptime::kStatusPending, uptime::kCauseTimeout, "10.0.0.1:443",
       false},
      {api, "2026-06-01T10:21:00Z", uptime::kStatusDown, uptime::kCauseServerError, "10.0.0.1:443",
       false},
      {api, "2026-06-01T11:59:59.999Z", uptime::kStatusDegraded, "", "10.0.0.1:443", true},
      {api, "2026-06-01T12:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout, "10.0.0.1:443",
       false},
      {api2, "2026-06-01T10:30:00Z", uptime::kStatusUp, "", "10.0.0.2:443", false},
      {api2, "2026-06-01T10:31:00Z", uptime::kStatusPending, "", "10.0.0.2:443", false},
      {api2, "2026-06-01T11:00:00Z", uptime::kStatusDown, uptime::kCauseRefused, "", false},
      {web, "2026-06-01T10:40:00Z", uptime::kStatusUp, "", "10.0.0.3:443", false},
      {web, "2026-06-01T10:41:00Z", uptime::kStatusDown, uptime::kCauseDNS, "", false},
      {web, "2026-06-01T11:10:00Z", uptime::kStatusUp, "", "10.0.0.1:443", false},
  };
  for (const Saved& c : checks) {
    // Built by hand because Check gives every beat the same server and no remarks.
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(c.target);
    beat.at = At(c.at);
    beat.status = std::string(c.status);
    beat.cause = std::string(c.cause);
    beat.server = std::string(c.server);
    beat.timing.total = std::chrono::milliseconds(40);
    if (c.slow) beat.remarks = uptime::kRemarkSlow;
    Save(beat);
  }
  const ReportPeriod hours{
      .kind = "span", .start = At("2026-06-01T10:00:00Z"), .end = At("2026-06-01T12:00:00Z")};
  // Over 31 days: the day rollups and the day server rows.
  const ReportPeriod days{.kind = "custom", .from = "2026-04-20", .to = "2026-06-01"};
  // The host's 7 checks are the 4 of "api" and the 3 of "api v2". Over the days both edge rows
  // count too, which turns 10 checks with 5 failures into 12 with 7.
  struct Case {
    std::string label;
    ReportScope scope;
    ReportPeriod period;
    std::int64_t checks, failures;
    std::size_t servers;
  } cases[] = {
      {"one monitor, one server", {.kind = "monitor", .id = api}, hours, 4, 2, 1},
      {"one monitor, a server and none", {.kind = "monitor", .id = api2}, hours, 3, 2, 2},
      {"a host of two monitors", {.kind = "host", .id = "api.example.com"}, hours, 7, 4, 3},
      {"a folder", {.kind = "folder", .id = "Shop"}, hours, 7, 3, 3},
      {"every monitor", {.kind = "folder", .id = ""}, hours, 10, 5, 4},
      {"every monitor by days", {.kind = "folder", .id = ""}, days, 12, 7, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto insight = InsightOf(kCtx, Reading(), c.scope, c.period);
    ASSERT_TRUE(insight) << insight.error().Message();
    const uptime::Tally& total = insight->report.total;
    EXPECT_EQ(total.checks, c.checks);
    EXPECT_EQ(total.Failures(), c.failures);
    EXPECT_EQ(ServerCounts(insight->report), std::pair(total.checks, total.Failures()));
    // Checks without a server form an entry of their own: "api v2" has one address and one check
    // with none, which makes 2.
    EXPECT_EQ(insight->report.servers.size(), c.servers);
  }
}

}  // namespace
}  // namespace dravo::app
