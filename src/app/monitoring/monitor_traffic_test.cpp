// Monitors drawn from real proxy traffic: curl through the running proxy of the runtime to a
// small origin, then the endpoints planned and picked as the traffic page does.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/fixtures_test.h"
#include "app/monitoring/catalogue/from_traffic.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dravo::testing::Quoted;
using dravo::testing::ReadFile;
using dravo::testing::Shell;

const base::Context kCtx = base::Context::Background();

// The pointer leads into the plan's own list, so it is valid only while that plan lives and is
// unchanged. Null means that no candidate has the key.
const MonitorCandidate* Keyed(const TrafficMonitorPlan& plan, std::string_view key) {
  for (const MonitorCandidate& candidate : plan.candidates) {
    if (candidate.key == key) return &candidate;
  }
  return nullptr;
}

// Starts a whole runtime in an isolated home with its proxy on a free port. The tests send
// requests through that proxy with curl and then work on the engine and on the monitor files in
// the workspace folder.
class MonitorsFromTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    Subsystems subsystems;
    // Wraps the usual factory just to catch the engine's pointer while the runtime is being built.
    // The fixture borrows it and must not use it once the runtime is gone.
    subsystems.monitoring = [this](const MonitoringDeps& deps) {
      MonitoringRoom room = NewMonitoring(deps);
      engine_ = room.engine;
      return room;
    };
    subsystems.monitoring_store = NewMonitoringStore;
    auto runtime = Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    proxy_port_ = testing::FreePort();
    // The port must be in the configuration before the proxy starts, and the workspace is opened
    // in between so that the first exchange already has a place to be recorded.
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) { c.proxy.port = proxy_port_; }));
    folder_ = home_.path() / "space";
    fs::create_directories(folder_);
    ASSERT_TRUE(runtime_->OpenWorkspace({}, folder_.string()));
    auto started = runtime_->Proxy().Start();
    ASSERT_FALSE(started.error) << started.error->Message();
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no runtime to close.
    if (runtime_) {
      EXPECT_TRUE(runtime_->CloseContext({}));
    }
  }

  // The arguments reach a shell unescaped, so callers quote URLs and header values themselves.
  // Without -f, curl ends with 0 for an HTTP error status too; only a failed transfer stops here.
  void Curl(const std::string& args) {
    auto ran = Shell("curl -sS -o /dev/null --max-time 20 -x http://127.0.0.1:" +
                     std::to_string(proxy_port_) + " " + args);
    ASSERT_EQ(ran.status, 0) << ran.output;
  }
  // The first plan of the node that satisfies `ready`: the proxy records in the background.
  TrafficMonitorPlan PlanWhen(const TrafficNode& node,
                              const std::function<bool(const TrafficMonitorPlan&)>& ready) {
    // Starts as an error so that there is something to return if the loop never gets a plan. An
    // error inside the loop only means another try 20 ms later, since a host without recorded
    // traffic has no plan yet.
    l10n::Result<TrafficMonitorPlan> plan = std::unexpected(kNoTrafficEndpoints);
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      plan = engine_->Catalogue().Making().PlanFromTraffic(kCtx, node);
      if (plan && ready(*plan)) return *plan;
    }
    // After 60 seconds the failure is recorded and the last plan returned, so the caller's own
    // assertions still run and show what was missing.
    ADD_FAILURE() << "the proxy did not record the traffic";
    return plan ? *plan : TrafficMonitorPlan{};
  }
  // Counts files by their suffix at any depth, so folders and other files do not disturb the
  // numbers. Before the first monitor the root may not exist, which gives an empty list.
  std::vector<fs::path> MonitorFiles() const {
    std::vector<fs::path> out;
    const fs::path root = folder_ / "monitors" / "uptime";
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.path().string().ends_with(".monitor.json")) out.push_back(entry.path());
    }
    return out;
  }

  // Declared first and so destroyed last: the runtime and the workspace folder live inside this
  // home.
  testing::IsolatedHome home_;
  std::unique_ptr<Runtime> runtime_;
  MonitoringEngine* engine_ = nullptr;
  int proxy_port_ = 0;
  fs::path folder_;
};

TEST_F(MonitorsFromTraffic, RecordedEndpointsBecomeMonitorsWithoutTheirCredentials) {
  const std::string user = R"({"id":42})";
  testing::Origin origin({
      {"/users/42", {.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json", .body = user}},
      {"/users/43", {.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json", .body = user}},
      {"/orders", {.head = "HTTP/1.1 201 Created", .body = ""}},
  });
  // The newest exchange of an endpoint is its sample: the one with the credentials.
  Curl(Quoted(origin.URL("/users/43")));
  Curl("-H " + Quoted("Authorization: Bearer s3cret-token") + " -H " +
       Quoted("X-Api-Key: k3y-value") + " " + Quoted(origin.URL("/users/42")));
  Curl("-X POST -d '{}' -H 'Content-Type: application/json' " + Quoted(origin.URL("/orders")));
  const TrafficNode host{
      .host = "127.0.0.1:" + std::to_string(origin.port()), .path = {}, .method = {}};

  // Two candidates alone would not be enough: /users/43 already creates the endpoint, so the plan
  // could be taken before /users/42 and its credentials are recorded.
  const TrafficMonitorPlan plan = PlanWhen(host, [](const TrafficMonitorPlan& p) {
    const MonitorCandidate* users = Keyed(p, "GET /users/{id}");
    return p.candidates.size() == 2 && users && users->sample.path == "/users/42";
  });
  ASSERT_EQ(plan.candidates.size(), 2u);
  // Sorted by template: "/orders" before "/users/{id}".
  EXPECT_EQ(plan.candidates[0].key, "POST /orders");
  EXPECT_EQ(plan.candidates[0].state, kCandidateUnsafe);
  EXPECT_EQ(plan.candidates[1].key, "GET /users/{id}");
  EXPECT_EQ(plan.candidates[1].state, kCandidateSafe);
  EXPECT_EQ(plan.candidates[1].name, "GET users/{id}");
  // One GET and one POST give one safe and one unsafe candidate.
  EXPECT_EQ(plan.Count("safe"), 1);
  EXPECT_EQ(plan.Count("unsafe"), 1);

  // Blanks and repeats name one endpoint; a key that is no candidate is skipped.
  auto made = engine_->Catalogue().Making().FromTraffic(
      kCtx, host, {" GET /users/{id} ", "GET /users/{id}", "GET /x"}, false);
  ASSERT_TRUE(made) << made.error().Message();
  // Of the three keys, the repeated one counts neither as created nor as skipped; the single skip
  // is "GET /x".
  EXPECT_EQ(made->created, 1);
  EXPECT_EQ(made->skipped, 1);
  // The result names the withheld headers so that the user can be told, but never their values.
  // The file itself holds neither the values nor the Authorization header's name.
  EXPECT_EQ(made->withheld, (std::vector<std::string>{"Authorization", "X-Api-Key"}));
  const auto files = MonitorFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string relative = fs::relative(files[0], folder_ / "monitors" / "uptime").string();
  EXPECT_TRUE(relative.starts_with("127.0.0.1")) << relative;
  // The template's segments become folders below the host's, and the closing slash shows that the
  // file lies inside the last of them.
  EXPECT_NE(relative.find("/users/{id}/"), std::string::npos) << relative;
  const std::string written = ReadFile(files[0]);
  EXPECT_EQ(written.find("s3cret-token"), std::string::npos) << written;
  EXPECT_EQ(written.find("Authorization"), std::string::npos) << written;
  EXPECT_EQ(written.find("k3y-value"), std::string::npos) << written;
  EXPECT_NE(written.find("/users/"), std::string::npos) << written;

  auto again = engine_->Catalogue().Making().PlanFromTraffic(kCtx, host);
  ASSERT_TRUE(again) << again.error().Message();
  const MonitorCandidate* watched = Keyed(*again, "GET /users/{id}");
  ASSERT_NE(watched, nullptr);
  // The same endpoint is no longer offered as new: the plan now gives the id of its monitor, the
  // same one that Links reports.
  EXPECT_EQ(watched->state, kCandidateExisting);
  EXPECT_FALSE(watched->monitor_id.empty());
  auto links = engine_->Catalogue().Making().Links(kCtx);
  ASSERT_TRUE(links) << links.error().Message();
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].id, watched->monitor_id);
  EXPECT_EQ((*links)[0].path_template, "/users/{id}");

  // The POST is sent again on every check: only with the confirmation. A leaf node answers the
  // monitor it made.
  const TrafficNode orders{.host = host.host, .path = "/orders", .method = "POST"};
  auto refused = engine_->Catalogue().Making().FromTraffic(kCtx, orders, {"POST /orders"}, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kUnsafeUnconfirmed));
  // The refusal came before anything was written.
  EXPECT_EQ(MonitorFiles().size(), 1u);
  auto confirmed = engine_->Catalogue().Making().FromTraffic(kCtx, orders, {"POST /orders"}, true);
  ASSERT_TRUE(confirmed) << confirmed.error().Message();
  EXPECT_EQ(confirmed->created, 1);
  EXPECT_FALSE(confirmed->monitor_id.empty());
  EXPECT_EQ(MonitorFiles().size(), 2u);
  // No confirmation is needed this time because the endpoint already has its monitor. The call
  // makes nothing, returns that monitor's id and leaves the folder empty.
  auto existing = engine_->Catalogue().Making().FromTraffic(kCtx, orders, {"POST /orders"}, false);
  ASSERT_TRUE(existing) << existing.error().Message();
  EXPECT_EQ(existing->existing, 1);
  EXPECT_EQ(existing->monitor_id, confirmed->monitor_id);
  EXPECT_TRUE(existing->folder.empty());
}

TEST_F(MonitorsFromTraffic, AnExchangeBecomesAMonitorWithoutItsCookieAndWithItsQueryApart) {
  // The origin is asked with the query, but the node below names the endpoint by its path alone.
  testing::Origin origin({{"/search?q=shoes&page=2", {.head = "HTTP/1.1 200 OK", .body = "[]"}}});
  Curl("-H " + Quoted("Cookie: sid=c00kie-value") + " -H 'Accept: application/json' " +
       Quoted(origin.URL("/search?q=shoes&page=2")));
  const TrafficNode node{
      .host = "127.0.0.1:" + std::to_string(origin.port()), .path = "/search", .method = "GET"};
  const TrafficMonitorPlan plan =
      PlanWhen(node, [](const TrafficMonitorPlan& p) { return p.candidates.size() == 1; });
  ASSERT_EQ(plan.candidates.size(), 1u);

  // Starts from one recorded exchange, here the candidate's sample, and not from a node and its
  // keys.
  auto made = engine_->Catalogue().Making().FromExchange(kCtx, plan.candidates[0].sample.id, "");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->withheld, (std::vector<std::string>{"Cookie"}));
  // The query is taken off the URL and kept as a list of two entries, q and page, in their
  // original order.
  EXPECT_EQ(made->entry.request.url, origin.URL("/search"));
  ASSERT_EQ(made->entry.request.query.size(), 2u);
  EXPECT_EQ(made->entry.request.query[0].key, "q");
  EXPECT_EQ(made->entry.request.query[0].value, "shoes");
  const auto files = MonitorFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string written = ReadFile(files[0]);
  // Only the cookie is dropped: the harmless Accept header is still in the file.
  EXPECT_EQ(written.find("c00kie-value"), std::string::npos) << written;
  EXPECT_NE(written.find("application/json"), std::string::npos) << written;
}

TEST_F(MonitorsFromTraffic, AFailedMonitorTakesOnlyTheFoldersMadeForItAway) {
  // A method the request rules do not know stops the second of three monitors when it is saved.
  // The first one's name is cut to fit a monitor name.
  const std::string fits(118, 'y');
  const testing::Origin::Route ok{.head = "HTTP/1.1 200 OK", .body = "{}"};
  testing::Origin origin({{"/a/" + fits, ok}, {"/b/c", ok}, {"/d", ok}});
  Curl(Quoted(origin.URL("/a/" + fits)));
  Curl("-X FOO " + Quoted(origin.URL("/b/c")));
  Curl(Quoted(origin.URL("/d")));
  const TrafficNode host{
      .host = "127.0.0.1:" + std::to_string(origin.port()), .path = {}, .method = {}};
  const TrafficMonitorPlan plan =
      PlanWhen(host, [](const TrafficMonitorPlan& p) { return p.candidates.size() == 3; });
  std::vector<std::string> keys;
  for (const MonitorCandidate& candidate : plan.candidates) keys.push_back(candidate.key);
  // The order by template decides what the test proves: FOO has to come second, with one monitor
  // before it and one after.
  ASSERT_EQ(keys, (std::vector<std::string>{"GET /a/" + fits, "FOO /b/c", "GET /d"}));

  // The confirmation is given, so the call is not refused for an unsafe method and gets as far as
  // saving.
  auto made = engine_->Catalogue().Making().FromTraffic(kCtx, host, keys, true);
  ASSERT_FALSE(made);
  const auto files = MonitorFiles();
  // The monitor saved before the failure stays, and the one after it is not made.
  ASSERT_EQ(files.size(), 1u);
  // The host folder holds the first monitor's folders alone.
  const fs::path host_folder = files[0].parent_path().parent_path().parent_path();
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(host_folder)) {
    kept.push_back(entry.path().filename().string());
  }
  // The folder b of the failed monitor is gone, and there is none for d.
  EXPECT_EQ(kept, std::vector<std::string>{"a"});
  // The schedule was reloaded for the monitor that stayed.
  EXPECT_EQ(engine_->States().size(), 1u);
}

TEST_F(MonitorsFromTraffic, NodesWithoutHostOrEndpointsAndEmptySelectionsAreRefused) {
  // A host of blanks only counts as no host.
  auto no_node = engine_->Catalogue().Making().PlanFromTraffic(
      kCtx, TrafficNode{.host = "  ", .path = {}, .method = {}});
  ASSERT_FALSE(no_node);
  EXPECT_TRUE(no_node.error().Is(kNoTrafficNode));
  // A host that was named but never recorded gives a different error from a missing one.
  auto empty = engine_->Catalogue().Making().PlanFromTraffic(
      kCtx, TrafficNode{.host = "nowhere.example", .path = {}, .method = {}});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Is(kNoTrafficEndpoints));
  // This host has no endpoints either, yet the error is about the selection: keys that are blank
  // or empty are dropped, and an empty selection is refused first.
  auto nothing = engine_->Catalogue().Making().FromTraffic(
      kCtx, TrafficNode{.host = "nowhere.example", .path = {}, .method = {}}, {" ", ""}, true);
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().Is(kNothingSelected));
}

}  // namespace
}  // namespace dravo::app
