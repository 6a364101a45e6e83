// A chain monitor's insight through the monitoring service, called the way the front end calls
// it: JSON argument arrays through the service binding against a real workspace whose chain
// checks are saved through its history store.

#include <gmock/gmock.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/monitoring/monitoring_service_test.h"
#include "app/monitoring/insight/chain_insight.h"
#include "app/monitoring_session.h"
#include "app/shared/errors.h"
#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/repository.h"
#include "platform/storage/vault/collections.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Works on a real workspace whose history is written by hand. Saving the checks directly fixes
// their times, durations and causes, so the expected figures can be counted from each test.
class MonitoringChainTest : public testing::MonitoringRuntimeTest {
 protected:
  void SetUp() override {
    MonitoringRuntimeTest::SetUp();
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    // The session is the one the runtime itself uses, so what a test saves through it is what the
    // service reads.
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    session_ = *session;
  }
  // The id follows from the name, so a second ChainMonitor in the same test saves "r-cart" and
  // "r-order" again under the same ids. A failed save is recorded, yet the id is returned and the
  // test goes on.
  apiclient::RequestID Request(const std::string& name, const std::string& url) {
    apiclient::Request r = apiclient::NewRequest(apiclient::RequestID("r-" + name), name);
    r.url = url;
    auto saved = session_->Collections().Save(base::Context(), "", r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return r.id;
  }
  // A paused monitor of a saved chain of the cart and the order, after a sign-in when asked:
  // nothing but the saved checks reaches its history.
  std::string ChainMonitor(const std::string& name, bool sign_in) {
    chain::Chain c;
    // Derived from the name, so two chains in one test need different names.
    c.id = "c-" + name;
    c.name = name;
    c.save_to = std::string(chain::kSaveToRun);
    if (sign_in) {
      // Signs in and takes a token, with every refresh part left empty.
      c.auth = chain::Auth{.sign_in = Request("login", "https://shop.test/login"),
                           .refresh = {},
                           .token_path = "token",
                           .token_variable = "token",
                           .refresh_path = {},
                           .refresh_variable = {},
                           .expires_path = {}};
    }
    // The order sets the numbers the tests use: the cart is step 1 and the order step 2.
    for (const char* step : {"cart", "order"}) {
      c.steps.emplace_back().request = Request(step, std::string("https://shop.test/") + step);
      c.steps.back().id = chain::StepID(std::string("s-") + step);
    }
    EXPECT_TRUE(session_->Collections().SaveChain(base::Context(), "", c));
    return SavePausedMonitor([&](MonitorDTO& draft) {
      draft.name = name;
      draft.chain = c.id;
    });
  }
  // Saves one check. The break alone decides the result: 0 gives up with status 200, any other
  // value down with 503.
  void Run(const std::string& id, base::Time at, std::int64_t break_at,
           std::vector<std::chrono::nanoseconds> steps, std::string_view cause = "") {
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(id);
    beat.at = at;
    beat.status = std::string(break_at == 0 ? uptime::kStatusUp : uptime::kStatusDown);
    beat.status_code = break_at == 0 ? 200 : 503;
    beat.cause = std::string(cause);
    // The cause is part of the message, so a test can tell whether a message belongs to the cause
    // shown beside it.
    if (!cause.empty()) beat.message = l10n::Phrase::Literal(std::string(cause) + " at the order");
    // The same total for every run, whatever its steps took; the step times are separate figures.
    beat.timing.total = 120ms;
    beat.chain = uptime::ChainBeat{.break_at = break_at,
                                   .auth = uptime::AuthOutcome::kNone,
                                   .renewal = uptime::AuthOutcome::kNone,
                                   .auth_total = {},
                                   .steps = std::move(steps)};
    auto saved = session_->Checks()->SaveBeat(base::Context(), beat);
    // A failed ASSERT leaves this helper only. The test that called it goes on, already marked as
    // failed.
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // Asks for the kind "day" with no bounds of its own. The runs saved below reach back about five
  // hours and are expected to fall inside it.
  std::string Args(const std::string& id) {
    return "[\"" + id + R"(",{"kind":"day","from":"","to":""}])";
  }

  // Shared ownership keeps the session object alive for the fixture even after a test closes the
  // workspace.
  std::shared_ptr<app::MonitoringSession> session_;
  // Read once per test, so the runs keep their exact distance from one another.
  const base::Time now_ = base::Now();
};

TEST_F(MonitoringChainTest, WithoutRunsEveryFigureIsNullButTheNodesAreListed) {
  const std::string plain = Ok("ChainInsight", Args(ChainMonitor("checkout", false)));
  // Compares the raw text, because the difference between null, 0 and an empty list and the order
  // of the keys are the point here.
  for (const char* part :
       {R"("runs":0,"passed":0,"broken":0,"share":null,"p50Ms":null,"p95Ms":null)",
        R"("worst":null,"auth":null,"steps":[{"number":1,"name":"cart")",
        R"("calls":[{"name":"cart","method":"GET","path":"/cart"}],"passes":[])",
        R"("executed":0,"broke":0,"share":null,"p50Ms":null,"p95Ms":null,"cause":"")",
        R"("outcomes":null,"breaks":[])"}) {
    EXPECT_THAT(plain, HasSubstr(part));
  }
  // Decoding the same reply shows that it also reads back into the DTO.
  const auto insight = Decode<ChainInsightDTO>(plain);
  EXPECT_EQ(insight.name, "checkout");
  ASSERT_EQ(insight.steps.size(), 2u);
  EXPECT_EQ(insight.steps[1].number, 2);
  EXPECT_EQ(insight.steps[1].name, "order");

  // With a sign-in the node and its outcomes are there even when nothing signed in.
  const std::string signing = Ok("ChainInsight", Args(ChainMonitor("account", true)));
  EXPECT_THAT(signing, HasSubstr(R"("auth":{"number":0,"name":"","calls":[{"name":"login")"));
  EXPECT_THAT(signing, HasSubstr(R"("outcomes":{"reused":0,"refreshed":0,"refreshedOn401":0,)"
                                 R"("signedIn":0,"signedInOn401":0,"failed":0,)"
                                 R"("signedInAt":[],"failedAt":[]})"));
}

TEST_F(MonitoringChainTest, StepsReportTheirBreaksCausesAndStepsTheOutlineNoLongerHas) {
  const std::string id = ChainMonitor("checkout", false);
  // Three rounds of one DNS break and one timeout make six broken runs, three for each cause, so
  // the causes tie on purpose. With the two passes below there are eight runs.
  for (int i = 0; i < 3; ++i) {
    Run(id, now_ - 5h + i * 1min, 2, {40ms, 2s}, uptime::kCauseDNS);
    Run(id, now_ - 4h + i * 1min, 2, {40ms, 5s}, uptime::kCauseTimeout);
  }
  Run(id, now_ - 3h, 0, {40ms, 60ms});
  // Run before the chain lost its third step.
  Run(id, now_ - 2h, 0, {40ms, 60ms, 30ms});

  const auto insight = Decode<ChainInsightDTO>(Ok("ChainInsight", Args(id)));
  EXPECT_EQ(insight.runs, 8);
  EXPECT_EQ(insight.broken, 6);
  EXPECT_EQ(insight.passed, 2);
  // 2 passed of 8.
  EXPECT_EQ(insight.share, 0.25);
  EXPECT_TRUE(insight.p50_ms);
  EXPECT_EQ(insight.worst, 2);
  ASSERT_EQ(insight.steps.size(), 3u);
  // The cart ran and never broke, so its share is 0 and not null.
  EXPECT_EQ(insight.steps[0].share, 0.0);
  EXPECT_TRUE(insight.steps[0].p50_ms);
  const ChainNodeInsightDTO& order = insight.steps[1];
  // Every run got as far as the order, and 6 of the 8 broke there, which makes 0.75.
  EXPECT_EQ(order.executed, 8);
  EXPECT_EQ(order.broke, 6);
  EXPECT_EQ(order.share, 0.75);
  // As many as by DNS: the earlier cause in their order wins, with its own message.
  EXPECT_EQ(order.cause, "timeout");
  EXPECT_EQ(order.message.text, "timeout at the order");
  // The removed step keeps its place and its figures, but has no name, calls or passes to show.
  const ChainNodeInsightDTO& gone = insight.steps[2];
  EXPECT_EQ(gone.number, 3);
  EXPECT_EQ(gone.name, "");
  EXPECT_TRUE(gone.calls.empty());
  EXPECT_TRUE(gone.passes.empty());
  // Just the last of the saved runs had a third step.
  EXPECT_EQ(gone.executed, 1);

  // The check list shows each check's chain part as stored.
  const std::string beats = Ok("Beats", "[\"" + id + "\",0,1]");
  EXPECT_THAT(beats, HasSubstr(R"("chain":{"break":0,"auth":"","renewal":"","authMs":0,)"
                               R"("stepsMs":[40,60,30]})"));
}

TEST_F(MonitoringChainTest, ARequestMonitorOrNoWorkspaceIsRefused) {
  const std::string request =
      SavePausedMonitor([](MonitorDTO& draft) { draft.request.url = "https://shop.test/health"; });
  // The monitor exists but checks a plain request, which is a different refusal from the unknown
  // id on the next line.
  EXPECT_TRUE(Failure("ChainInsight", Args(request)).Is(app::kNotChain));
  EXPECT_EQ(Failure("ChainInsight", Args("m-gone")).Key(), "domain.uptime.error.not-found");
  // Made before the workspace closes, since saving needs it open. The id is therefore a valid one,
  // and the closed workspace is the reason for the refusal.
  const std::string chain = ChainMonitor("checkout", false);
  ASSERT_TRUE(runtime_->CloseWorkspace(base::Context()));
  EXPECT_TRUE(Failure("ChainInsight", Args(chain)).Is(app::kNoWorkspace));
}

}  // namespace
}  // namespace dravo::api
