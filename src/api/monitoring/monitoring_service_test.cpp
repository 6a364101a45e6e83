// The monitoring service called the way the front end calls it: method names and JSON argument
// arrays through the service binding, answers as JSON text, events through a recording
// broadcaster; checks go to the monitoring tests' loopback status server.

#include "api/monitoring/monitoring_service.h"

#include <gmock/gmock.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "api/monitoring/engine_monitor_links.h"
#include "api/monitoring/monitoring_service_test.h"
#include "api/settings_service_test.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring_session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "domain/traffic/id.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/exchanges.h"
#include "testing/files.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Turns a path relative to the source root into one that can be opened. Without the variable it is
// relative to the current directory, so the tests then have to run from the source root.
std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

// Fixture for tests that check a stored monitor or watch events. Tests choose their own starting
// point: some stay without a workspace, some open an empty one, and OpenWithMonitor adds a monitor
// with a server to answer it.
class MonitoringServiceTest : public testing::MonitoringRuntimeTest {
 protected:
  // Writes the monitor straight into the workspace's store and not through the service, which
  // allows a fixed identifier: the tests can then write "m1" in their argument texts.
  void OpenWithMonitor() {
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID("m1");
    entry.name = "Orders";
    entry.interval_seconds = 3600;
    entry.request.method = "GET";
    // Started before the address is built below, because the host and port are asked from the
    // running peer.
    origin_ = std::make_unique<dravo::testing::Peer>(
        std::vector<std::string>{"python3", Source("src/app/monitoring/testdata/status_server.py"),
                                 origin_dir_.path().string()});
    entry.request.url = "http://" + origin_->Origin() + "/health";
    entry.request.settings.timeout_ms = 5000;
    auto saved = (*session)->Monitors().Save(base::Context(), "", entry);
    ASSERT_TRUE(saved) << saved.error().Message();
    // The entry was stored behind the engine's back, so the engine is told to read the monitors
    // again before a test asks it to check "m1".
    runtime_->Monitoring().Reload();
  }

  // The data of the first event of that name holding `part`, once it came.
  std::string Event(std::string_view name, std::string_view part = "") {
    // Looks through the recorded events until one matches, since an event can come after the call
    // that caused it has returned. After 30 seconds the result is an empty text, which the
    // caller's matchers then report. With the default empty `part`, the first event of that name
    // that has data is taken.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& event : broadcast_.Events()) {
        if (event.name == name && !event.data.empty() &&
            event.data.front().find(part) != std::string::npos) {
          return event.data.front();
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  // Declared ahead of origin_, so it outlives the server that was given its path.
  dravo::testing::TempDir origin_dir_{"status-origin"};
  std::unique_ptr<dravo::testing::Peer> origin_;
};

TEST_F(MonitoringServiceTest, WithoutAWorkspaceOnlyTheDraftAndTheHistoryFiguresAnswer) {
  EXPECT_EQ(Ok("ServiceName"), R"("MonitoringService")");
  // With no workspace open there is no history to measure, which is answered with null and not
  // with an error.
  EXPECT_EQ(Ok("HistorySize"), "null");
  EXPECT_EQ(Ok("HistoryRetention"), "null");
  EXPECT_EQ(Ok("Tree"), "[]");
  // The value is checked before the workspace is looked for.
  EXPECT_EQ(Failure("PlanRetention", R"(["1Y"])").Key(), "domain.uptime.error.unknown-retention");
  EXPECT_EQ(Failure("SetRetention", R"(["1Y"])").Key(), "domain.uptime.error.unknown-retention");
  const std::string draft = Ok("Draft");
  EXPECT_THAT(draft, HasSubstr(R"("name":"New monitor")"));
  EXPECT_THAT(draft, HasSubstr(R"("revision":"")"));
  // The draft's name follows the current language. The calls below compare the error with
  // app::kNoWorkspace and not its text, so the switch does not affect them.
  l10n::Set("ru");
  EXPECT_THAT(Ok("Draft"), HasSubstr(R"("name":"Новый монитор")"));

  // The retention values in this list, "" and "1m", are valid ones. They pass the check of the
  // value that refused "1Y" above and so get as far as the missing workspace.
  for (const auto& [method, args] : std::vector<std::pair<std::string, std::string>>{
           {"CheckNow", R"([["m1"]])"},
           {"Beats", R"(["m1", 0, 10])"},
           {"ChangedBeats", R"(["m1", 0, 10])"},
           {"LastShapedExchange", R"(["m1"])"},
           {"AcceptShape", R"(["m1"])"},
           {"PlanRetention", R"([""])"},
           {"SetRetention", R"(["1m"])"},
           {"Rollups", R"([[], "", "", "hour"])"},
           {"FromRequest", R"([{}, ""])"},
           {"FromCollection", R"(["r1", ""])"},
           {"FromExchange", R"(["e1", ""])"},
           {"FromCollectionFolder", R"(["api"])"},
           {"PlanFromTraffic", R"([{"host":"a"}])"},
           {"FromTraffic", R"([{"host":"a"}, ["GET /"]])"},
           {"FromChain", R"(["c1", ""])"}}) {
    EXPECT_TRUE(Failure(method, args).Is(app::kNoWorkspace)) << method;
  }
}

// The page's "+" starts from the same defaults as every monitor the engine makes: one retry,
// answers outside 200-299 failing, redirects followed, the workspace's active environment.
TEST_F(MonitoringServiceTest, ADraftCarriesTheDefaultsOfANewMonitor) {
  // Taken before a workspace is opened, which is why the environment is expected to be empty.
  auto draft = Decode<MonitorDTO>(Ok("Draft"));
  EXPECT_FALSE(draft.id.empty());
  EXPECT_EQ(draft.name, "New monitor");
  EXPECT_EQ(draft.environment_id, "");
  EXPECT_EQ(draft.interval_seconds, 60);
  EXPECT_EQ(draft.retries, 1);
  EXPECT_EQ(draft.retry_interval_seconds, 20);
  // Stops the test if the count is wrong, as the lines below index the first element.
  ASSERT_EQ(draft.assertions.size(), 1u);
  EXPECT_EQ(draft.assertions[0].kind, "status");
  EXPECT_EQ(draft.assertions[0].value, "200-299");
  EXPECT_EQ(draft.assertions[0].target, "");
  EXPECT_EQ(draft.assertions[0].op, "");
  EXPECT_EQ(draft.request.name, "New monitor");
  EXPECT_EQ(draft.request.method, "GET");
  EXPECT_EQ(draft.request.url, "");
  EXPECT_TRUE(draft.request.settings.follow_redirects);
  EXPECT_EQ(draft.request.settings.timeout_ms, 30000);
  EXPECT_NE(draft.request.id, "");
  // Each draft gets an identifier of its own, so two drafts opened one after the other cannot be
  // saved over each other.
  EXPECT_NE(Decode<MonitorDTO>(Ok("Draft")).id, draft.id);

  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
  auto session = runtime_->MonitoringSession();
  ASSERT_TRUE(session);
  // No environment "env-1" is stored in this workspace: the draft simply takes over the identifier
  // that is set as active.
  ASSERT_TRUE((*session)->SetActiveEnvironment("env-1"));
  EXPECT_EQ(Decode<MonitorDTO>(Ok("Draft")).environment_id, "env-1");
}

TEST_F(MonitoringServiceTest, ACheckAnswersItsBeatAndReachesThePageAndTheHistory) {
  OpenWithMonitor();
  // CheckNow answers with the finished beat, so its status can be read from the result without
  // waiting for an event.
  const std::string checked = Ok("CheckNow", R"([["m1"]])");
  EXPECT_THAT(checked, HasSubstr(R"("monitorId":"m1")"));
  EXPECT_THAT(checked, HasSubstr(R"("status":"up","statusCode":200)"));
  EXPECT_THAT(checked, HasSubstr(R"("manual":true)"));
  EXPECT_THAT(checked, HasSubstr(R"("shape":null)"));
  EXPECT_THAT(checked, HasSubstr(R"("chain":null)"));

  // The part asks for an update with at least one beat in it. An update whose list is empty has
  // "beats":[] and is passed over.
  const std::string update = Event(kMonitoringUpdateEvent, R"("beats":[{)");
  EXPECT_THAT(update, HasSubstr(R"("workspaceId":")"));
  EXPECT_THAT(update, HasSubstr(R"("monitorId":"m1")"));
  EXPECT_THAT(update, HasSubstr(R"("dropped":[])"));

  // A limit below 1 reads one beat; the newest comes first.
  const std::string beats = Ok("Beats", R"(["m1", 0, 0])");
  EXPECT_THAT(beats, HasSubstr(R"("status":"up")"));
  // The first and the last place of the text being the same means that it occurs once, so one beat
  // was returned. The opening quote in the pattern keeps "monitorId": from matching.
  EXPECT_EQ(beats.find(R"("id":)"), beats.rfind(R"("id":)")) << beats;
  // One first answer that is up is no change of state, so the list of changes stays empty.
  EXPECT_EQ(Ok("ChangedBeats", R"(["m1", 0, 900])"), "[]");

  // Any step but "day" reads hour rollups; every remark is written.
  const std::string rollups = Ok("Rollups", R"([["m1"], "", "", "week"])");
  EXPECT_THAT(rollups, HasSubstr(R"("checks":1,"up":1)"));
  EXPECT_THAT(rollups, HasSubstr(R"("failures":{})"));
  EXPECT_THAT(rollups, HasSubstr(R"("remarks":{"certificate":0,"shape":0,"slow":0})"));
  // The same single check is counted in the size of the history.
  EXPECT_THAT(Ok("HistorySize"), HasSubstr(R"("checks":1)"));
  EXPECT_EQ(Ok("HistoryRetention"),
            R"({"retention":"1y","default":"1y","options":["1m","3m","6m","1y","2y","all"]})");
  // A fresh check is not older than any period; an empty value plans the default.
  const std::string plan = Ok("PlanRetention", R"([""])");
  EXPECT_THAT(plan, HasSubstr(R"("current":"1y","retention":"1y")"));
  EXPECT_THAT(plan, HasSubstr(R"("checks":0,"bytes":0,"shrinks":false)"));
  // Planning only reports what a period would mean. From "1y", "1m" is shorter and so shrinks the
  // history, while "all" has no cutoff and would remove nothing.
  EXPECT_THAT(Ok("PlanRetention", R"(["1m"])"), HasSubstr(R"("shrinks":true)"));
  EXPECT_THAT(Ok("PlanRetention", R"(["all"])"), HasSubstr(R"("cutoff":"","checks":0)"));

  // A refused value changes nothing; a set one is what the workspace then keeps.
  EXPECT_EQ(Failure("SetRetention", R"(["forever"])").Key(),
            "domain.uptime.error.unknown-retention");
  // From here the setting really changes: "3m" is stored and read back, then an empty value
  // returns to the default "1y", which the last plan shows as the current one.
  EXPECT_THAT(Ok("SetRetention", R"(["3m"])"), HasSubstr(R"({"retention":"3m","default":"1y")"));
  EXPECT_THAT(Ok("HistoryRetention"), HasSubstr(R"("retention":"3m")"));
  EXPECT_THAT(Ok("SetRetention", R"([""])"), HasSubstr(R"("retention":"1y")"));
  EXPECT_THAT(Ok("PlanRetention", R"(["1m"])"), HasSubstr(R"("current":"1y")"));
}

TEST_F(MonitoringServiceTest, ABoundThatIsNoDateFailsWithTheTextItGot) {
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
  // The bad text is part of the message, so the user can see which bound was refused.
  const l10n::Error failed = Failure("Rollups", R"([[], "yesterday", "", "hour"])");
  EXPECT_EQ(failed.Key(), "core.monitoring.error.bad-moment");
  EXPECT_THAT(failed.Message(), HasSubstr("yesterday"));
  // A fraction of a second and an offset from UTC are both accepted; this moment is 2025-12-31
  // 22:00:00.5 in UTC. The workspace has no checks, so the list is empty.
  EXPECT_EQ(Ok("Rollups", R"([[], "2026-01-01T00:00:00.5+02:00", "", "day"])"), "[]");
}

TEST_F(MonitoringServiceTest, PrunedHistoryReachesThePage) {
  // Published directly on the runtime's event bus, so neither a workspace nor real pruning is
  // needed to see how the event is turned into the page's JSON.
  runtime_->Events().Publish(app::MonitoringPruned{.workspace = "ws1", .checks = 3, .bytes = 4096});
  EXPECT_EQ(Event(kMonitoringPrunedEvent), R"({"workspaceId":"ws1","checks":3,"bytes":4096})");
}

// Monitors made from what an open workspace holds: saved requests, collection folders, chains,
// recorded exchanges and the endpoints of recorded traffic.
class MonitorsMadeFromTest : public MonitoringServiceTest {
 protected:
  // The base set-up runs first because runtime_ is used right after it. An ASSERT that fails in
  // SetUp keeps the test body from running, so the tests can use session_ without checking it.
  void SetUp() override {
    MonitoringServiceTest::SetUp();
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    session_ = *session;
  }

  // Stores a request in the given collection folder, with "" for the top one, and returns the
  // local copy. Its identifier is made here, so the caller can address the stored request with it.
  apiclient::Request SavedRequest(std::string_view folder, std::string name, std::string url) {
    apiclient::Request r =
        apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), std::move(name));
    r.url = std::move(url);
    auto saved = session_->Collections().Save(base::Context(), folder, r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return r;
  }
  // A recorded proxy exchange of shop.test that got `status`.
  traffic::Exchange Recorded(std::string method, std::string path, int status) {
    // The helper builds a completed exchange, after which the method and protocol are replaced.
    // The response is optional and has to be tested before it is touched.
    traffic::Exchange e =
        dravo::testing::CompletedExchange(traffic::NewID().String(), "shop.test", path, status);
    e.request.method = std::move(method);
    e.request.proto = "HTTP/1.1";
    if (e.response) e.response->proto = "HTTP/1.1";
    return e;
  }
  // Puts exchanges into the workspace's store without any proxy running. They have to be there
  // before a monitor is made or planned from them.
  void Save(const std::vector<traffic::Exchange>& exchanges) {
    auto saved = session_->Exchanges()->SaveBatch({}, exchanges);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  std::string Json(const auto& value) { return base::json::Marshal(value).value(); }
  template <class T>
  T Decoded(const std::string& json) {
    T value{};
    EXPECT_TRUE(base::json::Unmarshal(json, value)) << json;
    return value;
  }

  // Held for the whole test, so the helpers above write into the same workspace that the service
  // reads from.
  std::shared_ptr<app::MonitoringSession> session_;
};

TEST_F(MonitorsMadeFromTest, RequestsAndCollectionsBecomeMonitorsThatTheTreeAddresses) {
  apiclient::Request typed = apiclient::NewRequest(apiclient::RequestID("typed"), "Orders");
  // Written in mixed case, with the default port and a number in the path, to show how the tree
  // further down addresses it: host "shop.test" and path "/orders/{id}".
  typed.url = "https://Shop.Test:443/orders/42";
  const auto made =
      Decoded<MonitorDTO>(Ok("FromRequest", "[" + Json(ToRequestDTO(typed)) + R"(, ""])"));
  EXPECT_EQ(made.name, "Orders");
  EXPECT_EQ(made.interval_seconds, 60);
  // The monitor gets its own copy of the request under a new identifier, so the two are not
  // mistaken for each other.
  EXPECT_NE(made.request.id, "typed");
  EXPECT_EQ(made.revision.size(), 24u);
  ASSERT_EQ(made.assertions.size(), 1u);
  EXPECT_EQ(made.assertions[0].value, "200-299");

  const apiclient::Request saved = SavedRequest("", "health", "https://shop.test/health");
  const auto collected =
      Decoded<MonitorDTO>(Ok("FromCollection", R"([")" + saved.id.String() + R"(", ""])"));
  EXPECT_EQ(collected.name, "health");
  // A workspace is open here, so an unknown request has to fail for a reason of its own.
  EXPECT_FALSE(Failure("FromCollection", R"(["no-such-request", ""])").Is(app::kNoWorkspace));

  const std::string tree = Ok("Tree");
  EXPECT_THAT(tree, HasSubstr(R"("host":"shop.test","pathTemplate":"/orders/{id}")"));
  EXPECT_THAT(tree, HasSubstr(R"("host":"shop.test","pathTemplate":"/health")"));
  EXPECT_THAT(tree, HasSubstr(R"("stands":[],"children":[])"));
}

TEST_F(MonitorsMadeFromTest, ACollectionFolderBecomesAMonitorFolder) {
  // The folder is addressed below by the path this call returns and not by the name it was given.
  auto folder = session_->Collections().CreateFolder(base::Context(), "", "Shop API");
  ASSERT_TRUE(folder) << folder.error().Message();
  SavedRequest(*folder, "list", "https://shop.test/items");
  SavedRequest(*folder, "one", "https://shop.test/items/1");
  // Both requests of the folder become monitors in one call, which answers how many were made and
  // in which monitor folder.
  const auto imported =
      Decoded<FolderImportDTO>(Ok("FromCollectionFolder", "[" + Json(*folder) + "]"));
  EXPECT_EQ(imported.created, 2);
  EXPECT_FALSE(imported.folder.empty());
  EXPECT_EQ(Failure("FromCollectionFolder", R"(["No such"])").Key(),
            "domain.apiclient.error.folder-not-found");
}

TEST_F(MonitorsMadeFromTest, AChainMonitorIsMadeForASavedChain) {
  // A step refers to a request by its identifier, so the request is saved before the chain that
  // uses it.
  const apiclient::Request step = SavedRequest("", "cart", "https://shop.test/cart");
  chain::Chain c;
  c.id = traffic::NewID().String();
  c.name = "checkout";
  c.save_to = std::string(chain::kSaveToRun);
  // emplace_back adds the step and returns a reference to it; the next line reaches the same step
  // through back().
  c.steps.emplace_back().request = step.id;
  c.steps.back().id = chain::StepID("s1");
  ASSERT_TRUE(session_->Collections().SaveChain(base::Context(), "", c));
  const auto made = Decoded<MonitorDTO>(Ok("FromChain", R"([")" + c.id + R"(", ""])"));
  EXPECT_EQ(made.chain, c.id);
  EXPECT_EQ(made.name, "checkout");
  // A chain starts with a check every 300 seconds, five times the 60 seconds of a monitor made
  // from a single request.
  EXPECT_EQ(made.interval_seconds, 300);
  EXPECT_THAT(Ok("Tree"), HasSubstr(R"("chainName":"checkout")"));
  // The error key belongs to the storage layer: the missing chain is reported by the place it is
  // looked up in and passed on unchanged.
  EXPECT_EQ(Failure("FromChain", R"(["no-such-chain", ""])").Key(),
            "platform.vault.error.chain-not-found");
}

TEST_F(MonitorsMadeFromTest, AnExchangeBecomesAMonitorWithoutItsCredentials) {
  traffic::Exchange e = Recorded("GET", "/orders", 200);
  e.request.url->raw_query = "page=2";
  // One header that carries a credential and one that does not, to see that only the first is held
  // back.
  e.request.headers = {{"Authorization", {"Bearer s3cret"}}, {"Accept", {"application/json"}}};
  Save({e});
  const std::string answer = Ok("FromExchange", R"([")" + e.id.String() + R"(", ""])");
  // Searched for in the whole answer and not in single fields, so the value would be found
  // wherever it appeared.
  EXPECT_THAT(answer, Not(HasSubstr("s3cret")));
  const auto made = Decoded<MadeMonitorDTO>(answer);
  // Only the header's name is reported, which lets the page tell the user what has to be filled in
  // again.
  EXPECT_EQ(made.withheld, (std::vector<std::string>{"Authorization"}));
  // The address holds no query, although the exchange was recorded with "page=2".
  EXPECT_EQ(made.request.url, "http://shop.test/orders");
  ASSERT_EQ(made.request.headers.size(), 1u);
  EXPECT_EQ(made.request.headers[0].key, "Accept");
  EXPECT_EQ(made.revision.size(), 24u);
  EXPECT_FALSE(Failure("FromExchange", R"(["no-such-exchange", ""])").Is(app::kNoWorkspace));
}

TEST_F(MonitorsMadeFromTest, RecordedEndpointsArePlannedAndAChangingMethodNeedsAConfirmation) {
  // One exchange for each way the plan can sort them: an answered GET is safe, a POST is unsafe,
  // and a GET with status 0 counts as unanswered. The CONNECT is left out altogether, so four
  // exchanges give three candidates.
  Save({Recorded("GET", "/users/42", 200), Recorded("POST", "/orders", 201),
        Recorded("GET", "/never", 0), Recorded("CONNECT", "/", 200)});
  // An empty path and an empty method do not narrow the choice, so the whole host is planned.
  const std::string host = R"({"host":"shop.test","path":"","method":""})";
  const auto plan = Decoded<TrafficMonitorPlanDTO>(Ok("PlanFromTraffic", "[" + host + "]"));
  EXPECT_EQ(plan.interval_seconds, 60);
  EXPECT_EQ(plan.safe, 1);
  EXPECT_EQ(plan.unsafe, 1);
  EXPECT_EQ(plan.unanswered, 1);
  EXPECT_EQ(plan.existing, 0);
  ASSERT_EQ(plan.candidates.size(), 3u);
  // The key uses the path template and is what FromTraffic takes as a selection. The address keeps
  // the recorded "/users/42", since a template cannot be requested.
  EXPECT_EQ(plan.candidates[2].key, "GET /users/{id}");
  EXPECT_EQ(plan.candidates[2].name, "GET users/{id}");
  EXPECT_EQ(plan.candidates[2].url, "http://shop.test/users/42");

  struct Refusal {
    std::string args, key;
  };
  // Leaving out the confirmation is the same as sending false. A selection of blanks counts as
  // none, a blank host as no host, and a host without recorded traffic as nothing to import. The
  // last three are confirmed, so they fail on their own ground and not on a missing confirmation.
  for (const Refusal& r : std::vector<Refusal>{
           {"[" + host + R"(, ["POST /orders"]])",
            "core.monitoring-traffic.error.unsafe-unconfirmed"},
           {"[" + host + R"(, ["POST /orders"], false])",
            "core.monitoring-traffic.error.unsafe-unconfirmed"},
           {"[" + host + R"(, [" "], true])", "core.monitoring-traffic.error.nothing-selected"},
           {R"([{"host":" "}, ["GET /"], true])", "core.monitoring-traffic.error.no-node"},
           {R"([{"host":"other.test"}, ["GET /"], true])",
            "core.monitoring-traffic.error.empty"}}) {
    EXPECT_EQ(Failure("FromTraffic", r.args).Key(), r.key) << r.args;
  }
  EXPECT_EQ(Failure("PlanFromTraffic", R"([{"host":""}])").Key(),
            "core.monitoring-traffic.error.no-node");
  EXPECT_EQ(Ok("Tree"), "[]");  // nothing was made by a refusal

  // Confirmed this time, so the POST is accepted too. "GET /never" has no answer to build on and
  // is skipped: three selected, two created, one skipped.
  const auto made = Decoded<TrafficMonitorImportDTO>(Ok(
      "FromTraffic", "[" + host + R"(, ["POST /orders", "GET /never", "GET /users/{id}"], true])"));
  EXPECT_EQ(made.created, 2);
  EXPECT_EQ(made.skipped, 1);
  EXPECT_EQ(made.folder, "shop.test");
  EXPECT_EQ(made.withheld, std::vector<std::string>{});

  // The traffic page marks the endpoints now watched.
  EngineMonitorLinks links(*engine_);
  auto linked = links.Links(base::Context());
  ASSERT_TRUE(linked) << linked.error().Message();
  ASSERT_EQ(linked->size(), 2u);
  // Collected in a set so that the comparison does not depend on the order in which the links
  // come.
  std::set<std::string> endpoints;
  for (const MonitorLink& link : *linked) {
    endpoints.insert(link.method + " " + link.host + link.path_template);
    // The monitors were made a moment ago and have not been checked, so there is no state to show
    // yet.
    EXPECT_EQ(link.status, "unknown");
  }
  EXPECT_EQ(endpoints,
            (std::set<std::string>{"GET shop.test/users/{id}", "POST shop.test/orders"}));
  // The recorded traffic is unchanged, but the two endpoints that now have monitors are counted as
  // existing.
  const auto again = Decoded<TrafficMonitorPlanDTO>(Ok("PlanFromTraffic", "[" + host + "]"));
  EXPECT_EQ(again.existing, 2);
}

TEST_F(MonitoringServiceTest, MonitorLinksNeedAnOpenWorkspace) {
  // The links can be created without a workspace; the failure comes when they are asked for.
  EngineMonitorLinks links(*engine_);
  auto linked = links.Links(base::Context());
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().Is(app::kNoWorkspace));
}

// The method names a front-end client calls: the first argument of `call('Name', …)` and the one
// after the service of `serviceCall(S, 'Name', …)`, type arguments or not.
std::set<std::string> CalledMethods(std::string_view text) {
  std::set<std::string> names;
  // The two openings match the two forms of call: the name as first argument, or after the service
  // S. Both end with the quote that starts the name, so the name begins right behind the match.
  for (std::string_view open : {"('", "(S, '"}) {
    for (std::size_t at = text.find(open); at != std::string_view::npos;
         at = text.find(open, at + 1)) {
      std::size_t callee = at;
      // Steps back over type arguments to the end of the function's name, counting brackets so
      // that nested ones stay together. For call<Foo[]>('Tree') it starts behind ">", goes to
      // depth 1, passes "Foo[]", returns to 0 at "<" and stops behind "call". Without type
      // arguments the loop does not run at all.
      for (int depth = 0; callee > 0 && (depth > 0 || text[callee - 1] == '>'); --callee) {
        if (text[callee - 1] == '>') ++depth;
        if (text[callee - 1] == '<') --depth;
      }
      const std::string_view before = text.substr(0, callee);
      // Both spellings are needed, for call and for serviceCall. Other functions that take a
      // quoted first argument are dropped here.
      if (!before.ends_with("call") && !before.ends_with("Call")) continue;
      const std::size_t from = at + open.size();
      const std::string name(text.substr(from, text.find('\'', from) - from));
      // Only names with a capital first letter are kept, the way the service's methods are
      // written. The cast is needed because isupper is undefined for negative char values.
      if (!name.empty() && std::isupper(static_cast<unsigned char>(name.front()))) {
        names.insert(name);
      }
    }
  }
  return names;
}

// The page calls by an id made of the service and method names, so every method its monitoring
// clients name must be bound under the one service name, those that may last for minutes among
// the long-running ones, whichever part service binds it.
TEST_F(MonitoringServiceTest, EveryMethodThePageCallsIsBoundUnderTheServiceName) {
  // The exact list of methods that may run long. The comparison at the end works both ways: a
  // method missing from the list must not be bound as long-running, and a listed one that the page
  // calls must be.
  const std::set<std::string> long_running = {"CheckNow",     "CheckFolder",   "CheckStands",
                                              "ExportReport", "ExportArchive", "OpenArchive"};
  std::set<std::string> called;
  for (const auto& file :
       std::filesystem::directory_iterator(Source("frontend/src/bridge/clients"))) {
    const std::string client = file.path().filename().string();
    // Only the monitoring clients are read; the folder holds the clients of other services as
    // well.
    if (!client.starts_with("monitoring")) continue;
    const std::string text = dravo::testing::ReadFile(file.path());
    // An empty text would yield no names and go unnoticed, so it stops the test.
    ASSERT_FALSE(text.empty()) << client;
    constexpr std::string_view kService = "const S = '";
    // A client that passes the service as S must set it to the bound name. Clients without that
    // constant are not tested for it.
    if (const std::size_t at = text.find(kService); at != std::string::npos) {
      const std::size_t from = at + kService.size();
      EXPECT_EQ(text.substr(from, text.find('\'', from) - from), MonitoringService::kServiceName);
    }
    // Adds the names of this client to the common set; a name that several clients call is kept
    // once.
    called.merge(CalledMethods(text));
  }
  // Guards the scan itself. If the clients were written differently and no names were found, the
  // loop below would have nothing to check and would pass.
  for (const char* name : {"Tree", "CheckStands", "StandDiff", "Draft", "Insight", "PlanArchive",
                           "HistoryRetention", "FromCollectionFolder"}) {
    EXPECT_TRUE(called.contains(name)) << name;
  }
  for (const std::string& name : called) {
    const Method* method = methods_.Find(MonitoringService::kServiceName, name);
    // Stops here when the method is not bound, because the next line reads through the pointer.
    ASSERT_NE(method, nullptr) << name;
    EXPECT_EQ(method->long_running, long_running.contains(name)) << name;
  }
}

// Plain functions without a workspace, hence TEST and no fixture. Counts are brought into range
// and not refused: 1 to 100 for the overview, 1 to 500 for beats.
TEST(MonitoringLimits, ClampTheirCountsAndKnowTheirRanges) {
  EXPECT_EQ(OverviewLimit(0), 1);
  EXPECT_EQ(OverviewLimit(101), 100);
  EXPECT_EQ(BeatsLimit(-5), 1);
  EXPECT_EQ(BeatsLimit(501), 500);
  EXPECT_EQ(BeatsLimit(42), 42);
  struct Case {
    std::string range;
    // Hours and minutes convert to nanoseconds without loss, so the table can be written in the
    // units that read best.
    std::chrono::nanoseconds span, step;
  };
  // The steps keep a series to a moderate number of points: 60 for an hour, 96 for a day, 168 for
  // a week and 180 for a month. Names are matched exactly, so "Week" and the empty text fall back
  // to the day.
  for (const Case& c : std::vector<Case>{{"hour", 1h, 1min},
                                         {"day", 24h, 15min},
                                         {"week", 7 * 24h, 1h},
                                         {"month", 30 * 24h, 4h},
                                         {"Week", 24h, 15min},
                                         {"", 24h, 15min}}) {
    EXPECT_EQ(StatsSeriesOf(c.range).span, c.span) << c.range;
    EXPECT_EQ(StatsSeriesOf(c.range).step, c.step) << c.range;
  }
}

}  // namespace
}  // namespace dravo::api
