#include "app/chains/chain_scenarios.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/chains/chain_details.h"
#include "app/chains/chain_workspace.h"
#include "app/chains/chain_workspace_test_support.h"
#include "app/client/client_scenarios.h"
#include "app/client/client_workspace.h"
#include "app/client/recorded_test_support.h"
#include "app/client/run_variables.h"
#include "app/shared/errors.h"
#include "base/event_hub.h"
#include "chainrun/memory_tokens.h"
#include "domain/chain/problem.h"
#include "domain/traffic/id.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/chain_runs.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "testing/command.h"
#include "testing/exchanges.h"
#include "testing/files.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kToken = "tok-Secret-7f3a";

std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

// Collects run events and lets a test wait for one.
class Events {
 public:
  void Add(const ChainRunUpdate& update) {
    std::lock_guard lock(mu_);
    kinds_.push_back(update.kind);
    cv_.notify_all();
  }
  bool WaitFor(std::string_view kind) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(
        lock, 60s, [&] { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); });
  }
  std::vector<std::string> Kinds() {
    std::lock_guard lock(mu_);
    return kinds_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> kinds_;
};

class ChainScenariosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin_ = std::make_unique<testing::Peer>(std::vector<std::string>{
        "python3", Source("src/app/chains/testdata/token_origin.py"), log_.File("requests.log")});
    space_ = std::make_shared<TestWorkspace>("w1");
    client_ = std::make_unique<ClientScenarios>(
        ClientDeps{.logger = {},
                   .events = nullptr,
                   .workspace = [this]() -> l10n::Result<std::shared_ptr<ClientWorkspace>> {
                     std::lock_guard lock(open_mu_);
                     if (!space_) return std::unexpected(kNoWorkspace);
                     return std::shared_ptr<ClientWorkspace>(space_);
                   },
                   .executor = requester::Executor("VarnholtDravo/test"),
                   .now = {}});
    chains_ = NewChainScenarios(
        ChainsDeps{.logger = {},
                   .events = hub_,
                   .workspace = [this]() -> l10n::Result<std::shared_ptr<ChainWorkspace>> {
                     std::lock_guard lock(open_mu_);
                     if (!space_) return std::unexpected(kNoWorkspace);
                     return std::shared_ptr<ChainWorkspace>(space_);
                   },
                   .client = [this]() -> ClientScenarios& { return *client_; }});
    runs_ = hub_->Subscribe<ChainRunUpdate>(
        [this](const ChainRunUpdate& update) { events_.Add(update); });
  }
  void TearDown() override { chains_->Stop(); }

  apiclient::RequestID Saved(std::string name, std::string method, std::string path,
                             bool bearer = true) {
    apiclient::Request r =
        apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), std::move(name));
    r.method = std::move(method);
    r.url = "http://" + origin_->Origin() + path;
    if (bearer)
      r.headers.push_back({.key = "Authorization",
                           .value = "Bearer {{token}}",
                           .enabled = true,
                           .description = ""});
    auto saved = space_->Collections().Save(base::Context(), "", r);
    if (!saved) {
      ADD_FAILURE() << saved.error().Message();
      return apiclient::RequestID();
    }
    return saved->id;
  }
  chain::Step StepOf(const apiclient::RequestID& request) {
    chain::Step step;
    step.request = request;
    return step;
  }
  chain::Chain SignedIn(std::vector<chain::Step> steps) {
    chain::Chain c = chains_->Draft("orders");
    chain::Auth auth;
    auth.sign_in = Saved("login", "POST", "/login", false);
    auth.token_path = "token";
    c.auth = auth;
    c.steps = std::move(steps);
    return c;
  }
  std::string Received() { return testing::ReadFile(log_.File("requests.log")); }
  int Count(std::string_view line) {
    const std::string log = Received();
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  void Switch(std::shared_ptr<TestWorkspace> next) {
    chains_->Stop();
    {
      std::lock_guard lock(open_mu_);
      space_ = std::move(next);
    }
    chains_->Resume();
  }

  testing::TempDir log_{"chain-origin"};
  std::unique_ptr<testing::Peer> origin_;
  std::mutex open_mu_;
  std::shared_ptr<TestWorkspace> space_;
  std::unique_ptr<ClientScenarios> client_;
  std::shared_ptr<base::EventHub> hub_ = std::make_shared<base::EventHub>();
  std::unique_ptr<ChainScenarios> chains_;
  Events events_;
  base::Subscription runs_;
  base::Context ctx_;
};

TEST_F(ChainScenariosTest, SignsInSendsStepsOverTheClientRoadAndReusesTheToken) {
  auto items = Saved("items", "GET", "/items");
  auto flaky = Saved("flaky", "GET", "/flaky");
  auto saved = chains_->Save(ctx_, "", SignedIn({StepOf(items), StepOf(flaky)}));
  ASSERT_TRUE(saved) << saved.error().Message();

  auto first = chains_->Run(ctx_, saved->id, std::nullopt, "");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->state, chain::kRunPassed) << first->message.String();
  EXPECT_EQ(first->number, 1);
  ASSERT_EQ(first->steps.size(), 2u);
  EXPECT_EQ(first->steps[1].attempts, 2);  // the 401 renewed the token once
  const auto kinds = events_.Kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), "started");
  EXPECT_EQ(kinds.back(), "finished");

  const std::string steps = space_->Sql(
      "SELECT chain_name || ':' || chain_run || ':' || chain_step FROM exchanges WHERE "
      "chain_run_id = '" +
      first->id + "' AND origin = 'client' ORDER BY sequence");
  EXPECT_THAT(steps, HasSubstr("orders:1:0\norders:1:1\norders:1:2\n"));

  auto second = chains_->Run(ctx_, saved->id, std::nullopt, "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->state, chain::kRunPassed);
  EXPECT_EQ(second->number, 2);
  EXPECT_EQ(Count("POST /login"), 2);  // once more after the 401, none for the second run

  auto runs = chains_->Runs(ctx_, saved->id, 5);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].id, second->id);
  auto exchanges = chains_->RunExchanges(ctx_, first->id);
  ASSERT_TRUE(exchanges);
  EXPECT_EQ(exchanges->size(), 5u);  // sign-in, step 1, the 401, its renewal and the retry
}

TEST_F(ChainScenariosTest, UndefinedVariableFailsTheStepUnsent) {
  auto probe = Saved("probe", "GET", "/items?q={{undefinedVar}}", false);
  chain::Chain c = chains_->Draft("probe");
  c.steps = {StepOf(probe)};
  auto run = chains_->Run(ctx_, c.id, c, "");
  ASSERT_TRUE(run) << run.error().Message();
  EXPECT_EQ(run->state, chain::kRunFailed);
  ASSERT_EQ(run->steps.size(), 1u);
  EXPECT_EQ(run->steps[0].cause, uptime::kCauseNotSent);
  EXPECT_THAT(run->steps[0].message.String(), HasSubstr("undefinedVar"));
  EXPECT_EQ(Received(), "");
}

TEST_F(ChainScenariosTest, RefusesChainsThatCannotRunBeforeAnyRecord) {
  chain::Chain empty = chains_->Draft("empty");
  auto none = chains_->Run(ctx_, empty.id, empty, "");
  ASSERT_FALSE(none);
  const chain::Problem* problem = chain::ProblemOf(none.error());
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->code, chain::kProblemNoSteps);

  chain::Chain gone = chains_->Draft("gone");
  gone.steps = {StepOf(apiclient::RequestID("no-such-request"))};
  auto missing = chains_->Run(ctx_, gone.id, gone, "");
  ASSERT_FALSE(missing);
  ASSERT_NE(chain::ProblemOf(missing.error()), nullptr);
  auto steps = chains_->Steps(ctx_, gone);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 1u);
  EXPECT_FALSE((*steps)[0].found);

  EXPECT_EQ(space_->Sql("SELECT count(*) FROM chain_runs"), "0\n");
  // Folders stay inside the collections.
  EXPECT_FALSE(chains_->Save(ctx_, "../outside", chains_->Draft("escape")));
  auto kept = chains_->Save(ctx_, "", chains_->Draft("kept"));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(chains_->Move(ctx_, kept->id, "../outside"));
  auto unsaved = chains_->Run(ctx_, "never-saved", std::nullopt, "");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().Message(), "chain not found");
}

// A step paused for ten minutes: the run is registered until something stops it.
class PausedRunTest : public ChainScenariosTest {
 protected:
  chain::Chain Paused() {
    chain::Step step = StepOf(Saved("items", "GET", "/items", false));
    step.pause_ms = 600'000;
    chain::Chain c = chains_->Draft("slow");
    c.steps = {step};
    auto saved = chains_->Save(ctx_, "", c);
    EXPECT_TRUE(saved);
    return *saved;
  }
  std::future<l10n::Result<chain::Run>> Start(const chain::Chain& c,
                                              base::Context ctx = base::Context()) {
    auto run = std::async(std::launch::async, [this, id = c.id, ctx] {
      return chains_->Run(ctx, id, std::nullopt, "");
    });
    EXPECT_TRUE(events_.WaitFor("paused"));
    return run;
  }
};

TEST_F(PausedRunTest, OneRunPerChainAndStopEndsItStopped) {
  chain::Chain c = Paused();
  auto running = Start(c);
  auto again = chains_->Run(ctx_, c.id, std::nullopt, "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "this chain is already running");
  ASSERT_EQ(chains_->Active().size(), 1u);

  chains_->Stop(c.id);
  auto run = running.get();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state, chain::kRunStopped);
  EXPECT_TRUE(chains_->Active().empty());
  EXPECT_EQ(space_->Sql("SELECT state FROM chain_runs"), "stopped\n");
}

TEST_F(PausedRunTest, CancelledCallStopsTheRun) {
  chain::Chain c = Paused();
  std::stop_source caller;
  auto running = Start(c, base::Context(caller.get_token()));
  caller.request_stop();
  auto run = running.get();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state, chain::kRunStopped);
}

TEST_F(PausedRunTest, WorkspaceSwitchStopsRunsIntoTheOldHistory) {
  chain::Chain c = Paused();
  auto running = Start(c);
  auto old = space_;
  auto next = std::make_shared<TestWorkspace>("w2");
  Switch(next);
  auto run = running.get();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state, chain::kRunStopped);
  EXPECT_EQ(old->Sql("SELECT state FROM chain_runs"), "stopped\n");

  // The new workspace takes runs at once; while stopping none may begin.
  chain::Chain fresh = chains_->Draft("fresh");
  fresh.steps = {StepOf(Saved("items", "GET", "/items", false))};
  auto ran = chains_->Run(ctx_, fresh.id, fresh, "");
  ASSERT_TRUE(ran) << ran.error().Message();
  EXPECT_EQ(ran->state, chain::kRunFailed);  // no bearer token: 401
  chains_->Stop();
  auto refused = chains_->Run(ctx_, fresh.id, fresh, "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kNoWorkspace));
  chains_->Resume();
}

TEST_F(PausedRunTest, DeletingARunningChainForgetsItsHistory) {
  chain::Chain c = Paused();
  auto running = Start(c);
  ASSERT_TRUE(chains_->Delete(ctx_, c.id));
  auto run = running.get();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state, chain::kRunStopped);
  EXPECT_EQ(space_->Sql("SELECT count(*) FROM chain_runs"), "0\n");
  EXPECT_FALSE(chains_->Get(ctx_, c.id));
}

TEST_F(ChainScenariosTest, SecretsQuotedByFailedExpectationsStayOutOfTheDatabase) {
  chain::Step step = StepOf(Saved("items", "GET", "/items"));
  uptime::Assertion expect;
  expect.kind = std::string(uptime::kKindHeader);
  expect.target = "X-Seen-Auth";
  expect.op = std::string(uptime::kOpEquals);
  expect.value = "something else";
  step.expect = {expect};
  chain::Chain c = SignedIn({step});
  auto run = chains_->Run(ctx_, c.id, c, "");
  ASSERT_TRUE(run) << run.error().Message();
  EXPECT_EQ(run->state, chain::kRunFailed);
  EXPECT_THAT(run->steps[0].message.String(), Not(HasSubstr(std::string(kToken))));
  EXPECT_EQ(space_->Grep(kToken), 0);
}

// A long polling run sends many exchanges; the run's list holds the newest 200 of them.
TEST_F(ChainScenariosTest, RunExchangesListsTheNewestTwoHundred) {
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 2500; ++i) {
    traffic::Exchange e = testing::CompletedExchange(traffic::NewID().String(), "api.test",
                                                     "/poll/" + std::to_string(i), 200);
    e.origin = traffic::kOriginClient;
    e.chain.run_id = "run-1";
    e.chain.chain_id = "c1";
    e.chain.run = 1;
    e.chain.step = 1;
    batch.push_back(std::move(e));
  }
  ASSERT_TRUE(space_->ClientExchanges()->SaveBatch(ctx_, batch));
  auto listed = chains_->RunExchanges(ctx_, "run-1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 200u);
  EXPECT_EQ(listed->front().path, "/poll/2499");
  EXPECT_EQ(listed->back().path, "/poll/2300");
  for (std::size_t i = 1; i < listed->size(); ++i) {
    ASSERT_GT((*listed)[i - 1].sequence, (*listed)[i].sequence);
  }
}

TEST(ChainScenariosNoWorkspace, AnswersWithoutAWorkspace) {
  auto chains = NewChainScenarios(
      ChainsDeps{.logger = {},
                 .events = nullptr,
                 .workspace = []() -> l10n::Result<std::shared_ptr<ChainWorkspace>> {
                   return std::unexpected(kNoWorkspace);
                 },
                 .client = []() -> ClientScenarios& { std::abort(); }});
  base::Context ctx;
  EXPECT_TRUE(chains->Active().empty());
  chains->Stop("any");
  auto run = chains->Run(ctx, "c", std::nullopt, "");
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().Is(kNoWorkspace));
  EXPECT_FALSE(chains->LastRuns(ctx));
}

}  // namespace
}  // namespace dravo::app
