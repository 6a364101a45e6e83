#include "domain/chain/chain.h"

#include <gtest/gtest.h>

#include <map>

#include "base/json.h"
#include "domain/chain/validate.h"
#include "domain/chain/verdict.h"
#include "l10n/lang.h"

namespace dravo::chain {
namespace {

using uptime::Assertion;

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
};

Step MakeStep(std::string id, std::string request = "r1") {
  Step step;
  step.id = std::move(id);
  step.request = RequestID(std::move(request));
  return step;
}

Chain MakeChain(std::size_t steps = 1) {
  Chain chain;
  chain.id = "c1";
  chain.name = "Orders";
  for (std::size_t i = 0; i < steps; ++i) chain.steps.push_back(MakeStep("s" + std::to_string(i)));
  return Normalize(chain);
}

std::string Repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The problem of a chain that must have one.
Problem ProblemIn(const l10n::Result<void>& result) {
  if (result) {
    ADD_FAILURE() << "no problem";
    return {};
  }
  const Problem* problem = ProblemOf(result.error());
  if (!problem) {
    ADD_FAILURE() << "not a problem: " << result.error().Message();
    return {};
  }
  EXPECT_EQ(result.error().Message(), problem->message.text());
  EXPECT_TRUE(problem->message.Known()) << problem->message.key() << " is not in the catalogue";
  return *problem;
}

TEST_F(ChainTest, NormalizeTrimsAndKeepsOnlyAKnownPlaceToSave) {
  Chain chain;
  chain.name = "  Orders \n";
  chain.save_to = "Environment";
  Step step = MakeStep(" s1 ", " r1 ");
  step.expect = {{"status", " x ", "equals", " 201 "}};
  step.repeat = Repeat{{{"json", " state ", "equals", "busy"}}, 100, 1000};
  step.override = Override{};
  step.override->query = {{" q ", "", "v"}};
  Step bare = MakeStep("s2");
  bare.override = Override{};
  chain.steps = {step, bare};
  Chain normalized = Normalize(chain);
  EXPECT_EQ(normalized.name, "Orders");
  EXPECT_EQ(normalized.save_to, "run");
  EXPECT_EQ(normalized.steps[0].id, "s1");
  EXPECT_EQ(normalized.steps[0].request, "r1");
  EXPECT_EQ(normalized.steps[0].expect[0], (Assertion{"status", "", "", "201"}));
  EXPECT_EQ(normalized.steps[0].repeat->while_conditions[0].target, "state");
  EXPECT_EQ(normalized.steps[0].override->query[0], (ParamOverride{"q", "set", "v"}));
  EXPECT_FALSE(normalized.steps[1].override.has_value());

  chain.save_to = "environment";
  EXPECT_EQ(Normalize(chain).save_to, "environment");
}

TEST_F(ChainTest, FileKeepsItsKeyOrderAndLeavesEmptyPartsOut) {
  Chain chain = MakeChain(0);
  chain.auth = Auth{RequestID("login"), {}, "data.token", "", {}, {}, {}};
  Step step = MakeStep("s1");
  step.pause_ms = 250;
  step.until = Until{100, 1000};
  step.override = Override{{}, {{"X-Trace", "remove", "dropped"}}, {}};
  chain.steps = {step, MakeStep("s2")};
  auto text = base::json::MarshalIndent(Normalize(chain));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "id": "c1",
  "name": "Orders",
  "saveTo": "run",
  "auth": {
    "signIn": "login",
    "tokenPath": "data.token",
    "tokenVariable": "token"
  },
  "steps": [
    {
      "id": "s1",
      "request": "r1",
      "pauseMs": 250,
      "until": {
        "intervalMs": 100,
        "limitMs": 1000
      },
      "override": {
        "headers": [
          {
            "name": "X-Trace",
            "op": "remove"
          }
        ]
      },
      "expect": []
    },
    {
      "id": "s2",
      "request": "r1",
      "expect": []
    }
  ]
})");
  Chain back;
  ASSERT_TRUE(base::json::Unmarshal(*text, back));
  EXPECT_EQ(back, Normalize(chain));
}

struct ProblemCase {
  std::string name;
  std::function<void(Chain&)> edit;
  std::string code;
  int step;
  std::string key;
  l10n::Args args = {};
  int condition = -1;
  std::string field = {};
  std::string part = {};
  int row = -1;
};

void ExpectProblems(const std::vector<ProblemCase>& cases) {
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain = MakeChain(2);
    c.edit(chain);
    Problem p = ProblemIn(Validate(Normalize(chain)));
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.step, c.step);
    EXPECT_EQ(p.message.key(), "domain.chain.problem." + c.key);
    for (const auto& [name, value] : c.args) EXPECT_EQ(p.message.args().at(name), value) << name;
    if (c.step >= 0) {
      EXPECT_EQ(p.message.args().at("step"), l10n::Arg(c.step + 1.0));
    }
    EXPECT_EQ(p.condition, c.condition);
    EXPECT_EQ(p.field, c.field);
    EXPECT_EQ(p.part, c.part);
    EXPECT_EQ(p.row, c.row);
  }
}

TEST_F(ChainTest, ValidChainsAtTheLimits) {
  std::vector<std::function<void(Chain&)>> edits = {
      [](Chain& c) { c.name = Repeated("𝄞", 128); },
      [](Chain& c) { c.name = Repeated("é", 128); },
      [](Chain& c) { c.name = Repeated("e\u0301", 64); },  // 128 code points
      [](Chain& c) {
        c.steps.clear();
        for (int i = 0; i < 50; ++i) c.steps.push_back(MakeStep("s" + std::to_string(i)));
      },
      [](Chain& c) { c.steps.clear(); },
      [](Chain& c) { c.steps[0].pause_ms = 600'000; },
      [](Chain& c) {
        c.steps[0].until = Until{100, 100};
      },
      [](Chain& c) {
        c.steps[0].until = Until{100, 600'000};
      },
      [](Chain& c) {
        c.steps[0].expect.assign(20, Assertion{"status", "", "", "200"});
      },
      [](Chain& c) {
        c.steps[0].override = Override{{}, {}, {{"a", "remove", "", "bogus"}}};
      },
      [](Chain& c) {
        c.steps[0].override = Override{{},
                                       {},
                                       {{"a", "set", " {{n}} ", "number"},
                                        {"b", "set", "-1.5e3", "number"},
                                        {"c", "set", "true", "boolean"},
                                        {"d", "set", R"({"x": {{v}}})", "json"},
                                        {"e", "set", "anything", "null"},
                                        {"f", "set", "", "string"}}};
      },
      [](Chain& c) {
        c.auth = Auth{RequestID("login"), RequestID("renew"), "data.token", "", "data.refresh", "",
                      "data.exp"};
      },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    Chain chain = MakeChain(2);
    edits[i](chain);
    auto result = Validate(Normalize(chain));
    EXPECT_TRUE(result) << i << ": " << (result ? "" : result.error().Message());
  }
}

TEST_F(ChainTest, ChainAndSignInProblems) {
  auto with_auth = [](Auth auth) { return [auth](Chain& c) { c.auth = auth; }; };
  Auth ok{RequestID("login"), {}, "data.token", "", {}, {}, {}};
  Auth same = ok;
  same.refresh = RequestID("login");
  Auth no_path = ok;
  no_path.token_path = " ";
  Auth bad_expiry = ok;
  bad_expiry.expires_path = "a[";
  Auth bad_refresh_path = bad_expiry;
  bad_refresh_path.refresh_path = "b[";
  Auth bad_variable = ok;
  bad_variable.token_variable = "$dyn";
  Auth bad_refresh_variable = ok;
  bad_refresh_variable.refresh_path = "r";
  bad_refresh_variable.refresh_variable = "a b";
  Auth same_variable = ok;
  same_variable.refresh_path = "r";
  same_variable.refresh_variable = "token";
  // clang-format off
  ExpectProblems({
      {"blank name", [](Chain& c) { c.name = " \t"; }, "nameEmpty", -1, "name-empty"},
      {"129 code points", [](Chain& c) { c.name = Repeated("𝄞", 129); }, "nameTooLong", -1,
       "name-long", {{"max", 128.0}}},
      {"51 steps before a broken step", [](Chain& c) { c.steps.assign(51, MakeStep("")); },
       "tooManySteps", -1, "too-many-steps", {{"max", 50.0}}},
      {"no sign-in", with_auth(Auth{}), "authRequest", -1, "auth-sign-in", {}, -1, "signIn"},
      {"refresh is sign-in", with_auth(same), "authRequest", -1, "auth-refresh-same", {}, -1,
       "refresh"},
      {"no token path", with_auth(no_path), "authPath", -1, "auth-token-path", {}, -1, "tokenPath"},
      {"refresh path before expiry path", with_auth(bad_refresh_path), "authPath", -1, "auth-path",
       {{"path", "b["}}, -1, "refreshPath"},
      {"expiry path", with_auth(bad_expiry), "authPath", -1, "auth-path", {{"path", "a["}}, -1,
       "expiresPath"},
      {"token variable", with_auth(bad_variable), "authVariable", -1, "auth-variable",
       {{"name", "$dyn"}}, -1, "tokenVariable"},
      {"refresh variable", with_auth(bad_refresh_variable), "authVariable", -1, "auth-variable",
       {{"name", "a b"}}, -1, "refreshVariable"},
      {"same variables", with_auth(same_variable), "authVariable", -1, "auth-variable-same", {},
       -1, "refreshVariable"},
  });
  // clang-format on
}

TEST_F(ChainTest, StepProblems) {
  // clang-format off
  ExpectProblems({
      {"repeated identifier", [](Chain& c) { c.steps[1].id = c.steps[0].id; }, "stepId", 1,
       "step-id"},
      {"empty identifier", [](Chain& c) { c.steps[0].id = " "; }, "stepId", 0, "step-id"},
      {"no request", [](Chain& c) { c.steps[1].request = RequestID(""); }, "stepRequest", 1,
       "step-request"},
      {"pause 600001", [](Chain& c) { c.steps[0].pause_ms = 600'001; }, "pause", 0, "pause",
       {{"max", 10.0}}},
      {"negative pause", [](Chain& c) { c.steps[0].pause_ms = -1; }, "pause", 0, "pause"},
      {"wait and repeat, both broken",
       [](Chain& c) {
         c.steps[0].until = Until{1, 0};
         c.steps[0].repeat = Repeat{{}, 1, 0};
       },
       "until", 0, "until-and-repeat"},
      {"interval 99", [](Chain& c) { c.steps[0].until = Until{99, 1000}; }, "until", 0, "until",
       {{"min", 100.0}, {"max", 10.0}}},
      {"limit below interval", [](Chain& c) { c.steps[0].until = Until{500, 400}; }, "until", 0,
       "until"},
      {"limit 600001", [](Chain& c) { c.steps[0].until = Until{100, 600'001}; }, "until", 0,
       "until"},
      {"repeat timing", [](Chain& c) { c.steps[0].repeat = Repeat{{}, 100, 99}; }, "until", 0,
       "until"},
      {"repeat without conditions", [](Chain& c) { c.steps[0].repeat = Repeat{{}, 100, 100}; },
       "repeat", 0, "repeat-empty"},
      {"bad repeat condition",
       [](Chain& c) { c.steps[0].repeat = Repeat{{{"status", "", "", "2xx"}}, 100, 100}; },
       "repeat", 0, "expect", {{"error", "status codes look like 200-299, 304"}}, 0},
      {"21 expectations",
       [](Chain& c) { c.steps[1].expect.assign(21, Assertion{"status", "", "", "x"}); }, "expect",
       1, "too-many-conditions", {{"max", 20.0}}},
      {"third expectation",
       [](Chain& c) {
         c.steps[0].expect = {{"status", "", "", "200"},
                              {"body", "", "contains", "x"},
                              {"header", "", "exists", ""}};
       },
       "expect", 0, "expect", {{"error", "nothing to check is specified"}}, 2},
  });
  // clang-format on
}

TEST_F(ChainTest, OverrideProblems) {
  // A single body row of the second step, and the problem it gives.
  auto body = [](std::string name, BodyOverride row, std::string key, bool names_path = true) {
    l10n::Args args;
    if (names_path) args.emplace("path", row.path);
    return ProblemCase{std::move(name),
                       [row](Chain& c) {
                         c.steps[1].override = Override{{}, {}, {row}};
                       },
                       "override",
                       1,
                       std::move(key),
                       std::move(args),
                       -1,
                       "",
                       "body",
                       0};
  };
  // clang-format off
  ExpectProblems({
      {"51 rows",
       [](Chain& c) {
         Override o;
         o.query.assign(20, ParamOverride{"", "bad", ""});
         o.headers.assign(20, ParamOverride{"h", "set", ""});
         o.body.assign(11, BodyOverride{"a", "set", "", "string"});
         c.steps[0].override = o;
       },
       "override", 0, "override-too-many", {{"max", 50.0}}},
      {"query name",
       [](Chain& c) { c.steps[0].override = Override{{{"a", "set", ""}, {" ", "set", ""}}, {}, {}}; },
       "override", 0, "override-query-name", {}, -1, "", "query", 1},
      {"query op", [](Chain& c) { c.steps[0].override = Override{{{"a", "put", ""}}, {}, {}}; },
       "override", 0, "override-op", {}, -1, "", "query", 0},
      {"header name", [](Chain& c) { c.steps[0].override = Override{{}, {{"", "set", ""}}, {}}; },
       "override", 0, "override-header-name", {}, -1, "", "headers", 0},
      body("empty path", {" ", "set", "", ""}, "override-path-empty", false),
      body("bad path", {"a[", "set", "", ""}, "override-path"),
      body("root path", {"$", "set", "", ""}, "override-path"),
      body("embedded", {"a~b", "set", "", ""}, "override-embedded", false),
      body("body op", {"a", "drop", "", ""}, "override-op", false),
      body("json", {"a", "set", "{", "json"}, "override-json"),
      body("number", {"a", "set", "1.", "number"}, "override-number"),
      body("padded number", {"a", "set", "01", "number"}, "override-number"),
      body("boolean", {"a", "set", "True", "boolean"}, "override-boolean"),
      body("type", {"a", "set", "1", "integer"}, "override-type"),
  });
  // clang-format on
}

TEST_F(ChainTest, ValidateForRunLooksTheRequestsUp) {
  apiclient::Request json = apiclient::NewRequest(RequestID("r1"), "json");
  json.body = {"json", "{\"a\": {{x}}}", {}};
  apiclient::Request text = apiclient::NewRequest(RequestID("r2"), "text");
  text.body = {"text", "{}", {}};
  std::map<std::string, apiclient::Request> saved = {{"r1", json}, {"r2", text}, {"login", json}};
  RequestLookup lookup = [&](const RequestID& id) -> std::optional<apiclient::Request> {
    auto it = saved.find(id.String());
    if (it == saved.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_TRUE(ValidateForRun(MakeChain(2), lookup));
  EXPECT_EQ(ProblemIn(ValidateForRun(MakeChain(0), lookup)).code, "noSteps");
  Chain unnamed = MakeChain(0);
  unnamed.name.clear();
  EXPECT_EQ(ProblemIn(ValidateForRun(unnamed, lookup)).code, "nameEmpty");

  Chain chain = MakeChain(2);
  chain.auth = Normalize(Auth{RequestID("gone"), {}, "t", "", {}, {}, {}});
  Problem p = ProblemIn(ValidateForRun(chain, lookup));
  EXPECT_EQ(p.code, "requestMissing");
  EXPECT_EQ(p.field, "signIn");
  EXPECT_EQ(p.message.key(), "domain.chain.problem.auth-request-missing");
  chain.auth->sign_in = RequestID("login");
  chain.auth->refresh = RequestID("gone");
  EXPECT_EQ(ProblemIn(ValidateForRun(chain, lookup)).field, "refresh");

  chain = MakeChain(2);
  chain.steps[1].request = RequestID("gone");
  p = ProblemIn(ValidateForRun(chain, lookup));
  EXPECT_EQ(p.code, "requestMissing");
  EXPECT_EQ(p.step, 1);
  EXPECT_EQ(p.message.text(), "The request of step 2 isn’t in the collections");

  chain = MakeChain(2);
  chain.steps[1].request = RequestID("r2");
  chain.steps[1].override = Override{{}, {}, {{"a", "set", "1", "number"}}};
  p = ProblemIn(ValidateForRun(chain, lookup));
  EXPECT_EQ(p.code, "override");
  EXPECT_EQ(p.part, "body");
  EXPECT_EQ(p.row, -1);
  EXPECT_EQ(p.message.key(), "domain.chain.problem.override-body");
  chain.steps[1].request = RequestID("r1");
  EXPECT_TRUE(ValidateForRun(chain, lookup));
}

TEST_F(ChainTest, ProblemsRenderInBothLanguages) {
  Chain chain = MakeChain(3);
  chain.steps[2].pause_ms = -5;
  auto result = Validate(chain);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "The pause before step 3 must be up to 10 min");
  l10n::Set("ru");
  EXPECT_EQ(result.error().Message(), "Пауза перед шагом 3 должна быть не больше 10 мин");
  chain.steps.assign(51, MakeStep("x"));
  EXPECT_EQ(Validate(chain).error().Message(), "В цепочке может быть не больше 50 шагов");
}

TEST_F(ChainTest, StepNumbersConvertInOnePlace) {
  EXPECT_EQ(MessageStep(0), 1);
  EXPECT_EQ(ExchangeStep(0), 1);
  EXPECT_EQ(kSignInExchangeStep, 0);
  EXPECT_EQ(BreakStep(2), 3);
  EXPECT_EQ(BreakPosition(BreakStep(2)), 2);
  EXPECT_EQ(BreakPosition(kSignInBreak), -1);
  EXPECT_EQ(BreakPosition(kNoBreak), -1);
  EXPECT_EQ(kChainProblem, -1);
}

uptime::Observation Seen(int status, std::string body = {}) {
  uptime::Observation o;
  o.status_code = status;
  o.body = std::move(body);
  return o;
}

TEST_F(ChainTest, CheckNamesTheCauseOfAFailure) {
  Step plain = MakeStep("s");
  Step body = MakeStep("s");
  body.expect = {{"body", "", "contains", "done"}};
  Step redirect = MakeStep("s");
  redirect.expect = {{"status", "", "", "200"}};
  uptime::Observation refused = Seen(0);
  refused.failure = l10n::Phrase::Literal("connection refused");
  refused.cause = "refused";
  uptime::Observation unexplained = Seen(0);
  unexplained.failure = l10n::Phrase::Literal("broken");
  struct Case {
    const Step& step;
    uptime::Observation observation;
    bool passed;
    std::string cause;
    std::string text;
  } cases[] = {
      {plain, Seen(204), true, "", ""},
      {plain, Seen(503), false, "server-error", "status code 503, expected 200–299"},
      {plain, Seen(404), false, "client-error", "status code 404, expected 200–299"},
      {body, Seen(200, "pending"), false, "condition", "response body doesn’t contain “done”"},
      {body, Seen(500, "pending"), false, "condition", "response body doesn’t contain “done”"},
      {redirect, Seen(302), false, "condition", "status code 302, expected 200"},
      {body, refused, false, "refused", "connection refused"},
      {body, unexplained, false, "unknown", "broken"},
  };
  for (const Case& c : cases) {
    Verdict verdict = Check(c.step, c.observation);
    EXPECT_EQ(verdict.passed, c.passed) << c.text;
    EXPECT_EQ(verdict.cause, c.cause) << c.text;
    EXPECT_EQ(verdict.failure.text(), c.text);
  }
}

TEST_F(ChainTest, RepeatHoldsWhileEveryConditionMatches) {
  Repeat repeat{{{"json", "state", "equals", "busy"}, {"status", "", "", "200"}}, 100, 1000};
  EXPECT_TRUE(Holds(repeat, Seen(200, R"({"state":"busy"})")));
  EXPECT_FALSE(Holds(repeat, Seen(202, R"({"state":"busy"})")));
  EXPECT_FALSE(Holds(repeat, Seen(200, R"({"state":"done"})")));
  uptime::Observation failed = Seen(200, R"({"state":"busy"})");
  failed.failure = l10n::Phrase::Literal("timeout");
  EXPECT_FALSE(Holds(repeat, failed));
  EXPECT_FALSE(Holds(Repeat{}, Seen(200)));

  EXPECT_EQ(Actual(repeat, Seen(200, R"({"state":"busy"})")), "state = busy");
  EXPECT_EQ(Actual(repeat, failed), "");
  EXPECT_EQ(Actual(Repeat{}, Seen(200)), "");
}

TEST_F(ChainTest, LimitReasonSplitsTheLimitIntoMinutesAndSeconds) {
  struct Case {
    std::int64_t limit_ms;
    std::string key;
    std::string text;
  } cases[] = {
      {90'000, "minutes-seconds",
       "the response still matches the repeat condition after 1 min 30 s · state = busy"},
      {60'000, "minutes",
       "the response still matches the repeat condition after 1 min · state = busy"},
      {45'500, "seconds",
       "the response still matches the repeat condition after 45.5 s · state = busy"},
      {90'050, "minutes-seconds",
       "the response still matches the repeat condition after 1 min 30 s · state = busy"},
      {100, "seconds",
       "the response still matches the repeat condition after 0.1 s · state = busy"},
  };
  for (const Case& c : cases) {
    Repeat repeat{{}, 100, c.limit_ms};
    l10n::Phrase reason = LimitReason(repeat, "state = busy");
    EXPECT_EQ(reason.key(), "domain.chain.repeat.limit." + c.key);
    EXPECT_EQ(reason.text(), c.text);
  }
  l10n::Phrase reason = LimitReason(Repeat{{}, 100, 90'000}, "v");
  EXPECT_EQ(reason.args().at("minutes"), l10n::Arg(1.0));
  EXPECT_EQ(reason.args().at("seconds"), l10n::Arg(30.0));
}

}  // namespace
}  // namespace dravo::chain
