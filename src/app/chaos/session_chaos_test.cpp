#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/chaos/chaos_state.h"
#include "app/chaos/new_session_chaos.h"
#include "app/mocks/new_session_mocks.h"
#include "app/mocks/session_mocks.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/chaos/errors.h"
#include "domain/mocks/errors.h"
#include "domain/traffic/exchange.h"
#include "mockserver/server.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/vault/chaos_profiles.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
const base::Context kCtx;

chaos::Rule ErrorRule(std::string path, std::int64_t probability) {
  chaos::Rule rule;
  rule.enabled = true;
  rule.match.path = std::move(path);
  rule.delay = {.enabled = false, .probability = 100, .response = {}, .request = {}};
  rule.errors = chaos::DefaultErrors();
  rule.errors.enabled = true;
  rule.errors.probability = probability;
  rule.errors.codes = {500, 503};
  rule.network = chaos::DefaultNetwork();
  rule.speed = chaos::DefaultSpeed();
  return rule;
}

class SessionChaosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(workspace());
    auto db = sqlite::Database::Open(kCtx, sqlite::DefaultOptions(dir_.File("workspace.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    subscribed_.push_back(events_->Subscribe<ChaosChanged>([this](const ChaosChanged& e) {
      told_.push_back(std::string("state ") + (e.state.enabled ? "on" : "off"));
    }));
    subscribed_.push_back(events_->Subscribe<ChaosRunsChanged>(
        [this](const ChaosRunsChanged&) { told_.push_back("runs"); }));
    subscribed_.push_back(events_->Subscribe<MockServerChaosChanged>(
        [this](const MockServerChaosChanged&) { told_.push_back("servers"); }));
    for (const auto& [id, name] : {std::pair{"s1", "Shop"}, {"s2", "Billing"}}) {
      dravo::testing::WriteFile(workspace() / "mock-servers" / name / "server.json",
                                std::string(R"({"id":")") + id + R"(","name":")" + name +
                                    R"(","description":"","port":9091})");
    }
    Open();
  }

  fs::path workspace() const { return dir_.path() / "space"; }

  // A session opening the workspace: reload, restore, then changes are told.
  void Open() {
    chaos_.reset();
    mocks_ = NewSessionMocks({.directory = workspace().string(), .local = local_, .logger = {}});
    ASSERT_TRUE(mocks_->ReloadMockServers(kCtx));
    chaos_ = NewSessionChaos({.directory = workspace().string(),
                              .local = local_,
                              .logger = {},
                              .events = events_,
                              .database = &*db_,
                              .mocks = mocks_.get()});
    ASSERT_TRUE(chaos_->Reload(kCtx));
    chaos_->RestoreActiveProfile();
    chaos_->RestoreMockServerChaos();
    told_.clear();
  }

  chaos::Profile Profile(const std::string& name, const std::vector<chaos::Rule>& rules) {
    auto created = chaos_->CreateProfile(kCtx, name);
    EXPECT_TRUE(created) << created.error().Message();
    for (const auto& rule : rules) {
      auto saved = chaos_->SaveRule(kCtx, created->id, rule);
      EXPECT_TRUE(saved) << saved.error().Message();
    }
    EXPECT_TRUE(chaos_->Reload(kCtx));
    for (const auto& profile : chaos_->Profiles()) {
      if (profile.id == created->id) return profile;
    }
    ADD_FAILURE() << "profile " << name << " not loaded";
    return *created;
  }

  // The statuses chaos gives n requests to the path (0: untouched).
  std::vector<int> Statuses(const std::string& path, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      auto plan = chaos_->Plan("GET", "api.test", path);
      out.push_back(plan && plan->error ? plan->error->status : 0);
    }
    return out;
  }

  dravo::testing::TempDir dir_{"session-chaos"};
  std::shared_ptr<machine::Store> store_ = machine::Store::New(dir_.path() / "machine");
  machine::Workspace local_ = store_->For(workspace());
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
  std::optional<sqlite::Database> db_;
  std::unique_ptr<SessionMocks> mocks_;
  std::unique_ptr<SessionChaos> chaos_;
  std::vector<std::string> told_;
  std::vector<base::Subscription> subscribed_;
};

TEST_F(SessionChaosTest, ARunIsRepeatedByRestartAndReplay) {
  EXPECT_TRUE(chaos_->SetEnabled(true).error().Is(kChaosNeedsProfile));
  EXPECT_FALSE(chaos_->State().enabled);
  EXPECT_FALSE(chaos_->Plan("GET", "api.test", "/e"));

  chaos::Profile profile = Profile("Errors", {ErrorRule("/e/**", 50)});
  ASSERT_TRUE(chaos_->SetActiveProfile(profile.id));
  ASSERT_TRUE(chaos_->SetEnabled(true));
  const ChaosState on = chaos_->State();
  ASSERT_TRUE(on.run);
  EXPECT_EQ(on.profile_name, "Errors");

  const std::vector<int> first = Statuses("/e/1", 30);
  EXPECT_EQ(Statuses("/other", 3), (std::vector<int>{0, 0, 0}));  // matches no rule
  std::size_t struck = 0;
  for (int status : first) {
    EXPECT_TRUE(status == 0 || status == 500 || status == 503) << status;
    struck += status != 0;
  }
  EXPECT_GT(struck, 0u);
  EXPECT_LT(struck, 30u);
  auto counted = chaos_->State().run;
  EXPECT_EQ(counted->requests, 30);
  EXPECT_EQ(counted->effects, static_cast<std::int64_t>(struck));

  chaos_->RestartRun();
  const ChaosState restarted = chaos_->State();
  EXPECT_EQ(restarted.run->seed, on.run->seed);
  EXPECT_EQ(restarted.run->first_started_at, on.run->first_started_at);
  EXPECT_EQ(restarted.run->requests, 0);
  EXPECT_EQ(Statuses("/e/2", 30), first);

  ASSERT_TRUE(chaos_->SetEnabled(false));
  auto seed = chaos::ParseSeed(on.run->seed);
  ASSERT_TRUE(seed);
  ASSERT_TRUE(chaos_->Replay("traffic", seed->value, profile.id));
  EXPECT_TRUE(chaos_->State().enabled);
  EXPECT_EQ(Statuses("/e/3", 30), first);

  auto history = chaos_->RunHistory(kCtx);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);  // one row per source and seed
  EXPECT_TRUE((*history)[0].current);
  EXPECT_EQ((*history)[0].run.first_started_at, on.run->first_started_at);
  EXPECT_EQ((*history)[0].run.requests, 30u);

  auto lookup = chaos_->RunStartedAt(kCtx);
  ASSERT_TRUE(lookup);
  EXPECT_EQ((*lookup)("traffic", on.run->seed), on.run->first_started_at);
  EXPECT_FALSE((*lookup)("server-1", on.run->seed));
  EXPECT_FALSE((*lookup)("traffic", "not a code"));

  EXPECT_TRUE(chaos_->Replay("traffic", chaos::kSeedLimit, "no-such-profile")
                  .error()
                  .Is(chaos::kSeedInvalid));
}

TEST_F(SessionChaosTest, PlansCountPerRuleAndMarkTheExchange) {
  chaos::Rule slow = ErrorRule("/slow/**", 100);
  slow.errors.enabled = false;
  slow.delay = {.enabled = true, .probability = 100, .response = {7, 7}, .request = {}};
  chaos::Rule off = ErrorRule("/off/**", 100);
  off.enabled = false;
  chaos::Profile profile = Profile("Mixed", {slow, ErrorRule("/e/**", 100), off});
  ASSERT_TRUE(chaos_->SetActiveProfile(profile.id));
  ASSERT_TRUE(chaos_->SetEnabled(true));

  auto a = chaos_->Plan("GET", "api.test", "/slow/a");
  auto b = chaos_->Plan("GET", "api.test", "/slow/b");
  auto c = chaos_->Plan("GET", "api.test", "/e/c");
  EXPECT_FALSE(chaos_->Plan("GET", "api.test", "/off/x"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->response_delay, std::chrono::milliseconds(7));

  traffic::Exchange exchange;
  b->Mark(exchange, {.kind = traffic::kEffectResponseDelay, .ms = 7});
  b->Mark(exchange, {.kind = traffic::kEffectSpeed, .ms = 3});
  EXPECT_EQ(exchange.chaos.sequence, 2u);
  EXPECT_EQ(exchange.chaos.rule_label, "/slow/**");
  EXPECT_EQ(exchange.chaos.profile_name, "Mixed");
  ASSERT_EQ(exchange.chaos.effects.size(), 2u);
  EXPECT_EQ(exchange.chaos.effects[1].kind, traffic::kEffectSpeed);
  traffic::Exchange other;
  c->Mark(other, {.kind = traffic::kEffectError, .status = 503});
  EXPECT_EQ(other.chaos.sequence, 1u);
  EXPECT_EQ(chaos_->State().run->requests, 3);
}

TEST_F(SessionChaosTest, ChangesTellRunsBeforeStateAndOnlyWhenSomethingShows) {
  chaos::Profile one = Profile("One", {ErrorRule("/**", 10)});
  chaos::Profile two = Profile("Two", {ErrorRule("/**", 10)});
  ASSERT_TRUE(chaos_->SetActiveProfile(one.id));
  told_.clear();
  ASSERT_TRUE(chaos_->SetEnabled(true));
  EXPECT_EQ(told_, (std::vector<std::string>{"runs", "state on"}));
  const std::string seed = chaos_->State().run->seed;

  // The same profile again keeps the run; a reload that alters nothing tells nobody.
  told_.clear();
  ASSERT_TRUE(chaos_->SetActiveProfile(one.id));
  ASSERT_TRUE(chaos_->Reload(kCtx));
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(chaos_->State().run->seed, seed);

  ASSERT_TRUE(chaos_->SetActiveProfile(two.id));
  EXPECT_EQ(told_, (std::vector<std::string>{"runs", "state on"}));
  EXPECT_EQ(chaos_->State().profile_name, "Two");
  auto history = chaos_->RunHistory(kCtx);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  EXPECT_TRUE((*history)[0].current);
  EXPECT_FALSE((*history)[1].current);
  EXPECT_EQ((*history)[1].run.seed.String(), seed);

  EXPECT_TRUE(chaos_->SetActiveProfile("missing").error().Is(chaos::kProfileNotFound));
  EXPECT_EQ(chaos_->State().profile_id, two.id);
}

TEST_F(SessionChaosTest, TheSwitchIsNeverStoredAndTheChoiceIs) {
  chaos::Profile profile = Profile("Kept", {ErrorRule("/**", 10)});
  ASSERT_TRUE(chaos_->SetActiveProfile(profile.id));
  ASSERT_TRUE(chaos_->SetEnabled(true));
  chaos_->ClearRules();
  EXPECT_FALSE(chaos_->Plan("GET", "h", "/"));
  chaos_->FinishRuns();

  Open();
  const ChaosState reopened = chaos_->State();
  EXPECT_FALSE(reopened.enabled);
  EXPECT_EQ(reopened.profile_id, profile.id);
  const std::string state = dravo::testing::ReadFile(local_.folder() / "state.json");
  EXPECT_NE(state.find("\"activeChaosProfile\": \"" + profile.id + "\""), std::string::npos);
  EXPECT_EQ(state.find("nabled"), std::string::npos);

  // The active profile's file goes: chaos off, the choice kept; it comes back: chosen, still off.
  const fs::path file = workspace() / "chaos" / "Kept.json";
  const std::string bytes = dravo::testing::ReadFile(file);
  ASSERT_TRUE(chaos_->SetEnabled(true));
  fs::remove(file);
  ASSERT_TRUE(chaos_->Reload(kCtx));
  EXPECT_FALSE(chaos_->State().enabled);
  EXPECT_TRUE(chaos_->State().profile_id.empty());
  dravo::testing::WriteFile(file, bytes);
  ASSERT_TRUE(chaos_->Reload(kCtx));
  EXPECT_EQ(chaos_->State().profile_id, profile.id);
  EXPECT_FALSE(chaos_->State().enabled);

  // Deleting the active profile forgets it in the machine-local state.
  ASSERT_TRUE(chaos_->SetEnabled(true));
  ASSERT_TRUE(chaos_->DeleteProfile(kCtx, profile.id));
  EXPECT_FALSE(chaos_->State().enabled);
  EXPECT_EQ(dravo::testing::ReadFile(local_.folder() / "state.json").find("activeChaosProfile"),
            std::string::npos);
  auto history = chaos_->RunHistory(kCtx);
  ASSERT_TRUE(history);
  ASSERT_FALSE(history->empty());
  EXPECT_TRUE((*history)[0].profile_deleted);
  EXPECT_EQ((*history)[0].run.profile_name, "Kept");
}

// The machine-local entry of a mock server, as state.json holds it ("" when there is none).
std::string LocalEntry(const fs::path& state, const std::string& id) {
  auto text = dravo::testing::ReadFile(state);
  auto at = text.find("\"" + id + "\": {");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('}', at) - at + 1);
}

TEST_F(SessionChaosTest, EachMockServerChoosesSwitchesAndRunsOnItsOwn) {
  chaos::Rule hosted = ErrorRule("/a/**", 100);
  hosted.match.host = "api.example";
  chaos::Profile one = Profile("One", {hosted});
  chaos::Profile two = Profile("Two", {ErrorRule("/**", 100)});
  told_.clear();

  EXPECT_TRUE(chaos_->SetMockServerChaosEnabled("s1", true).error().Is(kChaosNeedsProfile));
  EXPECT_TRUE(
      chaos_->SetMockServerChaosProfile("s1", "missing").error().Is(chaos::kProfileNotFound));
  EXPECT_TRUE(chaos_->MockServerChaosStates().empty());
  EXPECT_EQ(LocalEntry(local_.folder() / "state.json", "s1"), "");
  EXPECT_TRUE(told_.empty());

  // Choosing leaves chaos off; switching on starts a run of the server alone.
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s1", one.id));
  EXPECT_EQ(told_, std::vector<std::string>{"servers"});
  auto states = chaos_->MockServerChaosStates();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states["s1"].profile_name, "One");
  EXPECT_FALSE(states["s1"].enabled);
  EXPECT_FALSE(states["s1"].run);
  EXPECT_FALSE(chaos_->MockServerChaos("s1", "GET", "/a/x"));
  EXPECT_EQ(LocalEntry(local_.folder() / "state.json", "s1"),
            "\"s1\": {\n      \"chaosProfile\": \"" + one.id + "\"\n    }");

  told_.clear();
  ASSERT_TRUE(chaos_->SetMockServerChaosEnabled("s1", true));
  EXPECT_EQ(told_, (std::vector<std::string>{"runs", "servers"}));
  const auto on = chaos_->MockServerChaosStates()["s1"];
  ASSERT_TRUE(on.enabled && on.run);
  EXPECT_FALSE(chaos_->State().enabled);
  EXPECT_FALSE(chaos_->Plan("GET", "other.test", "/a/x"));  // the traffic has no chaos

  // The rule's host does not count for a mock server.
  auto struck = chaos_->MockServerChaos("s1", "GET", "/a/x");
  ASSERT_TRUE(struck);
  ASSERT_TRUE(struck->plan.error);
  EXPECT_EQ(struck->mark.profile_name, "One");
  EXPECT_EQ(struck->mark.rule_label, "api.example/a/**");
  EXPECT_EQ(struck->mark.seed, on.run->seed);
  EXPECT_EQ(struck->mark.sequence, 1u);
  EXPECT_TRUE(struck->mark.effects.empty());
  EXPECT_FALSE(chaos_->MockServerChaos("s1", "GET", "/b"));
  EXPECT_FALSE(chaos_->MockServerChaos("s2", "GET", "/a/x"));
  EXPECT_EQ(chaos_->MockServerChaosStates()["s1"].run->effects, 1);

  // The same profile again keeps the run; another one keeps the switch with a new run.
  told_.clear();
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s1", one.id));
  EXPECT_TRUE(told_.empty());
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s1", two.id));
  EXPECT_EQ(told_, (std::vector<std::string>{"runs", "servers"}));
  const auto other = chaos_->MockServerChaosStates()["s1"];
  ASSERT_TRUE(other.enabled && other.run);
  EXPECT_EQ(other.profile_name, "Two");
  EXPECT_NE(other.run->seed, on.run->seed);
  EXPECT_EQ(other.run->requests, 0);

  // A restart keeps the seed; off ends the run and a restart then changes nothing.
  chaos_->RestartMockServerChaosRun("s1");
  EXPECT_EQ(chaos_->MockServerChaosStates()["s1"].run->seed, other.run->seed);
  ASSERT_TRUE(chaos_->SetMockServerChaosEnabled("s1", false));
  told_.clear();
  chaos_->RestartMockServerChaosRun("s1");
  EXPECT_TRUE(told_.empty());
  EXPECT_FALSE(chaos_->MockServerChaosStates()["s1"].run);

  // Runs are recorded under the server's identifier and present name.
  auto history = chaos_->RunHistory(kCtx);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  for (const auto& row : *history) {
    EXPECT_EQ(row.run.source, "s1");
    EXPECT_EQ(row.run.source_name, "Shop");
    EXPECT_FALSE(row.current);
    EXPECT_FALSE(row.source_deleted);
  }

  // A replay chooses the profile and switches on with the given seed.
  auto seed = chaos::ParseSeed(on.run->seed);
  ASSERT_TRUE(seed);
  ASSERT_TRUE(chaos_->Replay("s1", seed->value, one.id));
  const auto replayed = chaos_->MockServerChaosStates()["s1"];
  EXPECT_TRUE(replayed.enabled);
  EXPECT_EQ(replayed.profile_id, one.id);
  EXPECT_EQ(replayed.run->seed, on.run->seed);
  EXPECT_EQ(replayed.run->first_started_at, on.run->first_started_at);
  EXPECT_TRUE(chaos_->Replay("nope", seed->value, one.id).error().Is(mocks::kServerNotFound));

  // Choosing none switches off; a deleted server is forgotten.
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s1", ""));
  EXPECT_TRUE(chaos_->MockServerChaosStates().empty());
  EXPECT_EQ(LocalEntry(local_.folder() / "state.json", "s1"), "");
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s2", two.id));
  ASSERT_TRUE(chaos_->SetMockServerChaosEnabled("s2", true));
  chaos_->ForgetMockServerChaos("s2");
  EXPECT_TRUE(chaos_->MockServerChaosStates().empty());
  EXPECT_FALSE(chaos_->MockServerChaos("s2", "GET", "/x"));
}

TEST_F(SessionChaosTest, MockServerChaosComesBackChosenAndOff) {
  chaos::Profile profile = Profile("Kept", {ErrorRule("/**", 100)});
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s1", profile.id));
  ASSERT_TRUE(chaos_->SetMockServerChaosEnabled("s1", true));
  ASSERT_TRUE(mocks_->UpdateLocalMockServer("s2", [](machine::LocalMockServer& entry) {
    entry.chaos_profile = "gone";
    return true;
  }));
  ASSERT_TRUE(chaos_->CopyMockServerChaos("s1", "s3"));
  chaos_->ClearRules();
  EXPECT_FALSE(chaos_->MockServerChaos("s1", "GET", "/"));
  chaos_->FinishRuns();

  Open();
  auto states = chaos_->MockServerChaosStates();
  ASSERT_EQ(states.size(), 2u);  // s2's profile is not loaded: listed without one
  for (const char* id : {"s1", "s3"}) {
    EXPECT_EQ(states[id].profile_id, profile.id) << id;
    EXPECT_FALSE(states[id].enabled) << id;
    EXPECT_FALSE(states[id].run) << id;
  }
  EXPECT_FALSE(chaos_->MockServerChaos("s1", "GET", "/"));
  EXPECT_TRUE(chaos_->SetMockServerChaosEnabled("s2", true).error().Is(kChaosNeedsProfile));
  EXPECT_EQ(dravo::testing::ReadFile(local_.folder() / "state.json").find("nabled"),
            std::string::npos);

  // A profile deleted on disk switches off every server that used it, its choice kept.
  ASSERT_TRUE(chaos_->SetMockServerChaosEnabled("s1", true));
  const fs::path file = workspace() / "chaos" / "Kept.json";
  const std::string bytes = dravo::testing::ReadFile(file);
  fs::remove(file);
  ASSERT_TRUE(chaos_->Reload(kCtx));
  EXPECT_TRUE(chaos_->MockServerChaosStates().empty());
  dravo::testing::WriteFile(file, bytes);
  ASSERT_TRUE(chaos_->Reload(kCtx));
  EXPECT_FALSE(chaos_->MockServerChaosStates()["s1"].enabled);
}

TEST_F(SessionChaosTest, DeletingAProfileClearsEveryServerThatChoseIt) {
  chaos::Profile shared = Profile("Shared", {ErrorRule("/**", 100)});
  chaos::Profile other = Profile("Other", {ErrorRule("/**", 100)});
  ASSERT_TRUE(mocks_->UpdateLocalMockServer("s2", [](machine::LocalMockServer& entry) {
    entry.running = true;
    return true;
  }));
  for (const char* id : {"s1", "s2"}) {
    ASSERT_TRUE(chaos_->SetMockServerChaosProfile(id, shared.id));
    ASSERT_TRUE(chaos_->SetMockServerChaosEnabled(id, true));
  }
  ASSERT_TRUE(chaos_->SetMockServerChaosProfile("s3", other.id));
  ASSERT_TRUE(chaos_->SetActiveProfile(shared.id));
  ASSERT_TRUE(chaos_->SetEnabled(true));
  told_.clear();

  // One change ends the traffic's and both servers' runs: told in that order, once each.
  ASSERT_TRUE(chaos_->DeleteProfile(kCtx, shared.id));
  EXPECT_EQ(told_, (std::vector<std::string>{"runs", "state off", "servers"}));
  auto states = chaos_->MockServerChaosStates();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states["s3"].profile_id, other.id);
  EXPECT_FALSE(chaos_->MockServerChaos("s1", "GET", "/"));
  const fs::path state = local_.folder() / "state.json";
  EXPECT_EQ(LocalEntry(state, "s1"), "");  // nothing else was stored for it
  EXPECT_EQ(LocalEntry(state, "s2"), "\"s2\": {\n      \"running\": true\n    }");
  EXPECT_EQ(dravo::testing::ReadFile(state).find(shared.id), std::string::npos);

  // Nothing is left chosen, and the ended runs are recorded as finished.
  EXPECT_TRUE(chaos_->SetMockServerChaosEnabled("s1", true).error().Is(kChaosNeedsProfile));
  auto history = chaos_->RunHistory(kCtx);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 3u);
  for (const auto& row : *history) {
    EXPECT_FALSE(row.current);
    EXPECT_TRUE(row.profile_deleted);
  }
}

TEST(ChaosRuleLabelTest, NamesTheMatch) {
  struct Case {
    std::string method, host, path, label;
  };
  for (const Case& c : std::vector<Case>{{"", "", "", "All requests"},
                                         {"", "", "/**", "All requests"},
                                         {"GET", "", "/users/*", "GET /users/*"},
                                         {"", "", "/users/**", "/users/**"},
                                         {"DELETE", "", "", "DELETE /**"},
                                         {"", "api.test", "/a", "api.test/a"}}) {
    mocks::Match match;
    match.method = c.method;
    match.host = c.host;
    match.path = c.path;
    EXPECT_EQ(ChaosRuleLabel(match), c.label);
  }
}

}  // namespace
}  // namespace dravo::app
