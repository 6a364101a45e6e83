/*
 * Drives the contract service end to end: hand-built HTTP exchanges go through the session's
 * recorder, the live analysis turns them into contracts and drifts, and the tests read the outcome
 * back as JSON through the method table. Recording helpers block until the store reports the
 * exchange as checked, so later reads see a settled state. A workspace has to be open before
 * anything is recorded, because recording needs a live session; several tests first check the
 * answers given without one. The report tests build their own service with a fixed clock and a
 * fake save dialog.
 */
#include "api/contract_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/file_names.h"
#include "api/proxy_service.h"
#include "api/sessions.h"
#include "api/settings_service_test.h"
#include "api/shell_doubles_test.h"
#include "api/traffic_service.h"
#include "app/contracts/contract_analyzer.h"
#include "app/contracts/contract_history.h"
#include "app/session.h"
#include "app/subsystems.h"
#include "base/json.h"
#include "domain/apiclient/secrets.h"
#include "domain/mocks/errors.h"
#include "domain/traffic/id.h"
#include "platform/storage/vault/environments.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHost = "api.test";

// A proxied JSON answer of GET https://api.test/users/7 from the server.
traffic::Exchange Answer(std::string body, std::string server, int second) {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateCompleted;
  e.server.address = std::move(server);
  e.request.method = "GET";
  traffic::URL url;
  url.scheme = "https";
  url.host = std::string(kHost);
  // The path is concrete, while the tests look the endpoint up as "/users/{id}": the analysis
  // folds the 7 into a template parameter.
  url.SetEscapedPath("/users/7");
  e.request.url = url;
  e.request.proto = "HTTP/1.1";
  e.request.body.media_type.kind = traffic::kKindEmpty;
  e.request.body.storage = traffic::kStorageEmpty;
  traffic::Response response;
  response.status_code = 200;
  response.proto = "HTTP/1.1";
  response.headers = {{"Content-Type", {"application/json"}}};
  response.body.inline_bytes = std::move(body);
  // The size is read from the stored bytes, not from the parameter, which has been moved from by
  // now.
  response.body.size = static_cast<std::int64_t>(response.body.inline_bytes.size());
  response.body.media_type = {"application/json", "", traffic::kKindJSON};
  response.body.storage = traffic::kStorageInline;
  e.response = response;
  // Spaces the exchanges one second apart, so their order in time is fixed: second 3 gives
  // 1'740'000'003'000 ms, whatever the real clock says.
  e.started_at = base::FromUnixMillis(1'740'000'000'000 + second * 1000LL);
  return e;
}

// A parsed answer, read by key and index; a missing key fails the test.
struct J {
  // Carried along into each derived J, so the parsed document lives as long as a node taken from
  // it.
  std::shared_ptr<const base::json::Document> doc;
  std::optional<base::json::Node> node;

  J operator[](std::string_view key) const {
    std::optional<base::json::Node> found;
    if (node) found = node->Find(key);
    // The failure is not fatal. The returned J has no node, so a longer chain keeps going, reports
    // each further lookup and ends in the fallback values below instead of crashing.
    if (!found) ADD_FAILURE() << "no key " << key;
    return {doc, found};
  }
  J At(std::size_t i) const {
    if (!node || i >= node->Size()) {
      ADD_FAILURE() << "no item " << i;
      return {doc, std::nullopt};
    }
    return {doc, node->Item(i)};
  }
  std::size_t Size() const { return node ? node->Size() : 0; }
  std::string String() const { return node ? std::string(node->AsString()) : ""; }
  // A missing node reads as -1, which differs from a real count of 0.
  std::int64_t Int() const { return node ? node->AsInt() : -1; }
  bool Bool() const { return node && node->AsBool(); }
  // True only for a key that is present with the value null; a missing key gives false, so a check
  // for null also proves that the key was sent.
  bool IsNull() const { return node && node->IsNull(); }
};

// The service bound as the window binds it, over a runtime with the live analysis; responses go
// through the session's recorder, calls through the method table with JSON arguments.
class ContractServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    app::Subsystems subsystems;
    // The live analysis and its history come from these two factories, and they must be set before
    // Bootstrap takes the subsystems by move.
    subsystems.contract_analyzer = app::NewContractAnalyzer;
    subsystems.contract_history = app::NewContractHistory;
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    // Of the services built here, this is the one that receives broadcast_; the contract service
    // itself gets only the sessions. It is not bound to the method table.
    proxy_ = std::make_unique<ProxyService>(*runtime_, broadcast_);
    sessions_ = std::make_unique<RuntimeSessions>(*runtime_);
    service_ = std::make_unique<ContractService>(*sessions_);
    // Both services are bound to the same table, so a test can change a contract through one and
    // see the effect in the endpoint list of the other.
    service_->Bind(methods_);
    TrafficService::Deps deps;
    deps.sessions = sessions_.get();
    traffic_ = std::make_unique<TrafficService>(std::move(deps));
    traffic_->Bind(methods_);
  }
  void TearDown() override {
    // The base teardown runs while the proxy service still exists; only then is it released. The
    // other members go later, with the fixture itself.
    RuntimeTest::TearDown();
    proxy_.reset();
  }

  void Open() {
    auto opened = runtime_->OpenWorkspace({}, Folder("space").string());
    ASSERT_TRUE(opened) << opened.error().Message();
  }
  // Null when no workspace is open. The helpers below dereference it unchecked, so Open has to
  // come first.
  std::shared_ptr<app::Session> Live() { return sessions_->Session().value_or(nullptr); }

  // Records the answer and waits until the analysis counted it.
  std::string Record(const std::string& body, const std::string& server = "10.0.0.1:443") {
    // The counter is raised before use, so the first exchange of a test gets second 1 and each
    // later one is newer.
    auto exchange = Answer(body, server, ++second_);
    // Taken before the exchange is moved into the recorder; the wait below and the caller both
    // need it.
    const std::string id = exchange.id.String();
    auto session = Live();
    session->Traffic().Recorder()->Accept(std::move(exchange));
    const auto key = contract::Key::Of(std::string(kHost), "GET", "/users/{id}", 200);
    // The analysis runs apart from the recorder call, hence the polling. The limit only matters on
    // failure; normally the loop leaves within a few rounds of 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      // A store error counts as "not yet" and is retried until the deadline, which then reports
      // the failure.
      auto checked = session->Contracts().Store()->Checked({}, id);
      if (checked && *checked) return id;
      std::this_thread::sleep_for(10ms);
    }
    // ASSERT macros work only in functions returning void, so helpers that return a value record a
    // failure and go on.
    ADD_FAILURE() << "the analysis never checked " << id;
    return id;
  }
  // Current count, current text and found count of the exchange's mark.
  std::string Marks(const std::string& id) {
    auto* store = Live()->Contracts().Store();
    auto current = store->CurrentMark({}, id);
    auto found = store->FoundMark({}, id);
    // Each half is a total and a number of paths. "1|1|1|1" is one open drift on one path;
    // "0|0|1|1" means it was found but is no longer current.
    return std::to_string(current->total) + "|" + std::to_string(current->paths.size()) + "|" +
           std::to_string(found->total) + "|" + std::to_string(found->paths.size());
  }
  J Json(std::string_view method, std::string_view args) {
    // The arguments are a JSON array with one element per parameter of the method. Use Try instead
    // when a refusal is expected, as it hands back the result with its error.
    auto doc = base::json::Document::Parse(Call("ContractService", method, args));
    if (!doc) {
      ADD_FAILURE() << method << " gave no JSON";
      return {};
    }
    // The document is moved to its final place first and the root is taken from there, so that the
    // node refers to the shared document and not to the local one.
    auto shared = std::make_shared<const base::json::Document>(std::move(*doc));
    return {shared, shared->Root()};
  }
  l10n::Result<std::string> Try(std::string_view method, std::string_view args) {
    return methods_.Call("ContractService", method, args);
  }
  J History() {
    // With "exact" false, the template "/users" also covers "/users/{id}". The host is fixed, so
    // this suits exchanges made by Record, not those recorded under another host.
    auto list =
        Json("Changes", R"([{"host":"api.test","template":"/users","method":"","exact":false}])");
    EXPECT_EQ(list.Size(), 1u);
    return list.At(0);
  }
  // "traffic:contract-changed" events that carry this mark of the exchange.
  int Announced(const std::string& exchange, std::int64_t event, int drift) {
    // The mark is the opening of the event's JSON, so it depends on the order of the keys. The
    // closing comma keeps drift 1 from matching drift 10.
    const std::string mark = R"({"id":")" + exchange + R"(","eventId":)" + std::to_string(event) +
                             R"(,"drift":)" + std::to_string(drift) + ",";
    int n = 0;
    for (const auto& e : broadcast_.Events()) {
      if (e.name != "traffic:contract-changed" || e.data.empty()) continue;
      // Adds 1 for an event that holds the mark, however often it occurs in it.
      n += e.data[0].find(mark) != std::string::npos;
    }
    return n;
  }

  std::unique_ptr<ProxyService> proxy_;
  // Declared before the services that refer to it. Members are destroyed in reverse order, so it
  // outlives them.
  std::unique_ptr<RuntimeSessions> sessions_;
  std::unique_ptr<ContractService> service_;
  std::unique_ptr<TrafficService> traffic_;
  // Shared with the derived fixture, which keeps times rising across hosts too.
  int second_ = 0;
};

// The open changes the traffic endpoint list shows for the endpoint.
std::int64_t EndpointChanges(const std::string& answer) {
  auto doc = base::json::Document::Parse(answer);
  // -1 stands for an unreadable answer or an endpoint that is not listed, so neither can pass for
  // an endpoint with 0 open changes.
  if (!doc) return -1;
  for (std::size_t i = 0; i < doc->Root().Size(); ++i) {
    auto row = doc->Root().Item(i);
    if (row.Find("template")->AsString() == "/users/{id}") return row.Find("changes")->AsInt();
  }
  return -1;
}

TEST_F(ContractServiceTest, WithoutAWorkspaceReadsAreEmptyAndWritesFail) {
  EXPECT_EQ(Call("ContractService", "ServiceName", "[]"), R"("ContractService")");
  EXPECT_EQ(Call("ContractService", "Changes",
                 R"([{"host":"h","template":"","method":"","exact":false}])"),
            "[]");
  EXPECT_EQ(Call("ContractService", "Model", R"(["x"])"), "null");
  EXPECT_EQ(Call("ContractService", "Contract",
                 R"([{"host":"h","method":"GET","template":"/","status":200}])"),
            "null");
  // All four take a single id, so one argument list fits them. No record 1 exists, yet the error
  // is about the workspace: that check comes before the lookup.
  for (std::string_view method : {"Accept", "AcceptEvent", "Undo", "UndoChange"}) {
    auto refused = Try(method, "[1]");
    ASSERT_FALSE(refused) << method;
    EXPECT_EQ(refused.error().Message(), "no workspace is open") << method;
  }
  EXPECT_EQ(Call("ContractService", "HistoryCheck", "[]"), "null");
  // Stopping succeeds even though no check is running, so a caller need not ask first.
  EXPECT_TRUE(Try("StopHistoryCheck", "[]"));
  auto refused = Try("CheckHistory", R"([{"host":"h","template":"","method":"","exact":false}])");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "no workspace is open");
}

TEST_F(ContractServiceTest, AHistoryCheckRunsOnItsOwnAndAnnouncesItsStates) {
  Open();
  // Record waits for each exchange, so by the time the check starts there is nothing left for it
  // to do.
  for (int i = 0; i < 3; ++i) Record(R"({"id":1})");
  EXPECT_EQ(Call("ContractService", "HistoryCheck", "[]"), "null");
  const std::string node = R"([{"host":"api.test","template":"","method":"","exact":false}])";
  J start = Json("CheckHistory", node);
  EXPECT_TRUE(start["started"].Bool());
  // The call answers with the state at the start, "running", even when the work is already
  // covered; the end is told by an event.
  EXPECT_EQ(start["check"]["state"].String(), "running");
  EXPECT_EQ(start["check"]["scope"]["host"].String(), "api.test");
  const std::string workspace = Live()->WorkspaceID();
  EXPECT_EQ(start["check"]["workspaceId"].String(), workspace);
  // Everything was checked live: the check ends at once, and its state reaches the page.
  const std::string done = R"({"workspaceId":")" + workspace +
                           R"(","state":"done","scope":{"host":"api.test","template":"",)"
                           R"("method":"","exact":false},"done":0,"total":0,"endpoints":0,)"
                           R"("first":null,"failure":""})";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : broadcast_.Events()) {
      // The whole payload is compared as text, key order and the zero counts included. Once seen,
      // the flag stays set for the rest of the scan.
      seen = seen || (e.name == "traffic:contract-check" && !e.data.empty() && e.data[0] == done);
    }
    if (!seen) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(seen);
  // The last state is kept after the check ends and is the same text as the event, so a page that
  // missed the event can still ask for it.
  EXPECT_EQ(Call("ContractService", "HistoryCheck", "[]"), done);
  EXPECT_TRUE(Try("StopHistoryCheck", "[]"));
}

TEST_F(ContractServiceTest, AcceptingATypeDriftSettlesTheExchangeAndUndoRestoresIt) {
  Open();
  // Three equal answers establish the contract with "id" as a number; the string "x" in the fourth
  // is then the single drift.
  for (int i = 0; i < 3; ++i) Record(R"({"id":1,"name":"a"})");
  const std::string drifted = Record(R"({"id":"x","name":"a"})");
  EXPECT_EQ(Marks(drifted), "1|1|1|1");

  auto history = History();
  ASSERT_EQ(history["openEvents"].Size(), 1u);
  const auto event = history["openEvents"].At(0);
  EXPECT_EQ(event["undo"].String(), "not-accepted");
  const auto change = event["groups"].At(0)["changes"].At(0);
  EXPECT_EQ(change["path"].String(), "id");
  EXPECT_EQ(change["kind"].String(), "type");
  EXPECT_TRUE(change["firstAfter"]["exists"].Bool());

  // The model of the drifted response shows the event and the change on its row.
  auto model = Json("Model", "[" + *base::json::Marshal(drifted) + "]");
  // The exchange id is marshalled into a quoted JSON string above, since the method expects text.
  EXPECT_TRUE(model["analyzed"].Bool());
  EXPECT_EQ(model["changes"].Int(), 1);
  EXPECT_EQ(model["event"]["id"].Int(), event["id"].Int());
  EXPECT_EQ(model["fields"].At(0)["path"].String(), "id");
  EXPECT_EQ(model["fields"].At(0)["change"]["kind"].String(), "type");
  // The second field is "name", which did not change: its "change" key is present and null.
  EXPECT_TRUE(model["fields"].At(1)["change"].IsNull());

  EXPECT_EQ(EndpointChanges(Call("TrafficService", "Endpoints", "[{}]")), 1);
  const std::int64_t event_id = event["id"].Int();
  // No settled mark has been announced yet, so the count of exactly 1 after accepting can only
  // come from that call. There is no polling there: the event is out before the call returns.
  EXPECT_EQ(Announced(drifted, event_id, 0), 0);
  auto accepted = Json("Accept", "[" + std::to_string(change["id"].Int()) + "]");
  EXPECT_EQ(Announced(drifted, event_id, 0), 1);
  ASSERT_EQ(accepted["accepted"].Size(), 1u);
  EXPECT_EQ(accepted["openEvents"].Size(), 0u);
  EXPECT_EQ(accepted["open"].Int(), 0);
  const auto settled = accepted["accepted"].At(0);
  EXPECT_FALSE(settled["acceptedAt"].String().empty());
  // Accepting the event's only change settles the event as a whole, so both carry the same time.
  EXPECT_EQ(settled["groups"].At(0)["changes"].At(0)["acceptedAt"].String(),
            settled["acceptedAt"].String());
  // An empty text means that undo is possible; otherwise the field names the obstacle, like
  // "not-accepted" above.
  EXPECT_EQ(settled["undo"].String(), "");
  EXPECT_EQ(Marks(drifted), "0|0|1|1");  // the drift flag goes, the found text stays
  EXPECT_EQ(EndpointChanges(Call("TrafficService", "Endpoints", "[{}]")), 0);

  // Strings are part of the contract now, so another string id is neither a current nor a found
  // drift.
  const std::string again = Record(R"({"id":"y","name":"a"})");
  EXPECT_EQ(Marks(again), "0|0|0|0");
  EXPECT_EQ(History()["openEvents"].Size(), 0u);

  auto contract = Json(
      "Contract", R"([{"host":"api.test","method":"GET","template":"/users/{id}","status":200}])");
  EXPECT_EQ(contract["fields"].At(0)["types"].Size(), 2u);  // string and number

  // Recording may already have announced drift 1, so the present count is the baseline and undo
  // must add exactly one.
  const int live = Announced(drifted, event_id, 1);
  // Undo takes the id of the event, whereas Accept above took the id of a field change.
  auto undone = Json("Undo", "[" + std::to_string(settled["id"].Int()) + "]");
  EXPECT_EQ(Announced(drifted, event_id, 1), live + 1);
  ASSERT_EQ(undone["openEvents"].Size(), 1u);
  EXPECT_EQ(undone["open"].Int(), 1);
  EXPECT_EQ(Marks(drifted), "1|1|1|1");
  contract = Json("Contract",
                  R"([{"host":"api.test","method":"GET","template":"/users/{id}","status":200}])");
  // Only the number type remains, although two responses with string ids were recorded, one of
  // them after the acceptance.
  EXPECT_EQ(contract["fields"].At(0)["types"].Size(), 1u);
}

TEST_F(ContractServiceTest, UndoRefusalsFromRealSequences) {
  Open();
  // All answers name the same server address, because the refusal tested below concerns that very
  // server answering differently again.
  for (int i = 0; i < 3; ++i) Record(R"({"id":1})", "s1:443");
  Record(R"({"id":"x"})", "s1:443");
  const auto first = History()["openEvents"].At(0);
  const std::string first_id = std::to_string(first["id"].Int());
  const std::string first_change =
      std::to_string(first["groups"].At(0)["changes"].At(0)["id"].Int());
  // Accepts the event in one step. Its single changes can then no longer be undone one by one,
  // which the next call shows.
  Json("AcceptEvent", "[" + first_id + "]");

  auto whole = Try("UndoChange", "[" + first_change + "]");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().Message(), "the whole change is accepted, undo it as a whole");

  // The same server answers differently again.
  Record(R"({"id":true})", "s1:443");
  auto open = Try("Undo", "[" + first_id + "]");
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().Message(),
            "this server already answers differently again, accept or undo that change first");

  // The first event is accepted and has left the open list, so index 0 is the one caused by the
  // boolean id.
  const auto second = History()["openEvents"].At(0);
  Json("AcceptEvent", "[" + std::to_string(second["id"].Int()) + "]");
  // With the second event accepted too, the reason changes: accepted changes are undone newest
  // first.
  auto later = Try("Undo", "[" + first_id + "]");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().Message(), "undo the later accepted change first");

  auto unknown = Try("Accept", "[999999]");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "field change not found");
}

}  // namespace
}  // namespace dravo::api

namespace dravo::api {
namespace {

// Host comparison: the same endpoint recorded from two hosts, one answering the id as a string.
class ContractHostsTest : public ContractServiceTest {
 protected:
  void RecordOn(const std::string& host, const std::string& body) {
    auto exchange = Answer(body, "127.0.0.1:443", ++second_);
    // Replaces the host after the exchange is built. The server address is the same for all hosts
    // here, so only the URL's host, port included, tells them apart.
    exchange.request.url->host = host;
    const std::string id = exchange.id.String();
    auto session = Live();
    session->Traffic().Recorder()->Accept(std::move(exchange));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto checked = session->Contracts().Store()->Checked({}, id);
      if (checked && *checked) return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the analysis never checked " << id;
  }
};

TEST_F(ContractHostsTest, PeersDiffsAndComparisonOfTwoHosts) {
  EXPECT_EQ(Call("ContractService", "HostPeers", R"(["a"])"), "[]");
  EXPECT_EQ(Call("ContractService", "HostDiffs",
                 R"([{"host":"a","template":"","method":"","exact":false}])"),
            "[]");
  EXPECT_EQ(Call("ContractService", "CompareHosts", R"(["a","b"])"), "null");
  EXPECT_EQ(Call("ContractService", "HostDiff",
                 R"([{"host":"a","method":"GET","template":"/","status":200},"b"])"),
            "null");

  Open();
  const std::string a = "127.0.0.1:41001";
  const std::string b = "127.0.0.1:41002";
  // Each host answers consistently in itself, so neither drifts; the difference exists only
  // between their two contracts.
  for (int i = 0; i < 3; ++i) {
    RecordOn(a, R"({"id":7,"name":"n"})");
    RecordOn(b, R"({"id":"7","name":"n"})");
  }
  J peers = Json("HostPeers", "[\"" + a + "\"]");
  ASSERT_EQ(peers.Size(), 1u);
  EXPECT_EQ(peers.At(0)["host"].String(), b);
  // Counts endpoints, not responses: three answers on each side still make one shared endpoint.
  EXPECT_EQ(peers.At(0)["shared"].Int(), 1);
  EXPECT_EQ(peers.At(0)["differ"].Int(), 1);

  const std::string key =
      R"({"host":")" + a + R"(","method":"GET","template":"/users/{id}","status":200})";
  // "here" is the host inside the key and "there" the host given as second argument. "name" agrees
  // on both sides, so only "id" is listed.
  J diff = Json("HostDiff", "[" + key + ",\"" + b + "\"]");
  EXPECT_EQ(diff["other"].String(), b);
  ASSERT_EQ(diff["fields"].Size(), 1u);
  EXPECT_EQ(diff["fields"].At(0)["path"].String(), "id");
  EXPECT_EQ(diff["fields"].At(0)["kind"].String(), "type");
  EXPECT_EQ(diff["fields"].At(0)["here"].At(0).String(), "number");
  EXPECT_EQ(diff["fields"].At(0)["there"].At(0).String(), "string");
  EXPECT_TRUE(diff["here"]["lastMatch"]["exists"].Bool());
  EXPECT_TRUE(diff["there"]["lastMatch"]["exists"].Bool());

  J diffs = Json("HostDiffs",
                 R"([{"host":")" + a + R"(","template":"/users","method":"","exact":false}])");
  EXPECT_EQ(diffs.Size(), 1u);
  J none = Json("HostDiffs",
                R"([{"host":")" + a + R"(","template":"/orders","method":"","exact":false}])");
  EXPECT_EQ(none.Size(), 0u);

  J cmp = Json("CompareHosts", "[\"" + a + "\",\"" + b + "\"]");
  // A shared endpoint lands in either "differ" or "same"; the endpoints of just one side are
  // listed apart, as "onlyHere" below.
  EXPECT_EQ(cmp["differ"].Size(), 1u);
  EXPECT_EQ(cmp["same"].Size(), 0u);
  EXPECT_EQ(cmp["differ"].At(0)["template"].String(), "/users/{id}");
  EXPECT_EQ(cmp["differ"].At(0)["there"]["host"].String(), b);

  // The endpoint tree names the other host on each side.
  auto rows = base::json::Document::Parse(Call("TrafficService", "Endpoints", "[{}]"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->Root().Size(), 2u);
  // The order of the rows is not assumed: whichever host a row belongs to, it must name the other
  // one.
  for (std::size_t i = 0; i < 2; ++i) {
    auto row = rows->Root().Item(i);
    auto listed = row.Find("hostDiffs");
    ASSERT_TRUE(listed && listed->Size() == 1);
    EXPECT_EQ(listed->Item(0).AsString(), row.Find("host")->AsString() == a ? b : a);
  }

  // Seen from the other host, and against a host without contracts.
  EXPECT_EQ(Json("HostPeers", "[\"" + b + "\"]").At(0)["differ"].Int(), 1);
  // A host without contracts is no error. The endpoint is then listed for one side, with null for
  // the other.
  J unknown = Json("CompareHosts", "[\"" + a + "\",\"nowhere\"]");
  EXPECT_EQ(unknown["onlyHere"].Size(), 1u);
  EXPECT_TRUE(unknown["onlyHere"].At(0)["there"].IsNull());
}

TEST_F(ContractHostsTest, TypedTextAndRecordedSidesAsBodyModels) {
  // Typed text is modelled even without a workspace, while the three lookups of recorded or mocked
  // sides give null.
  J blank = Json("ModelOfBody", R"([" \n ",{"host":"","method":"","path":"","status":0}])");
  EXPECT_EQ(blank["problem"]["code"].String(), "empty");
  // Blank text has no place to point at, so the line is 0; real positions count from 1.
  EXPECT_EQ(blank["problem"]["line"].Int(), 0);
  EXPECT_EQ(blank["rootTypes"].Size(), 0u);
  EXPECT_EQ(Call("ContractService", "ModelOfExchange", R"(["x","response"])"), "null");
  EXPECT_EQ(Call("ContractService", "ModelOfMock", R"(["m"])"), "null");
  EXPECT_EQ(Call("ContractService", "ModelOfMockEndpoint", R"(["s","e"])"), "null");

  Open();
  const std::string host = "127.0.0.1:41001";
  for (int i = 0; i < 3; ++i) RecordOn(host, R"({"id":7,"name":"n"})");
  J broken = Json("ModelOfBody",
                  R"(["{\n\"id\": ]",{"host":"","method":"GET","path":"/users/1","status":200}])");
  EXPECT_EQ(broken["problem"]["code"].String(), "invalid");
  // The text breaks after "{", and in the second line, "id": ], the stray bracket is the seventh
  // character: four for the quoted key, a colon, a space, then the bracket.
  EXPECT_EQ(broken["problem"]["line"].Int(), 2);
  EXPECT_EQ(broken["problem"]["column"].Int(), 7);
  EXPECT_TRUE(broken["contract"].IsNull());
  auto unknown = Try("ModelOfMock", R"(["no-such-mock"])");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), mocks::kMockNotFound);

  J typed = Json(
      "ModelOfBody",
      R"(["{\"id\":\"7\"}",{"host":"127.0.0.1","method":"GET","path":"/users/1","status":200}])");
  EXPECT_TRUE(typed["problem"].IsNull());
  // The typed host has no port, yet the contract recorded under port 41001 is found, and
  // "/users/1" is matched to "/users/{id}".
  EXPECT_EQ(typed["contract"]["host"].String(), host);
  EXPECT_TRUE(typed["node"]["exact"].Bool());
  EXPECT_EQ(typed["changes"].Int(), 2);  // "id" changed type, "name" is missing
  ASSERT_GT(typed["groups"].Size(), 0u);
  EXPECT_EQ(typed["groups"].At(0)["changes"].At(0)["undo"].String(), "not-accepted");
}

// The reports' file names: endpoint parts of 120 code points, host parts of 48.
TEST(ContractReportNameTest, FileNameParts) {
  struct Case {
    std::string text, endpoint, host;
  };
  // 60 characters: within the endpoint limit, but over the host limit of 48, so the host part
  // keeps 23 from the front, "_" and 24 from the end.
  const std::string long_host = std::string(30, 'a') + std::string(30, 'b');
  // Slashes, braces, colons and brackets collapse into one "-" per run, and "-" and "_" are
  // trimmed at the ends. Dots and non-Latin letters stay. When nothing is left, the fallback is
  // "root" or "host".
  const Case cases[] = {
      {"/users/{id}/orders", "users-id-orders", "users-id-orders"},
      {"/", "root", "host"},
      {"", "root", "host"},
      {"//a//b/", "a-b", "a-b"},
      {"/files/{name}.tar.gz", "files-name-.tar.gz", "files-name-.tar.gz"},
      {"/__init__", "init", "init"},
      {"/заказы/{id}", "заказы-id", "заказы-id"},
      {"localhost:8080", "localhost-8080", "localhost-8080"},
      {"[::1]:9000", "1-9000", "1-9000"},
      {long_host, long_host, std::string(23, 'a') + "_" + std::string(24, 'b')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndpointFilePart(c.text), c.endpoint) << c.text;
    EXPECT_EQ(HostFilePart(c.text), c.host) << c.text;
  }
  const std::string long_path = "/" + std::string(70, 'a') + "/" + std::string(59, 'b');
  // 130 characters: the first 59, "_" and the last 60, which here begin with the "-".
  EXPECT_EQ(EndpointFilePart(long_path), std::string(59, 'a') + "_-" + std::string(59, 'b'));

  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Half past eleven at night in UTC is 02:30 of the next day in Moscow, so the same moment gives
  // 03-03 or 03-04: the name uses the local date.
  const base::Time day = *base::ParseTime("2025-03-03T23:30:00Z");
  EXPECT_EQ(ContractReportName("/users/{id}", 404, day), "users-id-404-contract-2025-03-03.html");
  EXPECT_EQ(HostReportName("/orders/{id}", 200, day), "orders-id-200-hosts-2025-03-03.html");
  EXPECT_EQ(HostsReportName("a", "b", day), "a-b-contracts-2025-03-03.html");
  EXPECT_EQ(HostsReportName("", "b", day), "host-b-contracts-2025-03-03.html");
  ::setenv("TZ", "Europe/Moscow", 1);
  ::tzset();
  // Language and time zone belong to the whole process, so both are put back for the tests that
  // follow.
  const std::string previous = l10n::Current();
  l10n::Set("ru");
  EXPECT_EQ(ContractReportName("/", 200, day), "корень-200-контракт-2025-03-04.html");
  EXPECT_EQ(HostsReportName("a", "b", day), "a-b-контракты-2025-03-04.html");
  l10n::Set(previous);
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ContractHostsTest, ReportsAreSavedThroughTheDialogWithOrWithoutValues) {
  testing::FakeFileSaver saver;
  const base::Time now = *base::ParseTime("2025-03-03T10:00:00Z");
  // The service holds a pointer to the saver, which is therefore declared first and destroyed
  // last. The fixed clock makes the dates in the file names predictable.
  ContractService reports(
      *sessions_, [now] { return now; }, &saver);
  ContractService dialogless(*sessions_, [now] { return now; });
  const ContractKeyDTO key{
      .host = "a.test", .method = "GET", .path_template = "/users/{id}", .status = 200};
  // The three exports share one result type, which lets them stand in a single list.
  for (auto refused :
       {reports.ExportEvent({}, 1, false), reports.ExportHostDiff({}, key, "b", false),
        reports.ExportHostComparison({}, "a.test", "b.test", false)}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "no workspace is open");
  }

  Open();
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  for (int i = 0; i < 3; ++i) {
    RecordOn("a.test", R"({"id":7,"name":"n"})");
    RecordOn("b.test", R"({"id":"7","name":"n"})");
  }
  // The string id drifts from the numbers a.test gave before, which opens the event to export; its
  // value is the text searched for in the saved pages.
  RecordOn("a.test", R"({"id":"MARKER-VALUE","name":"n"})");
  const std::int64_t event =
      Json("Changes", R"([{"host":"a.test","template":"/users","method":"","exact":false}])")
          .At(0)["openEvents"]
          .At(0)["id"]
          .Int();
  // Reads the file anew at each call. The exports share one path, so it sees the latest page.
  auto read = [&] {
    std::ifstream in(saver.chosen, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  saver.chosen = Folder("out").string() + "/report.html";
  auto saved = reports.ExportEvent({}, event, false);
  // Two levels: the result holds an error or an optional, and an empty optional is a cancelled
  // dialog.
  ASSERT_TRUE(saved && *saved) << (saved ? "cancelled" : saved.error().Message());
  EXPECT_EQ((*saved)->path, saver.chosen);
  EXPECT_EQ((*saved)->bytes, static_cast<std::int64_t>(read().size()));
  // Saving also registers the path with the shared list of saved files, which must then be able to
  // resolve it.
  EXPECT_TRUE(SavedFiles::Shared().Resolve(saver.chosen));
  EXPECT_EQ(saver.titles.back(), "Save contract report");
  EXPECT_EQ(saver.file_names.back(), "users-id-200-contract-2025-03-03.html");
  EXPECT_NE(read().find("MARKER-VALUE"), std::string::npos);
  // The last argument leaves the recorded values out; the page then carries a note in place of the
  // body.
  ASSERT_TRUE(reports.ExportEvent({}, event, true));
  EXPECT_EQ(read().find("MARKER-VALUE"), std::string::npos);
  EXPECT_NE(read().find("Body not saved: exported without values."), std::string::npos);

  const ContractKeyDTO b_key{
      .host = "b.test", .method = "GET", .path_template = "/users/{id}", .status = 200};
  ASSERT_TRUE(reports.ExportHostDiff({}, b_key, "a.test", false));
  EXPECT_EQ(saver.titles.back(), "Save host comparison report");
  EXPECT_EQ(saver.file_names.back(), "users-id-200-hosts-2025-03-03.html");
  EXPECT_NE(read().find("1 field differs between"), std::string::npos);
  ASSERT_TRUE(reports.ExportHostComparison({}, "a.test", "b.test", true));
  EXPECT_EQ(saver.file_names.back(), "a.test-b.test-contracts-2025-03-03.html");
  EXPECT_NE(read().find("Respond differently: 1 of 1 shared endpoint."), std::string::npos);

  // A cancelled dialog is no error; without a dialog there is nothing to save with.
  saver.chosen.clear();
  auto cancelled = reports.ExportHostComparison({}, "a.test", "b.test", false);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(dialogless.ExportEvent({}, event, false).error(), kSaverUnavailable);
  // The chosen path is still empty here, so asking the dialog first would end as a cancellation.
  // The error shows that the event is looked up before the dialog opens.
  EXPECT_EQ(reports.ExportEvent({}, event + 100, false).error(), contract::kEventNotFound);
  EXPECT_EQ(reports.ExportHostDiff({}, b_key, "nowhere", false).error(),
            contract::kContractNotFound);
  ::unsetenv("TZ");
  ::tzset();
}

// A saved page is passed on: the secrets of the workspace's environments never reach it, neither
// in the bodies of its cards nor in its tables.
TEST_F(ContractHostsTest, ReportsMaskTheSecretsOfTheWorkspace) {
  testing::FakeFileSaver saver;
  const base::Time now = *base::ParseTime("2025-03-03T10:00:00Z");
  ContractService reports(
      *sessions_, [now] { return now; }, &saver);
  Open();
  const std::string secret = "Sup3rS3cretValue";
  // The variable is marked as secret, and its value comes back below as the drifting id, which
  // places it in the exported event.
  ASSERT_TRUE(Live()->EnvironmentStore().Save(
      {}, {.id = apiclient::EnvironmentID("dev"),
           .name = "Dev",
           .variables = {{.key = "id", .value = secret, .enabled = true, .secret = true}}}));
  for (int i = 0; i < 3; ++i) {
    RecordOn("a.test", R"({"id":7,"name":"n"})");
    RecordOn("b.test", R"({"id":"7","name":"n"})");
  }
  RecordOn("a.test", R"({"id":")" + secret + R"(","name":"n"})");
  const std::int64_t event =
      Json("Changes", R"([{"host":"a.test","template":"/users","method":"","exact":false}])")
          .At(0)["openEvents"]
          .At(0)["id"]
          .Int();
  auto read = [&] {
    std::ifstream in(saver.chosen, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  saver.chosen = Folder("out").string() + "/report.html";
  const ContractKeyDTO b_key{
      .host = "b.test", .method = "GET", .path_template = "/users/{id}", .status = 200};
  // One round for each kind of page, all with values included, since leaving them out would hide
  // the secret anyway.
  for (int page = 0; page < 3; ++page) {
    auto saved = page == 0   ? reports.ExportEvent({}, event, false)
                 : page == 1 ? reports.ExportHostDiff({}, b_key, "a.test", false)
                             : reports.ExportHostComparison({}, "a.test", "b.test", false);
    ASSERT_TRUE(saved && *saved) << page;
    const std::string html = read();
    EXPECT_EQ(html.find(secret), std::string::npos) << page << "\n" << html;
    // The change's first response, in its card, holds the secret.
    if (page == 0) {
      // Finding the mask proves that the body was written and masked, not merely left out.
      EXPECT_NE(html.find(std::string(apiclient::kMask)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace dravo::api
