#include "chainrun/runner.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stop_token>

#include "chainrun/fake_clock.h"
#include "chainrun/memory_tokens.h"
#include "domain/chain/auth.h"

namespace dravo::chainrun {
namespace {

using namespace std::chrono_literals;
using apiclient::RequestID;
using std::string;

const base::Time kStart = *base::ParseTime("2026-03-01T10:00:00Z");

Response Answer(int status, string body = "") {
  Response r;
  r.observation.status_code = status;
  r.observation.body = std::move(body);
  r.observation.timing.total = 5ms;
  return r;
}

chain::Value Value(string variable, string value) {
  chain::Value v;
  v.variable = std::move(variable);
  v.value = std::move(value);
  v.source = string(apiclient::kCaptureBody);
  return v;
}

// Answers each attempt from a script per kind ("signIn", "refresh", or "step"); the last
// answer of a script repeats.
class ScriptedSender final : public Sender {
 public:
  using Answer = std::function<l10n::Result<Response>(const Attempt&)>;
  std::map<string, std::deque<Answer>> script;
  std::vector<Attempt> sent;

  l10n::Result<Response> Send(const base::Context&, const Attempt& attempt) override {
    sent.push_back(attempt);
    auto& answers = script[attempt.auth.empty() ? "step" : attempt.auth];
    if (answers.empty()) return Response{};
    Answer next = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return next(attempt);
  }
  int Count(std::string_view kind) const {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const Attempt& a) {
      return (a.auth.empty() ? "step" : a.auth) == kind;
    }));
  }
};

ScriptedSender::Answer Always(Response r) {
  return [r](const Attempt&) -> l10n::Result<Response> { return r; };
}

apiclient::Request Request(string id) {
  apiclient::Request r;
  r.id = RequestID(id);
  r.name = id;
  r.method = "GET";
  r.url = "https://api.test/" + id;
  return r;
}

struct Fixture {
  FakeClock clock{kStart};
  ScriptedSender sender;
  MemoryTokens tokens;
  RunPlan plan;
  std::vector<RunEvent> events;
  Duration limit{};

  void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      chain::Step step;
      step.id = "s" + std::to_string(i);
      step.request = RequestID("r" + std::to_string(i));
      plan.chain.steps.push_back(step);
      plan.requests.push_back(Request("r" + std::to_string(i)));
    }
  }
  void SignIn(bool refresh) {
    chain::Auth auth;
    auth.sign_in = RequestID("login");
    auth.token_path = "access";
    if (refresh) {
      auth.refresh = RequestID("renew");
      auth.refresh_path = "refresh";
    }
    plan.chain.auth = chain::Normalize(auth);
    plan.auth = AuthPlan{Request("login"), std::nullopt, chain::TokenKey{"c1", "dev"}};
    if (refresh) plan.auth->refresh = Request("renew");
  }
  chain::Token Saved() {
    auto found = tokens.GetToken(base::Context(), plan.auth->key);
    return found && found->found ? found->token : chain::Token{};
  }
  chain::Run Go(const base::Context& ctx = {}) {
    Runner runner{&clock, &sender, &tokens, limit};
    chain::Run run;
    run.id = "run-1";
    return runner.Run(
        ctx, [&](const RunEvent& e) { events.push_back(e); }, plan, run);
  }
  std::vector<string> Kinds() const {
    std::vector<string> kinds;
    for (const RunEvent& e : events) kinds.push_back(e.kind);
    return kinds;
  }
};

TEST(RunnerTest, AnEmptyChainPassesAtOnce) {
  Fixture f;
  chain::Run run = f.Go();
  EXPECT_EQ(run.state, chain::kRunPassed);
  EXPECT_EQ(f.Kinds(), (std::vector<string>{"started", "finished"}));
  EXPECT_EQ(run.started_at, kStart);
  EXPECT_FALSE(run.auth);
}

TEST(RunnerTest, Authorization) {
  const string fingerprint_now = [] {
    Fixture f;
    f.SignIn(true);
    return chain::Fingerprint(*f.plan.chain.auth);
  }();
  struct Case {
    string name;
    bool refresh;
    std::optional<chain::Token> saved;
    std::vector<Response> refresh_answers, sign_in_answers;
    string want_auth;
    int want_refreshes, want_sign_ins;
    string want_saved, want_saved_refresh;
  };
  chain::Token no_expiry{"old", "", {}, kStart - 1h, fingerprint_now};
  chain::Token other_settings{"old", "", {}, kStart - 1h, "elsewhere"};
  chain::Token expired{"old", "r-old", kStart - 1min, kStart - 1h, fingerprint_now};
  const Case cases[] = {
      {"reuse without expiry", true, no_expiry, {}, {}, "reused", 0, 0, "old", ""},
      {"other settings sign in again",
       true,
       other_settings,
       {},
       {Answer(200, R"({"access":"new"})")},
       "signedIn",
       0,
       1,
       "new",
       ""},
      {"refresh keeps the refresh token",
       true,
       expired,
       {Answer(200, R"({"access":"fresh"})")},
       {},
       "refreshed",
       1,
       0,
       "fresh",
       "r-old"},
      {"failed refresh then sign-in",
       true,
       expired,
       {Answer(400)},
       {Answer(200, R"({"access":"new","refresh":"r2"})")},
       "signedIn",
       1,
       1,
       "new",
       "r2"},
      {"no token in the answer",
       false,
       std::nullopt,
       {},
       {Answer(200, R"({"other":1})")},
       "failed",
       0,
       1,
       "",
       ""},
      {"failed sign-in deletes the token",
       false,
       other_settings,
       {},
       {Answer(500)},
       "failed",
       0,
       1,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Steps(1);
    f.SignIn(c.refresh);
    if (c.saved) {
      chain::Token saved = *c.saved;
      if (!c.refresh && saved.fingerprint == fingerprint_now) {
        saved.fingerprint = chain::Fingerprint(*f.plan.chain.auth);
      }
      (void)f.tokens.SaveToken({}, f.plan.auth->key, saved);
    }
    for (const Response& r : c.refresh_answers) f.sender.script["refresh"].push_back(Always(r));
    for (const Response& r : c.sign_in_answers) f.sender.script["signIn"].push_back(Always(r));
    f.sender.script["step"].push_back(Always(Answer(200)));

    chain::Run run = f.Go();
    ASSERT_TRUE(run.auth);
    EXPECT_EQ(run.auth->state, c.want_auth);
    EXPECT_EQ(f.sender.Count("refresh"), c.want_refreshes);
    EXPECT_EQ(f.sender.Count("signIn"), c.want_sign_ins);
    EXPECT_EQ(f.Saved().value, c.want_saved);
    EXPECT_EQ(f.Saved().refresh, c.want_saved_refresh);
    if (c.want_auth == "failed") {
      EXPECT_EQ(run.state, chain::kRunFailed);
      EXPECT_EQ(run.failed_step, -1);
      EXPECT_EQ(run.message.key(), "chainrun.auth.failed");
      EXPECT_EQ(run.steps[0].state, chain::kStepNotRun);
      EXPECT_EQ(f.sender.Count("step"), 0);
    } else {
      EXPECT_EQ(run.state, chain::kRunPassed);
      // The step sees the token, in a secret value of the sign-in.
      const auto& vars = f.sender.sent.back().variables;
      ASSERT_FALSE(vars.empty());
      EXPECT_EQ(vars[0].variable, "token");
      EXPECT_EQ(vars[0].value, c.want_saved);
      EXPECT_TRUE(vars[0].secret);
    }
    if (c.name == "failed refresh then sign-in") {
      EXPECT_EQ(run.auth->refresh.state, chain::kStepFailed);
      EXPECT_FALSE(run.auth->message.IsZero());
    }
  }
}

TEST(RunnerTest, A401RenewsOnceAndASecond401Fails) {
  for (bool second_401 : {false, true}) {
    SCOPED_TRACE(second_401);
    Fixture f;
    f.Steps(1);
    f.SignIn(false);
    f.sender.script["signIn"].push_back(Always(Answer(200, R"({"access":"t"})")));
    f.sender.script["step"] = {Always(Answer(401)), Always(Answer(second_401 ? 401 : 200))};
    chain::Run run = f.Go();
    EXPECT_EQ(f.sender.Count("signIn"), 2);
    EXPECT_EQ(f.sender.Count("step"), 2);
    EXPECT_EQ(run.steps[0].renewal, chain::kAuthSignedIn);
    EXPECT_EQ(run.auth->state, chain::kAuthSignedIn);
    EXPECT_EQ(run.state, second_401 ? chain::kRunFailed : chain::kRunPassed);
  }
}

TEST(RunnerTest, RetriesByRepeatAndWait) {
  // Until: the failed first attempt's captures give way to the second's.
  {
    Fixture f;
    f.Steps(2);
    f.plan.chain.steps[0].until = chain::Until{100, 1000};
    Response first = Answer(500);
    first.captured = {Value("a", "1"), Value("b", "1")};
    Response second = Answer(200);
    second.captured = {Value("a", "2")};
    f.sender.script["step"] = {Always(first), Always(second), Always(Answer(200))};
    chain::Run run = f.Go();
    EXPECT_EQ(run.state, chain::kRunPassed);
    EXPECT_EQ(run.steps[0].attempts, 2);
    ASSERT_EQ(run.steps[0].captured.size(), 1u);
    EXPECT_EQ(run.steps[0].captured[0].value, "2");
    ASSERT_EQ(run.variables.size(), 2u);
    EXPECT_EQ(run.variables[0].value, "2");
    EXPECT_EQ(run.variables[1].value, "1");
    EXPECT_EQ(f.sender.sent[2].variables.size(), 2u);
  }
  // Repeat: the attempt after 200 ms would start past the 250 ms limit, so none is waited for.
  {
    Fixture f;
    f.Steps(1);
    uptime::Assertion pending;
    pending.kind = string(uptime::kKindStatus);
    pending.value = "202";
    f.plan.chain.steps[0].repeat = chain::Repeat{{pending}, 100, 250};
    f.sender.script["step"] = {Always(Answer(202))};
    chain::Run run = f.Go();
    EXPECT_EQ(run.state, chain::kRunFailed);
    EXPECT_EQ(run.steps[0].attempts, 3);
    EXPECT_EQ(run.steps[0].reason, chain::kReasonRepeatLimit);
    EXPECT_EQ(run.steps[0].cause, uptime::kCauseCondition);
    EXPECT_EQ(run.finished_at - run.started_at, 200ms);
  }
  // A wait never sends again what was not sent or was denied.
  for (bool denied : {false, true}) {
    Fixture f;
    f.Steps(1);
    f.plan.chain.steps[0].until = chain::Until{100, 1000};
    if (denied) {
      Response refused;
      refused.observation.failure = l10n::Phrase::Literal("address not allowed");
      refused.observation.cause = string(uptime::kCauseDenied);
      f.sender.script["step"] = {Always(refused)};
    } else {
      f.sender.script["step"] = {[](const Attempt&) -> l10n::Result<Response> {
        return std::unexpected(l10n::Error::Plain("no route"));
      }};
    }
    chain::Run run = f.Go();
    EXPECT_EQ(run.steps[0].attempts, 1) << denied;
    EXPECT_EQ(run.steps[0].cause, denied ? uptime::kCauseDenied : uptime::kCauseNotSent);
  }
}

TEST(RunnerTest, StoppingDuringAPause) {
  Fixture f;
  f.Steps(2);
  f.plan.chain.steps[0].pause_ms = 5000;
  std::stop_source stop;
  Runner runner{&f.clock, &f.sender, nullptr, {}};
  chain::Run run = runner.Run(
      base::Context(stop.get_token()),
      [&](const RunEvent& e) {
        if (e.kind == kEventPaused) stop.request_stop();
      },
      f.plan, chain::Run{});
  EXPECT_EQ(run.state, chain::kRunStopped);
  EXPECT_EQ(run.message.key(), "chainrun.fail.stopped");
  EXPECT_EQ(run.steps[0].state, chain::kStepStopped);
  EXPECT_EQ(run.steps[1].state, chain::kStepNotRun);
  EXPECT_EQ(f.sender.sent.size(), 0u);
}

TEST(RunnerTest, TheRunLimitFailsTheRunWithATimeout) {
  struct Case {
    Duration limit;
    string key, arg;
    double value;
  };
  const Case cases[] = {{90s, "chainrun.fail.limit", "minutes", 1},
                        {30s, "chainrun.fail.limit-seconds", "seconds", 30}};
  for (const Case& c : cases) {
    Fixture f;
    f.Steps(2);
    f.limit = c.limit;
    f.plan.chain.steps[0].until = chain::Until{7000, 600000};
    f.sender.script["step"] = {Always(Answer(500))};
    chain::Run run = f.Go();
    EXPECT_EQ(run.state, chain::kRunFailed);
    EXPECT_EQ(run.failed_step, 0);
    EXPECT_EQ(run.steps[0].cause, uptime::kCauseTimeout);
    EXPECT_EQ(run.steps[1].state, chain::kStepNotRun);
    EXPECT_EQ(run.message.key(), c.key);
    ASSERT_TRUE(run.message.args().contains(c.arg));
    EXPECT_EQ(run.finished_at - run.started_at, c.limit);
    EXPECT_EQ(f.Kinds().back(), "finished");
  }
}

TEST(RunnerTest, MessagesNeverQuoteTheToken) {
  Fixture f;
  f.Steps(1);
  f.SignIn(false);
  f.sender.script["signIn"].push_back(Always(Answer(200, R"({"access":"tok-123"})")));
  uptime::Assertion body;
  body.kind = string(uptime::kKindBody);
  body.op = string(uptime::kOpContains);
  body.value = "done";
  f.plan.chain.steps[0].expect = {body};
  f.sender.script["step"] = {Always(Answer(200, "echo tok-123"))};
  chain::Run run = f.Go();
  EXPECT_EQ(run.state, chain::kRunFailed);
  EXPECT_EQ(run.message.text().find("tok-123"), string::npos) << run.message.text();
}

}  // namespace
}  // namespace dravo::chainrun
