// The breakpoint controller with pauses made from threads as the proxy makes them, and the rules
// of a workspace in a real machine-local folder.

#include "app/breakpoints/breakpoint_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/breakpoints/paused_exchange.h"
#include "app/breakpoints/session_breakpoints.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/mocks/errors.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

proxy::Paused Held(std::string url) {
  proxy::Paused paused;
  paused.exchange_id = "exchange-" + url;
  paused.stage = proxy::kPauseRequest;
  paused.method = "GET";
  paused.url = std::move(url);
  paused.headers = traffic::Header{{"Accept", {"*/*"}}};
  paused.body_editable = true;
  return paused;
}

std::string ReadAll(const fs::path& folder) {
  std::string all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class BreakpointControllerTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-breakpoints"};
  void SetUp() override {
    root_ = temp_.path();
    fs::create_directories(root_ / "log");
    auto logger = logging::Logger::New(root_ / "log", logging::kInfo, false);
    ASSERT_TRUE(logger);
    logger_ = *logger;
  }

  LiveBreakpointController Controller(std::chrono::nanoseconds timeout = 10min) {
    return LiveBreakpointController(
        {.timeout = timeout, .logger = logger_, .events = events_, .rules = [this] {
           return rules_ ? l10n::Result<std::shared_ptr<BreakpointRules>>(rules_)
                         : std::unexpected(kNoWorkspace);
         }});
  }

  fs::path root_;
  logging::Logger logger_;
  std::shared_ptr<BreakpointRules> rules_;
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
};

TEST_F(BreakpointControllerTest, AtMostThirtyTwoAreHeldAndEachPauseIsAnnouncedOnceAndEnded) {
  auto controller = Controller();
  std::mutex mu;
  std::vector<std::string> paused, resolved;
  auto held = events_->Subscribe<BreakpointHeld>([&](const BreakpointHeld& event) {
    const PausedExchange* item = event.paused;
    const std::string& id = event.pause;
    std::lock_guard lock(mu);
    if (item) {
      EXPECT_TRUE(id.empty());
      paused.push_back(item->id);
    } else {
      resolved.push_back(id);
    }
  });
  std::vector<std::jthread> holds;
  std::atomic<int> continued{0};
  for (int i = 0; i < 32; ++i) {
    holds.emplace_back([&, i] {
      auto decision = controller.Pause({}, Held("http://api.test/" + std::to_string(i)));
      if (!decision.abort) continued++;
    });
  }
  // Holds are announced after they are listed, outside the controller's lock.
  auto announced = [&] {
    std::lock_guard lock(mu);
    return paused.size();
  };
  while (controller.Pending().size() < 32 || announced() < 32) std::this_thread::sleep_for(1ms);

  auto pending = controller.Pending();
  for (std::size_t i = 1; i < pending.size(); ++i) {
    EXPECT_LE(pending[i - 1].paused_at, pending[i].paused_at);
  }
  EXPECT_EQ(pending[0].deadline - pending[0].paused_at, 10min);
  EXPECT_EQ(pending[0].headers.size(), 1u);
  EXPECT_TRUE(controller.Holds(traffic::ID(pending[0].exchange_id)));

  // The 33rd goes on at once, unchanged and unannounced, and is logged without its query.
  auto extra = controller.Pause({}, Held("http://api.test/extra?token=secret"));
  EXPECT_FALSE(extra.abort);
  EXPECT_EQ(extra.url, "http://api.test/extra?token=secret");
  EXPECT_EQ(extra.headers, (traffic::Header{{"Accept", {"*/*"}}}));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(paused.size(), 32u);
  }
  std::string log = ReadAll(root_ / "log");
  EXPECT_NE(log.find("too many paused exchanges, exchange continued without pausing"),
            std::string::npos);
  EXPECT_NE(log.find("http://api.test/extra"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);

  // The first decision wins; a second one for the same pause is refused.
  ASSERT_TRUE(controller.Resolve(pending[0].id, PauseDecision{}));
  EXPECT_TRUE(controller.Resolve(pending[0].id, PauseDecision{}).error().Is(kPauseNotFound));
  controller.ReleaseAll();
  holds.clear();
  EXPECT_EQ(continued, 32);
  EXPECT_TRUE(controller.Pending().empty());
  std::lock_guard lock(mu);
  std::sort(paused.begin(), paused.end());
  std::sort(resolved.begin(), resolved.end());
  EXPECT_EQ(paused, resolved);
}

TEST_F(BreakpointControllerTest, AHoldEndsByItsTimeOutOrItsClientLeaving) {
  auto controller = Controller(100ms);
  auto timed_out = controller.Pause({}, Held("http://api.test/slow?k=v"));
  EXPECT_FALSE(timed_out.abort);
  EXPECT_EQ(timed_out.url, "http://api.test/slow?k=v");
  EXPECT_NE(ReadAll(root_ / "log").find("paused exchange continued after timeout"),
            std::string::npos);

  auto patient = Controller();
  std::stop_source client;
  std::jthread leave([&] {
    while (patient.Pending().empty()) std::this_thread::sleep_for(1ms);
    client.request_stop();
  });
  EXPECT_TRUE(patient.Pause(client.get_token(), Held("http://api.test/gone")).abort);
  EXPECT_TRUE(patient.Pending().empty());
}

TEST_F(BreakpointControllerTest, DecisionsBecomeWhatTheProxyApplies) {
  proxy::Paused paused = Held("http://api.test/a");
  paused.stage = proxy::kPauseResponse;
  paused.status_code = 200;
  struct Case {
    const char* name;
    PauseDecision decision;
    proxy::Decision expected;
  };
  proxy::Decision unchanged = Unchanged(paused);
  proxy::Decision removed = unchanged;
  removed.headers = traffic::Header{};
  proxy::Decision merged = unchanged;
  merged.headers = traffic::Header{{"Content-Type", {"a", "b"}}};
  merged.status_code = 404;
  merged.body = "new";
  merged.body_changed = true;
  std::vector<Case> cases = {
      {"status alone changes nothing", {.status_code = 404}, unchanged},
      {"an empty list removes every header", {.headers = std::vector<HeaderPair>{}}, removed},
      {"names merge, empty names go",
       {.status_code = 404,
        .headers = std::vector<HeaderPair>{{"content-type", "a"}, {"", "x"}, {"Content-Type", "b"}},
        .body = "new",
        .body_changed = true},
       merged},
      {"abort", {.abort = true}, Aborted()},
  };
  for (const auto& c : cases) {
    proxy::Decision got = ToProxyDecision(paused, c.decision);
    EXPECT_EQ(got.abort, c.expected.abort) << c.name;
    EXPECT_EQ(got.status_code, c.expected.status_code) << c.name;
    EXPECT_EQ(got.headers, c.expected.headers) << c.name;
    EXPECT_EQ(got.body, c.expected.body) << c.name;
    EXPECT_EQ(got.body_changed, c.expected.body_changed) << c.name;
  }
  paused.body_editable = false;
  PauseDecision body{.headers = std::vector<HeaderPair>{}, .body = "x", .body_changed = true};
  EXPECT_FALSE(ToProxyDecision(paused, body).body_changed);
}

TEST_F(BreakpointControllerTest, RulesAreSavedDeletedAndSwitchedInTheMachineLocalFile) {
  auto controller = Controller();
  EXPECT_TRUE(controller.Rules().error().Is(kNoWorkspace));

  auto store = machine::Store::New(root_ / "machine");
  machine::Workspace local = store->For(root_ / "space");
  rules_ = std::make_shared<SessionBreakpoints>(local, logger_);
  rules_->Load();

  mocks::Breakpoint rule;
  rule.enabled = true;
  rule.match.method = "get";
  rule.match.host = "API.test:443";
  rule.match.path = "/items/*";
  rule.request = true;
  auto saved = controller.SaveRule(rule);
  ASSERT_TRUE(saved) << saved.error().Message();
  ASSERT_EQ(saved->rules.size(), 1u);
  EXPECT_EQ(saved->rules[0].id.size(), 36u);
  EXPECT_EQ(saved->rules[0].match.method, "GET");
  EXPECT_TRUE(rules_->Stages("GET", "api.test", "/items/1").request);

  rule.request = false;
  EXPECT_TRUE(controller.SaveRule(rule).error().Is(mocks::kBreakpointStage));
  EXPECT_TRUE(controller.DeleteRule("nope").error().Is(mocks::kBreakpointNotFound));

  // The file in the owner-only folder, in its layout.
  fs::path folder = local.folder();
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  std::ifstream in(folder / "breakpoints.json");
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text,
            "{\n  \"enabled\": true,\n  \"rules\": [\n    {\n      \"id\": \"" +
                saved->rules[0].id +
                "\",\n      \"enabled\": true,\n      \"match\": {\n        \"method\": "
                "\"GET\",\n        \"host\": \"api.test\",\n        \"path\": \"/items/*\"\n"
                "      },\n      \"request\": true,\n      \"response\": false\n    }\n  ]\n}\n");

  // Switching off lets a held exchange go on at once.
  std::jthread hold([&] { EXPECT_FALSE(controller.Pause({}, Held("http://api.test/x")).abort); });
  while (controller.Pending().empty()) std::this_thread::sleep_for(1ms);
  auto off = controller.SetEnabled(false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->enabled);
  hold.join();
  EXPECT_TRUE(controller.Pending().empty());
  auto deleted = controller.DeleteRule(saved->rules[0].id);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->rules.empty());

  // A damaged file is set aside, not overwritten by the next save; rules without an id or a
  // stage are dropped on reading.
  std::ofstream(folder / "breakpoints.json") << "{\"enabled\": tru";
  rules_->Load();
  EXPECT_NE(ReadAll(root_ / "log").find("breakpoints.json.bad-"), std::string::npos);
  bool set_aside = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("breakpoints.json.bad-")) set_aside = true;
  }
  EXPECT_TRUE(set_aside);
  // So is every file that can't be read, such as one over the size limit, and the next save
  // leaves it alone.
  const std::string huge = R"({"rules": [)" + std::string(17 << 20, ' ') + "]}";
  std::ofstream(folder / "breakpoints.json") << huge;
  rules_->Load();
  rule.request = true;
  ASSERT_TRUE(controller.SaveRule(rule));
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("breakpoints.json.bad-")) {
      backups.push_back(entry.path());
    }
  }
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_TRUE(fs::file_size(backups[0]) == huge.size() || fs::file_size(backups[1]) == huge.size());
  std::ofstream(folder / "breakpoints.json")
      << R"({"rules": [{"enabled": true, "match": {"path": "/a"}, "request": true},)"
      << R"({"id": "b", "enabled": true, "match": {"path": "/b"}},)"
      << R"({"id": "c", "enabled": true, "match": {"path": "/c", "conditions": []}, "response": true}]})";
  rules_->Load();
  auto kept = controller.Rules();
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->rules.size(), 1u);
  EXPECT_EQ(kept->rules[0].id, "c");
  // The rules left out are logged.
  const std::string log = ReadAll(root_ / "log");
  EXPECT_NE(log.find("breakpoints: breakpoint rule 1 skipped: the rule has no id"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("breakpoints: breakpoint rule 2 skipped: " + mocks::kBreakpointStage.Message()),
      std::string::npos);
}

}  // namespace
}  // namespace dravo::app
