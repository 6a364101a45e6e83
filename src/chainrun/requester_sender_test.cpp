// Runs chains through the real requester against a sign-in server on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/json.h"
#include "chainrun/memory_tokens.h"
#include "chainrun/runner.h"
#include "domain/apiclient/capture.h"
#include "domain/chain/auth.h"
#include "l10n/lang.h"
#include "platform/keychain/keychain.h"
#include "platform/storage/machine/chain_tokens.h"
#include "platform/storage/machine/store.h"
#include "requester/executor.h"
#include "requester/peer_test_support.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::chainrun {
namespace {

using apiclient::RequestID;
using std::string;

string Source(std::string_view path) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return string(root ? root : ".") + "/" + string(path);
}

// What the program's own senders do with an attempt: send it with the run's values and read
// the request's captures from the answer.
class RequesterSender final : public Sender {
 public:
  l10n::Result<Response> Send(const base::Context& ctx, const Attempt& attempt) override {
    std::vector<apiclient::Variable> variables;
    for (const chain::Value& v : attempt.variables) {
      variables.push_back(
          {.key = v.variable, .value = v.value, .enabled = true, .secret = v.secret});
    }
    auto sent = executor_.Execute(ctx, attempt.request, variables, nullptr);
    if (!sent) return std::unexpected(sent.error());
    const traffic::Exchange& exchange = sent->exchange;
    Response response;
    uptime::Observation& o = response.observation;
    if (exchange.failure) {
      o.failure = exchange.failure->message;
      o.cause = string(uptime::kCauseUnknown);
    }
    if (exchange.response) {
      o.status_code = exchange.response->status_code;
      o.headers = exchange.response->headers;
      o.body = exchange.response->body.inline_bytes;
      o.size = exchange.response->body.size;
    }
    o.timing.total = std::chrono::nanoseconds(exchange.timing.total);
    o.server = exchange.server.address;
    const auto& rules = attempt.request.captures;
    for (const apiclient::Captured& c :
         apiclient::CaptureAll(rules, {o.status_code, o.headers, o.body})) {
      if (c.status != apiclient::kCaptured) continue;
      chain::Value v;
      v.variable = c.variable;
      v.value = c.value;
      v.secret = c.secret;
      v.source = rules[static_cast<std::size_t>(c.index)].source;
      v.path = rules[static_cast<std::size_t>(c.index)].path;
      response.captured.push_back(std::move(v));
    }
    return response;
  }

 private:
  requester::Executor executor_{"dravo-test"};
};

class RequesterRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    l10n::Set("en");
    server_ =
        new requester::testing::Peer({"python3", Source("src/chainrun/testdata/token_server.py")});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static apiclient::Request Request(string id, string method, string path) {
    apiclient::Request r;
    r.id = RequestID(id);
    r.name = id;
    r.method = std::move(method);
    r.url = "http://" + server_->Origin() + path;
    return apiclient::Normalize(r);
  }

  RunPlan Plan() const {
    RunPlan plan;
    chain::Auth auth;
    auth.sign_in = RequestID("login");
    auth.refresh = RequestID("refresh");
    auth.token_path = "access_token";
    auth.refresh_path = "refresh_token";
    auth.expires_path = "expires_in";
    plan.chain.id = "c1";
    plan.chain.auth = chain::Normalize(auth);
    chain::Step step;
    step.id = "s1";
    step.request = RequestID("orders");
    plan.chain.steps = {step};
    apiclient::Request orders = Request("orders", "GET", "/orders");
    orders.headers = {
        {.key = "Authorization", .value = "Bearer {{token}}", .enabled = true, .description = ""}};
    plan.requests = {orders};
    apiclient::Request refresh = Request("refresh", "POST", "/refresh");
    refresh.headers = {
        {.key = "X-Refresh", .value = "{{refreshToken}}", .enabled = true, .description = ""}};
    plan.auth = AuthPlan{Request("login", "POST", "/login"), refresh, {"c1", ""}};
    return plan;
  }

  chain::Run Go(chain::TokenStore* tokens = nullptr) {
    Runner runner{&clock_, &sender_, tokens ? tokens : &tokens_, {}};
    return runner.Run(base::Context::Background(), nullptr, Plan(), chain::Run{});
  }

  static int Calls(std::string_view what) {
    RequesterSender sender;
    Attempt attempt;
    attempt.request = Request("log", "GET", "/log");
    auto log = sender.Send(base::Context::Background(), attempt);
    if (!log) return -1;
    auto doc = base::json::Document::Parse(log->observation.body);
    if (!doc) return -1;
    auto n = doc->Root().Find(what);
    return n ? static_cast<int>(n->AsInt()) : 0;
  }

  static inline requester::testing::Peer* server_ = nullptr;
  SystemClock clock_;
  RequesterSender sender_;
  MemoryTokens tokens_;
};

TEST_F(RequesterRunTest, SignsInOnceReusesTheTokenAndRefreshesAfterA401) {
  chain::Run first = Go();
  ASSERT_EQ(first.state, chain::kRunPassed) << first.message.text();
  EXPECT_EQ(first.auth->state, chain::kAuthSignedIn);
  EXPECT_FALSE(base::IsZero(first.auth->expires_at));

  chain::Run second = Go();
  ASSERT_EQ(second.state, chain::kRunPassed) << second.message.text();
  EXPECT_EQ(second.auth->state, chain::kAuthReused);
  EXPECT_EQ(Calls("POST /login"), 1);

  RequesterSender arm;
  Attempt attempt;
  attempt.request = Request("arm", "POST", "/arm-401");
  ASSERT_TRUE(arm.Send(base::Context::Background(), attempt));
  chain::Run third = Go();
  ASSERT_EQ(third.state, chain::kRunPassed) << third.message.text();
  EXPECT_EQ(third.auth->state, chain::kAuthReused);
  EXPECT_EQ(third.steps[0].renewal, chain::kAuthRefreshed);
  EXPECT_EQ(third.steps[0].attempts, 2);
  EXPECT_EQ(Calls("POST /refresh"), 1);
  EXPECT_EQ(Calls("POST /login"), 1);
}

TEST_F(RequesterRunTest, APollingStepRepeatsUntilTheAnswerChanges) {
  RunPlan plan;
  chain::Step step;
  step.id = "poll";
  step.request = RequestID("poll");
  uptime::Assertion pending;
  pending.kind = string(uptime::kKindBody);
  pending.op = string(uptime::kOpContains);
  pending.value = "pending";
  step.repeat = chain::Repeat{{pending}, 100, 5000};
  plan.chain.steps = {step};
  plan.requests = {Request("poll", "GET", "/poll")};
  Runner runner{&clock_, &sender_, nullptr, {}};
  chain::Run run = runner.Run(base::Context::Background(), nullptr, plan, chain::Run{});
  ASSERT_EQ(run.state, chain::kRunPassed) << run.message.text();
  EXPECT_EQ(run.steps[0].attempts, 3);
  EXPECT_EQ(Calls("GET /poll"), 3);
}

// Run by its own ctest entry inside a private D-Bus session with a throw-away keyring.
TEST_F(RequesterRunTest, TokensLiveInTheSecretServiceOnly) {
  if (!std::getenv("DRAVO_SECRET_SERVICE")) GTEST_SKIP() << "no private Secret Service session";
  dravo::testing::TempDir home("dravo-machine");
  auto store = machine::Store::New(home.path());
  store->KeepSecretsIn(std::make_shared<keychain::Keychain>(
      std::string(keychain::kChainTokensService), keychain::System()));
  machine::Workspace workspace = store->For("/work/orders");
  machine::ChainTokens tokens = workspace.Tokens();

  chain::Run run = Go(&tokens);
  ASSERT_EQ(run.state, chain::kRunPassed) << run.message.text();
  auto saved = tokens.GetToken(base::Context::Background(), {"c1", ""});
  ASSERT_TRUE(saved && saved->found);
  const string token = saved->token.value;
  ASSERT_TRUE(token.starts_with("tok-"));

  using dravo::testing::Quoted;
  const auto listed = dravo::testing::Shell("secret-tool search --all service " +
                                            Quoted(keychain::kChainTokensService) + " 2>&1");
  EXPECT_NE(listed.output.find(workspace.FolderName() + "/c1/"), string::npos) << listed.output;
  const char* session_home = std::getenv("HOME");
  for (const string& folder :
       {string(session_home ? session_home : "/nonexistent"), home.path().string()}) {
    const auto found =
        dravo::testing::Shell("grep -rl " + Quoted(token) + " " + Quoted(folder) + " 2>/dev/null");
    EXPECT_EQ(found.output, "") << folder;
  }
  EXPECT_EQ(Go(&tokens).auth->state, chain::kAuthReused);
}

}  // namespace
}  // namespace dravo::chainrun
