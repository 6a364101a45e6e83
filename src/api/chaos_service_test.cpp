#include "api/chaos_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/methods.h"
#include "api/shell_doubles_test.h"
#include "app/chaos/new_session_chaos.h"
#include "app/fixtures_test.h"
#include "app/runtime.h"
#include "app/subsystems.h"

namespace dravo::api {
namespace {

const base::Context kCtx;

class ChaosServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::Subsystems subsystems;
    subsystems.session_chaos = app::NewSessionChaos;
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<ChaosService>(*runtime_, broadcast_);
    service_->Bind(methods_);
  }
  void TearDown() override {
    if (runtime_) {
      EXPECT_TRUE(runtime_->CloseContext({}));
    }
  }

  void OpenWorkspace() {
    const std::filesystem::path folder = home_.path() / "space";
    std::filesystem::create_directories(folder);
    auto opened = runtime_->OpenWorkspace(kCtx, folder.string());
    ASSERT_TRUE(opened) << opened.error().Message();
  }

  std::string Call(std::string_view method, std::string_view args = "[]") {
    auto answer = methods_.Call(ChaosService::kName, method, args);
    return answer ? *answer : "failed: " + answer.error().Message();
  }

  app::testing::IsolatedHome home_;
  testing::RecordingBroadcaster broadcast_;
  Methods methods_;
  std::unique_ptr<app::Runtime> runtime_;
  std::unique_ptr<ChaosService> service_;
};

TEST_F(ChaosServiceTest, WithoutAWorkspaceReadsAreEmptyAndChangesFail) {
  EXPECT_EQ(Call("ServiceName"), R"("ChaosService")");
  EXPECT_EQ(Call("State"),
            R"({"enabled":false,"activeProfileId":"","activeProfileName":"","run":null})");
  EXPECT_EQ(Call("Runs"), "[]");
  EXPECT_EQ(Call("Profiles"), "[]");
  EXPECT_EQ(Call("Problems"), "[]");
  EXPECT_EQ(Call("Profile", R"(["x"])"), "null");
  EXPECT_EQ(Call("SetEnabled", "[true]"), "failed: no workspace is open");
  EXPECT_EQ(Call("Create", R"(["Slow"])"), "failed: no workspace is open");

  EXPECT_EQ(
      Call("NewRule"),
      R"({"id":"","enabled":false,"method":"","host":"","path":"/**","label":"All requests",)"
      R"("inert":false,"delay":{"enabled":true,"probability":100,"response":{"minMs":2000,)"
      R"("maxMs":2000},"request":null},"errors":{"enabled":false,"probability":10,"codes":[503],)"
      R"("retryAfterSec":null,"moment":"before"},"network":{"enabled":false,"probability":5,)"
      R"("kinds":["drop"],"hangSec":60,"moment":"before"},"speed":{"enabled":false,)"
      R"("probability":100,"preset":"3g","downKBps":150,"upKBps":50,"latencyMs":250}})");
  const std::string limits = Call("Limits");
  EXPECT_NE(limits.find(R"("presetCodes":[500,502,503,504,429])"), std::string::npos) << limits;
  EXPECT_NE(limits.find(R"("speedPresets":[{"id":"edge","downKBps":30,"upKBps":15,)"
                        R"("latencyMs":500},{"id":"3g")"),
            std::string::npos)
      << limits;
}

TEST_F(ChaosServiceTest, NamesComeBackAsProblemsAndCopiesAreNumbered) {
  OpenWorkspace();
  struct Case {
    std::string name;
    std::string problem;
  };
  ASSERT_EQ(Call("Create", R"(["Slow"])").find(R"("problem":null)") != std::string::npos, true);
  for (
      const Case& c : std::vector<Case>{
          {"   ", R"({"field":"name","code":"empty","message":"chaos profile has no name"})"},
          {"SLOW",
           R"({"field":"name","code":"taken","message":"a chaos profile with this name already exists"})"},
          {std::string(129, 'x'),
           R"({"field":"name","code":"tooLong","message":"chaos profile name is longer than 128 characters"})"},
      }) {
    EXPECT_EQ(Call("Create", R"([")" + c.name + R"("])"),
              R"({"profile":null,"problem":)" + c.problem + "}")
        << c.name;
  }
  auto id = [&](const std::string& name) {
    auto profiles = service_->Profiles();
    for (const auto& p : profiles.value()) {
      if (p.name == name) return p.id;
    }
    return std::string();
  };
  ASSERT_TRUE(service_->Duplicate(kCtx, id("Slow")));
  ASSERT_TRUE(service_->Duplicate(kCtx, id("Slow")));
  EXPECT_FALSE(id("Copy of Slow").empty());
  EXPECT_FALSE(id("Copy of Slow 2").empty());

  const auto events = broadcast_.EmittedHere();
  EXPECT_EQ(Call("Delete", R"(["no-such-profile"])"), "failed: chaos profile not found");
  EXPECT_EQ(broadcast_.EmittedHere(), events);
  EXPECT_EQ(Call("Delete", R"([")" + id("Copy of Slow 2") + R"("])"), "");
  EXPECT_EQ(broadcast_.Names().back(), "chaos:profiles-changed");

  // A rule without an id is appended with a new one.
  ChaosRuleDTO rule = ChaosService::NewRule();
  rule.enabled = true;
  auto saved = service_->SaveRule(kCtx, id("Slow"), rule);
  ASSERT_TRUE(saved && saved->rule);
  EXPECT_EQ(saved->rule->id.size(), 36u);
  auto profiles = service_->Profiles();
  ASSERT_TRUE(profiles);
  for (const auto& p : *profiles) EXPECT_EQ(p.enabled_rule_count, p.name == "Slow" ? 1 : 0);
}

TEST(ChaosRuleProblemTest, NamesTheFirstWrongField) {
  struct Case {
    std::string what;
    std::function<void(chaos::Rule&)> change;
    std::string field;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"valid", [](chaos::Rule&) {}, "", "", ""},
      {"no codes",
       [](chaos::Rule& r) {
         r.errors.enabled = true;
         r.errors.codes.clear();
       },
       "errors.codes", "codesEmpty", "choose at least one error code"},
      {"request delay backwards",
       [](chaos::Rule& r) {
         r.delay.request = chaos::Delay{5, 3};
       },
       "delay.request", "delayRange", "minimum delay is greater than maximum"},
      {"both delays wrong",
       [](chaos::Rule& r) {
         r.delay.request = chaos::Delay{5, 3};
         r.delay.response = chaos::Delay{-1, 2};
       },
       "delay.response", "delayInvalid", "delay must be from 0 to 120,000 ms"},
      {"unknown preset and no speed",
       [](chaos::Rule& r) {
         r.speed.preset = chaos::SpeedPreset("turbo");
         r.speed.down_kbps = 0;
       },
       "speed.preset", "presetInvalid", "network must be Edge, 3G, Slow 4G, Bad Wi-Fi or Custom"},
      {"bad method", [](chaos::Rule& r) { r.match.method = "GE T"; }, "method", "methodInvalid",
       ""},
  };
  for (const Case& c : cases) {
    chaos::Rule rule = FromChaosRuleDTO(ChaosService::NewRule());
    c.change(rule);
    auto problem = ChaosRuleProblem(rule);
    if (c.field.empty()) {
      EXPECT_FALSE(problem) << c.what << ": " << problem->field;
      continue;
    }
    ASSERT_TRUE(problem) << c.what;
    EXPECT_EQ(problem->field, c.field) << c.what;
    EXPECT_EQ(problem->code, c.code) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(problem->message, c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace dravo::api
