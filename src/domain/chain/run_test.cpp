#include "domain/chain/run.h"

#include <gtest/gtest.h>

#include "domain/chain/outline.h"

namespace dravo::chain {
namespace {

using namespace std::chrono_literals;

base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

Value Captured(std::string variable, std::string value, bool secret) {
  Value v;
  v.variable = std::move(variable);
  v.value = std::move(value);
  v.secret = secret;
  v.step = 0;
  return v;
}

AuthRun AuthIn(std::string_view state) {
  AuthRun auth;
  auth.state = std::string(state);
  return auth;
}

AuthCall Call(std::string name, std::string_view state, int status, Duration took) {
  AuthCall call;
  call.name = std::move(name);
  call.state = std::string(state);
  call.status_code = status;
  call.duration = took;
  return call;
}

StepRun StepIn(std::string_view state, std::string name = "step") {
  StepRun step;
  step.name = std::move(name);
  step.state = std::string(state);
  return step;
}

TEST(RunTest, RedactedMasksSecretsEverywhereTheyWereCopiedAndLeavesTheOriginal) {
  chain::Run run;
  run.state = std::string(kRunFailed);
  run.variables = {Captured("token", "s3cret", true), Captured("id", "42", false)};
  StepRun step = StepIn(kStepFailed);
  step.captured = run.variables;
  step.message = l10n::Phrase::Literal("header X-Token is s3cret, wanted abc");
  step.repeat_value = "s3cret";
  run.steps = {step};
  run.message = step.message;
  run.auth = AuthIn(kAuthSignedIn);
  run.auth->sign_in.name = "Login";

  chain::Run hidden = Redacted(run);
  EXPECT_EQ(hidden.variables[0].value, kSecretMask);
  EXPECT_EQ(hidden.variables[1].value, "42");
  EXPECT_EQ(hidden.steps[0].captured[0].value, kSecretMask);
  EXPECT_EQ(hidden.steps[0].repeat_value, kSecretMask);
  EXPECT_EQ(hidden.steps[0].message.text().find("s3cret"), std::string::npos);
  EXPECT_EQ(hidden.message.text().find("s3cret"), std::string::npos);
  EXPECT_EQ(hidden.auth->sign_in.name, "Login");
  EXPECT_EQ(run.variables[0].value, "s3cret");
  EXPECT_EQ(run.steps[0].captured[0].value, "s3cret");
}

TEST(RunTest, InterruptedCutsOffOnlyARunningRun) {
  const base::Time at = At("2026-01-02T03:04:05Z");
  chain::Run running;
  running.state = std::string(kRunRunning);
  running.auth = AuthIn(kAuthReused);
  running.steps = {StepIn(kStepPassed), StepIn(kStepRetrying), StepIn(kStepWaiting)};
  running.steps[1].wait_until = at + 1s;
  running.steps[1].renewal = std::string(kAuthRunning);

  chain::Run cut = Interrupted(running, at);
  EXPECT_EQ(cut.state, kRunStopped);
  EXPECT_EQ(cut.finished_at, at);
  EXPECT_EQ(cut.auth->state, kAuthReused);
  EXPECT_EQ(cut.steps[0].state, kStepPassed);
  EXPECT_EQ(cut.steps[1].state, kStepStopped);
  EXPECT_TRUE(base::IsZero(cut.steps[1].wait_until));
  EXPECT_EQ(cut.steps[1].renewal, kAuthStopped);
  EXPECT_EQ(cut.steps[2].state, kStepNotRun);

  running.auth->state = std::string(kAuthRunning);
  running.auth->refresh.state = std::string(kStepRunning);
  running.auth->sign_in.state = std::string(kStepWaiting);
  cut = Interrupted(running, at);
  EXPECT_EQ(cut.auth->state, kAuthStopped);
  EXPECT_EQ(cut.auth->refresh.state, kStepStopped);
  EXPECT_EQ(cut.auth->refresh.finished_at, at);
  EXPECT_EQ(cut.auth->sign_in.state, kStepNotRun);

  for (std::string_view state : {kRunPassed, kRunFailed, kRunStopped}) {
    chain::Run done = running;
    done.state = std::string(state);
    EXPECT_EQ(Interrupted(done, at).steps[1].state, kStepRetrying) << state;
  }
}

TEST(RunTest, MonitoringViewsOfFinishedRuns) {
  const base::Time start = At("2026-01-02T03:04:05Z");
  // Failed in its sign-in after a failed refresh and a failed sign-in.
  chain::Run in_sign_in;
  in_sign_in.state = std::string(kRunFailed);
  in_sign_in.started_at = start;
  in_sign_in.finished_at = start + 3s;
  in_sign_in.message = l10n::Phrase::Literal("no");
  in_sign_in.auth = AuthIn(kAuthFailed);
  in_sign_in.auth->refresh = Call("Renew", kStepFailed, 400, 1s);
  in_sign_in.auth->sign_in = Call("Login", kStepFailed, 503, 2s);
  in_sign_in.auth->sign_in.server = "127.0.0.1:8080";
  in_sign_in.auth->sign_in.cause = std::string(uptime::kCauseServerError);
  in_sign_in.steps = {StepIn(kStepNotRun)};
  in_sign_in.steps[0].size = 9;
  uptime::ChainBeat beat = Beat(in_sign_in);
  EXPECT_EQ(beat.break_at, -1);
  EXPECT_TRUE(beat.steps.empty());
  EXPECT_EQ(beat.auth, uptime::AuthOutcome::kFailed);
  EXPECT_EQ(beat.auth_total, 3s);
  uptime::Observation o = Observation(in_sign_in);
  EXPECT_EQ(o.status_code, 503);
  EXPECT_EQ(o.server, "127.0.0.1:8080");
  EXPECT_EQ(o.cause, uptime::kCauseServerError);
  EXPECT_EQ(o.size, 9);
  EXPECT_EQ(o.timing.total, 3s);
  EXPECT_EQ(BreakName(in_sign_in), "Login");

  // Stopped before any sign-in call went out.
  chain::Run stopped;
  stopped.state = std::string(kRunStopped);
  stopped.auth = AuthIn(kAuthStopped);
  o = Observation(stopped);
  EXPECT_EQ(o.cause, uptime::kCauseUnknown);
  EXPECT_EQ(o.failure.key(), "chainrun.fail.stopped");

  // Passed after a renewal, and failed at its second step.
  chain::Run passed;
  passed.state = std::string(kRunPassed);
  passed.steps = {StepIn(kStepPassed), StepIn(kStepPassed), StepIn(kStepPassed)};
  passed.steps[1].renewal = std::string(kAuthRefreshed);
  beat = Beat(passed);
  EXPECT_EQ(beat.break_at, 0);
  EXPECT_EQ(beat.steps.size(), 3u);
  EXPECT_EQ(beat.renewal, uptime::AuthOutcome::kRefreshed);
  EXPECT_TRUE(Observation(passed).cause.empty());
  EXPECT_EQ(BreakName(passed), "");

  passed.state = std::string(kRunFailed);
  passed.failed_step = 1;
  passed.steps[1].name = "Order";
  beat = Beat(passed);
  EXPECT_EQ(beat.break_at, 2);
  EXPECT_EQ(beat.steps.size(), 2u);
  EXPECT_EQ(BreakName(passed), "Order");
}

TEST(OutlineTest, DisplayPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{{base}}/users?id=1", "/users?id=1"}, {" {{base}} ", "/"},
      {"https://example.test", "/"},          {"https://example.test/a#x", "/a"},
      {"https://example.test?q=1", "/?q=1"},  {"users/list", "users/list"},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(DisplayPath(address), want) << address;
}

TEST(OutlineTest, PassesAreVariablesALaterRequestUses) {
  Chain chain;
  chain.auth = Auth();
  chain.auth->sign_in = RequestID("login");
  chain.auth->token_path = "token";
  auto request = [](std::string name, std::string method, std::string url) {
    apiclient::Request r;
    r.name = std::move(name);
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
  };
  auto capture = [](bool enabled, std::string variable) {
    apiclient::Capture c;
    c.enabled = enabled;
    c.path = "id";
    c.variable = std::move(variable);
    return c;
  };
  apiclient::Request first = request("Create", "post", "{{base}}/orders");
  first.captures = {capture(true, " orderId "), capture(true, "unused"), capture(true, "spaced")};
  apiclient::Request second = request("Read", "GET", "{{base}}/orders/{{orderId}}");
  second.notes = "Bearer {{token}} {{ spaced }}";
  apiclient::Request login = request("Login", "POST", "https://id.test/login");

  ChainOutline outline = Outline(chain, {first, second}, login, std::nullopt);
  ASSERT_TRUE(outline.sign_in);
  EXPECT_EQ(outline.sign_in->calls, (std::vector<uptime::ChainCall>{{"Login", "POST", "/login"}}));
  EXPECT_EQ(outline.sign_in->passes, (std::vector<std::string>{"token"}));
  ASSERT_EQ(outline.steps.size(), 2u);
  EXPECT_EQ(outline.steps[0].calls[0], (uptime::ChainCall{"Create", "POST", "/orders"}));
  EXPECT_EQ(outline.steps[0].passes, (std::vector<std::string>{"orderId"}));
  EXPECT_TRUE(outline.steps[1].passes.empty());
  EXPECT_FALSE(Outline(chain, {first}, std::nullopt, std::nullopt).sign_in);
}

}  // namespace
}  // namespace dravo::chain
