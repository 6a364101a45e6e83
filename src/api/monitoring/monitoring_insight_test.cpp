// Insight, comparisons and failure lists of the monitoring service, called the way the front end
// calls them: JSON argument arrays through the service binding against a real workspace whose
// checks are saved through its history store.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <chrono>
#include <string>

#include "api/monitoring/monitoring_service_test.h"
#include "app/monitoring/insight/insight.h"
#include "app/monitoring_session.h"
#include "app/shared/errors.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/repository.h"
#include "testing/command.h"
#include "testing/zone.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Not;

// Both limits are inclusive, so each is tried at its exact value and one nanosecond beyond.
// Fourteen days still give hour cells and one nanosecond more gives day cells. Likewise, 31 days
// keep day columns and one nanosecond more turns them into weeks, while the cells stay days.
TEST(InsightDTOTest, CellsAndColumnsFollowTheLengthOfThePeriod) {
  const base::Time from = base::ParseTime("2026-03-01T00:00:00Z").value();
  struct Case {
    base::Time::duration span;
    std::string cell, column;
  } cases[] = {
      {14 * 24h, "hour", "day"},
      {14 * 24h + 1ns, "day", "day"},
      {31 * 24h, "day", "day"},         // March 1 to 31
      {31 * 24h + 1ns, "day", "week"},  // touches April 1
  };
  for (const Case& c : cases) {
    app::Insight insight;
    insight.report.period = {.from = from, .to = from + c.span, .zone = nullptr};
    const MonitoringInsightDTO dto = ToInsightDTO(insight);
    EXPECT_EQ(dto.cell, c.cell) << c.span.count();
    EXPECT_EQ(dto.column, c.column) << c.span.count();
  }
}

// Opens a fresh workspace with one paused monitor and no history. The tests save their own checks
// and compare exact counts, so no other check may get into the store.
class MonitoringInsightTest : public testing::MonitoringRuntimeTest {
 protected:
  // The monitor is saved into the workspace opened here, so the order matters. A failed ASSERT in
  // SetUp makes gtest skip the test body, which would otherwise run with an empty id_.
  void SetUp() override {
    MonitoringRuntimeTest::SetUp();
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    id_ = SavePausedMonitor([](MonitorDTO& draft) {
      draft.name = "Orders";
      draft.request.url = "https://orders.example.com/health";
    });
  }
  // Saves one check straight into the history store, without a request being sent, so that a test
  // can place it at any moment of the past. Any status but up is stored with code 503, pending
  // included. A failed ASSERT returns only from this helper: the calling test goes on, already
  // marked as failed.
  void Check(base::Time at, std::string_view status, std::string_view cause = "") {
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(id_);
    beat.at = at;
    beat.status = std::string(status);
    beat.status_code = status == uptime::kStatusUp ? 200 : 503;
    beat.timing.total = 40ms;
    beat.cause = std::string(cause);
    // One server for all checks, so the insight groups them into a single row of servers.
    beat.server = "10.0.0.7:443";
    auto saved = (*session)->Checks()->SaveBeat(base::Context(), beat);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  std::string Scope() const {
    return R"({"kind":"monitor","id":")" + id_ + R"(","environmentId":""})";
  }
  std::string FailuresArgs(std::string_view filter, int before, int limit) {
    return "[" + Scope() + "," + std::string(filter) + "," + std::to_string(before) + "," +
           std::to_string(limit) + "]";
  }

  std::string id_;
  // Read once for each test, since gtest builds a new fixture every time, so the offsets of
  // several checks are relative to the same moment. The service reads its own clock a little
  // later, which is why the checks lie whole hours back and not at the edge of a period.
  const base::Time now_ = base::Now();
};

TEST_F(MonitoringInsightTest, AScopeWithoutChecksListsEverythingEmpty) {
  // The text itself is searched first, because it is what the page receives: a decoded list could
  // show that it is empty, but not that it was written as [].
  const std::string json =
      Ok("Insight",
         R"([{"kind":"folder","id":"","environmentId":""},{"kind":"day","from":"","to":""}])");
  // Without checks the availability is null, not 0, which would read as a total outage. "causes"
  // is expected in two shapes: an object of counts inside the totals and an array of rows with
  // shares beside them.
  for (const char* part :
       {R"("availability":null)", R"("grade":"")", R"("p50Ms":null,"p95Ms":null)", R"("causes":{})",
        R"("causes":[])", R"("servers":[])", R"("unstable":[])", R"("shapes":[])",
        R"("cell":"hour")", R"("column":"day")"}) {
    EXPECT_THAT(json, HasSubstr(part));
  }
  const auto insight = Decode<MonitoringInsightDTO>(json);
  // The folder scope with an empty id covers the whole workspace and carries this fixed name
  // instead of a folder's.
  EXPECT_EQ(insight.name, "All monitors");
  ASSERT_EQ(insight.monitors.size(), 1u);
  EXPECT_EQ(insight.monitors[0].id, id_);
  EXPECT_EQ(insight.monitors[0].method, "GET");
  // The strip has its full length without any check: one cell for each hour of the day, all in the
  // state "empty".
  EXPECT_EQ(insight.monitors[0].cells.size(), 24u);
  EXPECT_THAT(insight.monitors[0].cells, Each(Field(&InsightCellDTO::state, "empty")));
  // Each also matches an empty list, so the next expectation proves something only if there are
  // columns.
  EXPECT_FALSE(insight.columns.empty());
  EXPECT_THAT(insight.columns, Each(Field(&InsightColumnDTO::p50_ms, std::nullopt)));
  EXPECT_THAT(insight.from, HasSubstr("T"));
}

TEST_F(MonitoringInsightTest, TotalsSharesAndAComparisonWithAnEmptyPreviousPeriod) {
  Check(now_ - 3h, uptime::kStatusUp);
  Check(now_ - 2h, uptime::kStatusDown, uptime::kCauseTimeout);
  const auto insight = Decode<MonitoringInsightDTO>(
      Ok("Insight", "[" + Scope() + R"(,{"kind":"day","from":"","to":""}])"));
  // One of two checks failed, so the availability is 1 / 2 = 0.5.
  EXPECT_EQ(insight.totals.checks, 2);
  EXPECT_EQ(insight.totals.failures, 1);
  EXPECT_EQ(insight.totals.availability, 0.5);
  EXPECT_EQ(insight.totals.grade, "low");
  EXPECT_EQ(insight.totals.causes, (std::map<std::string, std::int64_t>{{"timeout", 1}}));
  ASSERT_EQ(insight.causes.size(), 1u);
  // A cause's share is taken of the failures and a server's rate of the checks. The single timeout
  // is therefore 1 / 1 = 1.0 here, while the server below has 1 / 2 = 0.5.
  EXPECT_EQ(insight.causes[0].share, 1.0);
  ASSERT_EQ(insight.servers.size(), 1u);
  EXPECT_EQ(insight.servers[0].server, "10.0.0.7:443");
  EXPECT_EQ(insight.servers[0].rate, 0.5);

  const std::string json = Ok("Compare", "[" + Scope() +
                                             R"(,{"kind":"day","from":"","to":""},)"
                                             R"({"kind":"previous","from":"","to":""}])");
  // The previous period has no checks, so there is no availability or p95 to subtract and both
  // differences are null. Failures are a count, which is 0 for an empty period, and the difference
  // is 1 - 0 = 1.
  EXPECT_THAT(json, HasSubstr(R"("difference":{"availability":null,"p95Ms":null,"failures":1)"));
  const auto compared = Decode<MonitoringComparisonDTO>(json);
  EXPECT_EQ(compared.name, "Orders");
  // The two periods meet in one instant, with neither a gap nor an overlap between them.
  EXPECT_EQ(compared.previous.to, compared.current.from);
  EXPECT_EQ(compared.previous.totals.checks, 0);
  EXPECT_EQ(compared.current.totals.checks, 2);

  // The first period is the valid one from above, so the refusal can only come from the unknown
  // kind in the second.
  const auto error = Failure("Compare", "[" + Scope() +
                                            R"(,{"kind":"day","from":"","to":""},)"
                                            R"({"kind":"fortnight","from":"","to":""}])");
  EXPECT_TRUE(error.Is(app::kUnknownReportPeriod)) << error.Message();
}

TEST_F(MonitoringInsightTest, FailurePagesAreClampedAndTheirFiltersChecked) {
  // One more failure than the largest page holds: with 500 or fewer, the size expected below could
  // come from the data instead of the clamp. A second apart, they span little more than eight
  // minutes.
  for (int i = 0; i < 501; ++i) Check(now_ - 10h + i * 1s, uptime::kStatusDown);
  Check(now_ - 1h, uptime::kStatusPending, uptime::kCauseTimeout);
  // An empty field does not restrict the list.
  const std::string any = R"({"cause":"","server":"","from":"","to":""})";
  // A limit of 0 is raised to 1 and, below, one of 10,000 is lowered to 500; neither is an error.
  EXPECT_EQ(Decode<std::vector<BeatDTO>>(Ok("Failures", FailuresArgs(any, 0, 0))).size(), 1u);
  EXPECT_EQ(Decode<std::vector<BeatDTO>>(Ok("Failures", FailuresArgs(any, 0, 10'000))).size(),
            500u);
  const auto unknown = Decode<std::vector<BeatDTO>>(
      Ok("Failures", FailuresArgs(R"({"cause":"unknown","server":"","from":"","to":""})", 0, 2)));
  // The filter "unknown" selects failures saved without a cause, which is Check's default. They
  // come back with an empty cause, not with the filter's word, and the pending check with its
  // timeout is passed over.
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[0].cause, "");

  // Causes are compared by exact case: "timeout" is known, "Timeout" is refused.
  EXPECT_TRUE(Failure("Failures",
                      FailuresArgs(R"({"cause":"Timeout","server":"","from":"","to":""})", 0, 50))
                  .Is(app::kUnknownCause));
  // The bounds are read before anything else, `from` first.
  const auto bad = Failure(
      "Failures",
      FailuresArgs(R"({"cause":"Timeout","server":"","from":"2026-06-01","to":"x"})", 0, 50));
  // All three filled fields are wrong here. A date without a time is no moment, and the value in
  // the arguments shows that `from` was reported, not the "x" of `to` or the cause.
  EXPECT_EQ(bad.Key(), "core.monitoring.error.bad-moment");
  EXPECT_EQ(bad.GetArgs().at("value").Plain(), "2026-06-01");
}

// Hourly failures over three weeks around Berlin's change to summer time on 29 March 2026: a custom
// period of 15 days gets a day cell and a day column for each of Berlin's calendar days (23 hours
// on the day of the change), starting at local midnight in its own offset, in each spelling of TZ
// the system knows, as Python's zoneinfo counts them.
TEST_F(MonitoringInsightTest, DaysAndColumnStartsFollowTheLocalZoneAcrossAChangeOfOffset) {
  // Midnight of March 20 in Berlin, still at +01:00. The 504 hourly checks run into April 10, so
  // they cover the period from March 22 to April 5 with days to spare on both sides, and a day's
  // failures equal its length in hours: 24, or 23 on March 29.
  const base::Time first = base::ParseTime("2026-03-19T23:00:00Z").value();
  constexpr int kHours = 21 * 24;
  for (int h = 0; h < kHours; ++h) {
    Check(first + h * 1h, uptime::kStatusDown, uptime::kCauseServerError);
  }
  // Adding a day to a time with a zone moves Python's wall clock, so each start is a local
  // midnight even across the change. The output has one line a day, such as
  // "2026-03-29T00:00:00+01:00 23".
  const auto counted = dravo::testing::Shell(R"(python3 -c '
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo
berlin = ZoneInfo("Europe/Berlin")
first = datetime(2026, 3, 19, 23, tzinfo=timezone.utc)
checks = [first + timedelta(hours=h) for h in range()" +
                                             std::to_string(kHours) + R"()]
for d in range(15):
    start = datetime(2026, 3, 22, tzinfo=berlin) + timedelta(days=d)
    end = (start + timedelta(days=1)).replace(tzinfo=berlin)
    n = sum(1 for c in checks if start <= c < end)
    print(start.isoformat(), n)
')");
  ASSERT_EQ(counted.status, 0) << counted.output;
  for (const char* tz : {"Europe/Berlin", ":Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin"}) {
    // Set before the call, because the local zone is applied when the service answers: the same
    // saved checks are grouped anew for each spelling.
    const dravo::testing::ZoneScope zone(tz);
    const auto insight = Decode<MonitoringInsightDTO>(Ok(
        "Insight", "[" + Scope() + R"(,{"kind":"custom","from":"2026-03-22","to":"2026-04-05"}])"));
    EXPECT_EQ(insight.cell, "day") << tz;
    EXPECT_EQ(insight.column, "day") << tz;
    ASSERT_EQ(insight.monitors.size(), 1u);
    std::string seen;
    const auto& cells = insight.monitors[0].cells;
    // Runs to the end of the longer list and writes "?" for what the other lacks, so a wrong
    // number of days shows up in the compared text instead of reading past the end.
    for (std::size_t i = 0; i < insight.columns.size() || i < cells.size(); ++i) {
      seen += (i < insight.columns.size() ? insight.columns[i].start : "?") + " " +
              (i < cells.size() ? std::to_string(cells[i].failures) : "?") + "\n";
    }
    EXPECT_EQ(seen, counted.output) << tz;
    EXPECT_EQ(insight.from, "2026-03-22T00:00:00+01:00") << tz;
    // The end is exclusive: the midnight after April 5, already in summer time. The period is thus
    // 15 * 24 - 1 = 359 hours long.
    EXPECT_EQ(insight.to, "2026-04-06T00:00:00+02:00") << tz;
  }
}

// A check's time is written in the offset of the local zone at that moment, on each side of a
// change; without a zone of its own it stays in UTC.
TEST_F(MonitoringInsightTest, BeatsCarryTheOffsetOfTheirMoment) {
  // Berlin's clocks change at 01:00 UTC. This check falls half a second before, the next one a few
  // minutes after, so their local times jump from 01:59 to 03:03.
  Check(base::ParseTime("2026-03-29T00:59:59.5Z").value(), uptime::kStatusUp);
  Check(base::ParseTime("2026-03-29T01:03:43.133Z").value(), uptime::kStatusUp);
  // Asks the service again on every call, so the same two checks are written in whichever zone is
  // set at that time. The newest check comes first.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const BeatDTO& beat :
         Decode<std::vector<BeatDTO>>(Ok("Beats", "[\"" + id_ + "\",0,10]"))) {
      out.push_back(beat.at);
    }
    return out;
  };
  {
    const dravo::testing::ZoneScope zone("Europe/Berlin");
    EXPECT_THAT(texts(), ::testing::ElementsAre("2026-03-29T03:03:43.133+02:00",
                                                "2026-03-29T01:59:59.5+01:00"));
  }
  {
    // An offset with a half hour, the same for both checks because summer time began there earlier
    // in March. The local date is still the 28th: 01:03 less 2:30 is 22:33 of the day before.
    const dravo::testing::ZoneScope zone("America/St_Johns");
    EXPECT_THAT(texts(), ::testing::ElementsAre("2026-03-28T22:33:43.133-02:30",
                                                "2026-03-28T22:29:59.5-02:30"));
  }
  const dravo::testing::ZoneScope zone("UTC");
  EXPECT_THAT(texts(),
              ::testing::ElementsAre("2026-03-29T01:03:43.133Z", "2026-03-29T00:59:59.5Z"));
}

TEST_F(MonitoringInsightTest, CustomDatesTheClockCannotHoldAndPeriodsTooLongAreRefused) {
  // Two days ahead in UTC is a future date in every zone, whatever the hour at which the test
  // runs.
  const std::chrono::year_month_day ahead{std::chrono::floor<std::chrono::days>(base::Now() + 48h)};
  const std::string future =
      fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ahead.year()),
                  static_cast<unsigned>(ahead.month()), static_cast<unsigned>(ahead.day()));
  const auto insight = [this](const std::string& scope, std::string_view from,
                              std::string_view to) {
    return "[" + scope + R"(,{"kind":"custom","from":")" + std::string(from) + R"(","to":")" +
           std::string(to) + R"("}])";
  };
  // A century of one monitor is answered, in day cells and well under the bridge's frame.
  const std::string century = Ok("Insight", insight(Scope(), "1925-01-01", "2024-12-31"));
  EXPECT_THAT(century, HasSubstr(R"("cell":"day")"));
  EXPECT_LT(century.size(), 4u << 20);
  // So is the same century of 24 monitors, with the strips of those that fit; the others come
  // by InsightStrips, as many an answer as fit, also for a monitor asked twice.
  std::vector<std::string> ids = {id_};
  // Starts at 1, since the monitor of SetUp is the first of the 24.
  for (int i = 1; i < 24; ++i) {
    ids.push_back(SavePausedMonitor([i](MonitorDTO& draft) {
      draft.name = "Shop " + std::to_string(i);
      draft.request.url = "https://shop" + std::to_string(i) + ".example.com/health";
    }));
  }
  const std::string all = R"({"kind":"folder","id":"","environmentId":""})";
  const std::string many = Ok("Insight", insight(all, "1925-01-01", "2024-12-31"));
  EXPECT_LT(many.size(), 24u << 20);
  const auto shown = Decode<MonitoringInsightDTO>(many);
  ASSERT_EQ(shown.monitors.size(), 24u);
  const auto fit = static_cast<std::int64_t>(app::StripsPerAnswer(36'525));
  // Without a monitor left over, the test would have nothing to page and monitors[fit] would lie
  // past the end.
  ASSERT_LT(fit, 24);
  EXPECT_EQ(shown.strips, fit);
  // The first `strips` monitors carry their cells: 36,525 days, that is 100 * 365 and 25 leap
  // days. The others are still listed, with no cells.
  EXPECT_EQ(shown.monitors[fit - 1].cells.size(), 36'525u);
  EXPECT_TRUE(shown.monitors[fit].cells.empty());
  // Sends back the bounds exactly as the insight gave them, so the strips cover the same days as
  // its columns.
  const auto strips_of = [&](const std::vector<std::string>& asked) {
    return Decode<std::vector<InsightStripDTO>>(
        Ok("InsightStrips",
           "[" + all + "," + Json(shown.from) + "," + Json(shown.to) + "," + Json(asked) + "]"));
  };
  const std::string later = shown.monitors[fit].id;
  const auto asked = strips_of({later, "m-gone", later});
  // Every id asked takes a place of its own, the repeated and the unknown one too, until the
  // answer is full: three strips, or fewer if fewer fit.
  ASSERT_EQ(asked.size(), std::min<std::size_t>(3, fit));
  EXPECT_EQ(asked[0].id, later);
  EXPECT_EQ(asked[0].cells.size(), 36'525u);
  // The unknown id goes first, so its strip is in the answer even if only one fits. It keeps its
  // place with no cells instead of being dropped, which would shift the strips after it.
  const auto gone = strips_of({"m-gone", later});
  ASSERT_FALSE(gone.empty());
  EXPECT_TRUE(gone[0].cells.empty()) << "an id outside the scope";
  const auto again = strips_of({later});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].cells.size(), 36'525u) << "a monitor asked again";
  EXPECT_EQ(Failure("InsightStrips", "[" + all + R"(,"","",[]])").Key(),
            "core.monitoring-report.error.dates");
  // The first four periods have a start or an end outside the clock's range, and the fifth has not
  // begun yet. The last two have valid dates and fail by their length: 325 years for one monitor,
  // and for the folder a single day more than the century it was given above.
  struct Case {
    std::string scope, from, to;
    std::string_view key;
  } cases[] = {
      {Scope(), "0001-01-01", "0001-01-31", "core.monitoring-report.error.dates"},
      {Scope(), "0202-12-01", "0202-12-31", "core.monitoring-report.error.dates"},
      {Scope(), "9999-01-01", "9999-12-31", "core.monitoring-report.error.dates"},
      {Scope(), "2024-01-01", "9999-12-31", "core.monitoring-report.error.dates"},
      {Scope(), future, future, "core.monitoring-report.error.dates"},
      {Scope(), "1700-01-01", "2024-12-31", "core.monitoring-report.error.period-too-long"},
      {all, "1924-12-31", "2024-12-31", "core.monitoring-report.error.period-too-long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " " + c.to);
    // A report is planned under the same limits as an insight, with the same error keys.
    for (std::string_view method : {"Insight", "PlanReport"}) {
      const l10n::Error refused = Failure(method, insight(c.scope, c.from, c.to));
      EXPECT_EQ(refused.Key(), c.key) << refused.Message();
      EXPECT_THAT(refused.Message(), Not(HasSubstr("monitors")));
    }
  }
}

TEST_F(MonitoringInsightTest, WithoutAWorkspaceTheCallsFail) {
  // The arguments below are the valid ones of the other tests, so the closed workspace is the only
  // reason left to refuse them.
  ASSERT_TRUE(runtime_->CloseWorkspace(base::Context()));
  EXPECT_TRUE(Failure("Insight", "[" + Scope() + R"(,{"kind":"day","from":"","to":""}])")
                  .Is(app::kNoWorkspace));
  EXPECT_TRUE(Failure("Compare", "[" + Scope() +
                                     R"(,{"kind":"day","from":"","to":""},)"
                                     R"({"kind":"previous","from":"","to":""}])")
                  .Is(app::kNoWorkspace));
  EXPECT_TRUE(
      Failure("Failures", FailuresArgs(R"({"cause":"","server":"","from":"","to":""})", 0, 50))
          .Is(app::kNoWorkspace));
}

}  // namespace
}  // namespace dravo::api
