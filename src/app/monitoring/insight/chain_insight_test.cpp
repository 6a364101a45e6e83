/*
 * Checks the chain insight against a workspace that holds a saved chain, its monitor and stored
 * beats. The fixture's helpers write these to the workspace, and the tests then call
 * ChainInsightOf with the fixture's reading, so resolving, scanning and counting are tested
 * together. One test counts runs, breaks, sign-ins and an incident over a fixed two hours, one
 * picks between stands, and one goes through the refusals. The chain is saved before its monitor,
 * whose entry refers to it by id.
 */
#include "app/monitoring/insight/chain_insight.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/monitoring/insight/insight_test_support.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/monitor.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using testing::At;
const base::Context kCtx = base::Context::Background();

// The chain's runs from 10:00 to 12:00 on June 1st; the clock stands at 13:00.
const ReportPeriod kSpan{
    .kind = "span", .start = At("2026-06-01T10:00:00Z"), .end = At("2026-06-01T12:00:00Z")};

// Helpers that return an id report a failed save with EXPECT, since ASSERT needs a function
// returning void. The void ones use ASSERT, which ends the helper but not the test that called it.
class ChainInsightTest : public testing::InsightTest {
 protected:
  apiclient::RequestID Request(const std::string& name, const std::string& url) {
    apiclient::Request r = apiclient::NewRequest(apiclient::RequestID("r-" + name), name);
    // Saved in lower case, while the outline is expected to read POST.
    r.method = "post";
    r.url = url;
    auto saved = workspace_.Collections().Save(kCtx, "", r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return r.id;
  }
  // "checkout": a sign-in, then the cart and the order, which sends the token on.
  std::string ChainMonitor(const std::string& folder) {
    chain::Chain c;
    c.id = "c-checkout";
    c.name = "checkout";
    c.save_to = std::string(chain::kSaveToRun);
    // The token goes into the variable `token`, the one the order's URL names, which ties the
    // sign-in to a later step.
    c.auth = chain::Auth{.sign_in = Request("login", "https://shop.example.com/login"),
                         .refresh = {},
                         .token_path = "token",
                         .token_variable = "token",
                         .refresh_path = {},
                         .refresh_variable = {},
                         .expires_path = {}};
    for (const auto& [name, url] :
         {std::pair{"cart", "https://shop.example.com/cart"},
          std::pair{"order", "https://shop.example.com/order?t={{token}}"}}) {
      // The reference into `steps` is used only until the next turn, whose emplace_back may move
      // the elements.
      chain::Step& step = c.steps.emplace_back();
      step.id = chain::StepID(std::string("s-") + name);
      step.request = Request(name, url);
    }
    auto saved = workspace_.Collections().SaveChain(kCtx, "", c);
    EXPECT_TRUE(saved) << saved.error().Message();
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID("m-checkout");
    entry.name = "checkout";
    entry.interval_seconds = 300;
    entry.chain = c.id;
    return Saved(folder, std::move(entry));
  }
  void Run(const std::string& target, std::string_view at, uptime::ChainBeat run,
           std::string_view cause = "") {
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(target);
    beat.at = At(at);
    // Read before `run` is moved into the beat. Any value but 0 is a break, -1 for the sign-in and
    // 1 or 2 for a step, so a failed sign-in also gives a down beat with 503.
    const bool broke = run.break_at != 0;
    beat.status = std::string(broke ? uptime::kStatusDown : uptime::kStatusUp);
    beat.status_code = broke ? 503 : 200;
    beat.cause = std::string(cause);
    beat.timing.total = 100ms;
    beat.chain = std::move(run);
    Save(beat);
  }
  void Environment(const std::string& id, const std::string& name) {
    apiclient::Environment environment;
    environment.id = apiclient::EnvironmentID(id);
    environment.name = name;
    auto saved = workspace_.Environments().Save(kCtx, environment);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // The order of `environments` becomes the order of the folder's stands, and the first is the one
  // a bare monitor id is reported on.
  void Stands(const std::string& folder, const std::vector<std::string>& environments) {
    uptime::FolderFile file{.version = 1, .stands = {}};
    for (const auto& id : environments) file.stands.push_back({.environment_id = id});
    auto saved = workspace_.Monitors().SaveFolderStands(kCtx, folder, file, "", true);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
};

using uptime::AuthOutcome;

TEST_F(ChainInsightTest, CountsRunsBreaksAndSignInsOfThePeriod) {
  const std::string id = ChainMonitor("");
  // An hour before the period starts, so neither this break nor its dns cause may show in the
  // counts below.
  Run(id, "2026-06-01T09:00:00Z", {.break_at = 2, .steps = {40ms, 9s}}, "dns");  // before
  Run(id, "2026-06-01T10:05:00Z",
      {.break_at = 0, .auth = AuthOutcome::kSignedIn, .auth_total = 30ms, .steps = {40ms, 60ms}});
  Run(id, "2026-06-01T10:10:00Z",
      {.break_at = 2, .auth = AuthOutcome::kReused, .steps = {40ms, 5s}}, uptime::kCauseTimeout);
  // The sign-in failed, so no step ran and `steps` is empty: the run counts as broken without
  // counting as an execution of the cart or the order.
  Run(id, "2026-06-01T10:15:00Z", {.break_at = -1, .auth = AuthOutcome::kFailed, .steps = {}},
      uptime::kCauseRefused);
  uptime::Incident incident;
  incident.id = "i1";
  incident.monitor_id = uptime::TargetID(id);
  incident.started_at = At("2026-06-01T09:30:00Z");
  incident.cause = std::string(uptime::kCauseDNS);
  incident.step = 2;
  ASSERT_TRUE(workspace_.Checks()->OpenIncident(kCtx, incident));

  auto insight = ChainInsightOf(kCtx, Reading(), id, kSpan);
  ASSERT_TRUE(insight) << insight.error().Message();
  EXPECT_EQ(insight->name, "checkout");
  EXPECT_EQ(insight->period.from, At("2026-06-01T10:00:00Z"));
  EXPECT_EQ(insight->period.to, At("2026-06-01T12:00:00Z"));
  const uptime::ChainReport& report = insight->report;
  // Only the runs at 10:05, 10:10 and 10:15 lie in the period; the last two broke.
  EXPECT_EQ(report.runs, 3);
  EXPECT_EQ(report.broken, 2);
  ASSERT_EQ(report.steps.size(), 2u);
  // `steps` is indexed from 0 while `break_at` counts from 1, so the break at 2 belongs to
  // `steps[1]`. Both steps ran at 10:05 and 10:10, and neither at 10:15.
  EXPECT_EQ(report.steps[0].executed, 2);
  EXPECT_EQ(report.steps[0].broke, 0);
  EXPECT_TRUE(report.steps[0].Percentiles());
  EXPECT_EQ(report.steps[1].executed, 2);
  EXPECT_EQ(report.steps[1].broke, 1);
  ASSERT_TRUE(report.steps[1].MainCause());
  EXPECT_EQ(report.steps[1].MainCause()->cause, uptime::kCauseTimeout);
  // Sent twice (the reused token sends nothing), broke once: as often as the order, so the
  // sign-in is the worst point.
  EXPECT_EQ(report.auth.executed, 2);
  EXPECT_EQ(report.auth.broke, 1);
  ASSERT_TRUE(report.Worst());
  EXPECT_EQ(report.Worst()->position, -1);
  EXPECT_EQ(report.outcomes.signed_in, 1);
  EXPECT_EQ(report.outcomes.reused, 1);
  EXPECT_EQ(report.outcomes.failed, 1);
  EXPECT_EQ(report.outcomes.failed_at, (std::vector<base::Time>{At("2026-06-01T10:15:00Z")}));

  // The outline comes from the saved chain: names, upper-case methods, what the sign-in passes.
  ASSERT_TRUE(report.outline.sign_in);
  EXPECT_EQ(report.outline.sign_in->passes, (std::vector<std::string>{"token"}));
  ASSERT_EQ(report.outline.steps.size(), 2u);
  EXPECT_EQ(report.outline.steps[1].calls.at(0).name, "order");
  EXPECT_EQ(report.outline.steps[1].calls.at(0).method, "POST");

  // The incident that began before the period and is still open is clipped to it.
  ASSERT_EQ(report.incidents.size(), 1u);
  EXPECT_EQ(report.incidents[0].start, At("2026-06-01T10:00:00Z"));
  EXPECT_EQ(report.incidents[0].end, At("2026-06-01T12:00:00Z"));
  EXPECT_TRUE(report.incidents[0].started_before);
  EXPECT_TRUE(report.incidents[0].open);
  EXPECT_EQ(report.incidents[0].break_at, 2);
  EXPECT_EQ(insight->monitor.incidents, 1);
  // Downtime follows the clipped incident, 12:00 less 10:00, and not the two failed checks.
  // Neither the half hour before the period nor the hour up to the clock's 13:00 counts.
  EXPECT_EQ(insight->monitor.downtime, 2h);
  EXPECT_EQ(insight->monitor.tally.checks, 3);
}

// The stands get different counts, one unbroken run against two runs with one break, so an answer
// read from the wrong stand, or from both together, fails the case.
TEST_F(ChainInsightTest, AMonitorOnStandsIsReportedOnTheStandAskedForOrItsFirst) {
  Environment("prod", "Production");
  Environment("stage", "Staging");
  const std::string id = ChainMonitor("Shop");
  Stands("Shop", {"prod", "stage"});
  // The checks of a monitor on stands are stored under its stands' target ids only.
  Run(id + "~prod", "2026-06-01T10:05:00Z", {.break_at = 0, .steps = {40ms, 60ms}});
  Run(id + "~stage", "2026-06-01T10:05:00Z", {.break_at = 1, .steps = {3s}}, uptime::kCauseTimeout);
  Run(id + "~stage", "2026-06-01T10:10:00Z", {.break_at = 0, .steps = {40ms, 60ms}});

  struct Case {
    std::string asked, name;
    std::int64_t runs, broken;
  } cases[] = {
      {id, "checkout · Production", 1, 0},
      {id + "~stage", "checkout · Staging", 2, 1},
  };
  for (const Case& c : cases) {
    auto insight = ChainInsightOf(kCtx, Reading(), c.asked, kSpan);
    ASSERT_TRUE(insight) << c.asked << ": " << insight.error().Message();
    EXPECT_EQ(insight->name, c.name);
    EXPECT_EQ(insight->report.runs, c.runs) << c.asked;
    EXPECT_EQ(insight->report.broken, c.broken) << c.asked;
  }
}

TEST_F(ChainInsightTest, RefusesWhatIsNotAChainMonitorAndPeriodsAReportRefuses) {
  const std::string chain = ChainMonitor("");
  const std::string request = Monitor("api", "");
  // Each case is refused for one reason: the first four for the monitor asked for, the last three
  // for the period. The custom period is the day after the clock's, and the last span ends before
  // it starts.
  struct Case {
    std::string monitor;
    ReportPeriod period;
    const l10n::Error* want;
  } cases[] = {
      {request, kSpan, &kNotChain},
      {"m-gone", kSpan, &uptime::kNotFound},
      {"", kSpan, &uptime::kNotFound},
      {chain + "~stage", kSpan, &uptime::kNotFound},  // a stand it does not have
      {chain, {.kind = "fortnight"}, &kUnknownReportPeriod},
      {chain, {.kind = "custom", .from = "2026-06-02", .to = "2026-06-02"}, &kReportDates},
      {chain, {.kind = "span", .start = kSpan.end, .end = kSpan.start}, &kReportDates},
  };
  for (const Case& c : cases) {
    auto insight = ChainInsightOf(kCtx, Reading(), c.monitor, c.period);
    // The test has to stop here on success, since error() may only be read from a result that
    // failed. The period's kind is printed because several cases share a monitor.
    ASSERT_FALSE(insight) << c.monitor << " " << c.period.kind;
    EXPECT_TRUE(insight.error().Is(*c.want)) << c.monitor << ": " << insight.error().Message();
  }
}

}  // namespace
}  // namespace dravo::app
