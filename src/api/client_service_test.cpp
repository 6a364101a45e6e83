// The client service called the way the front end calls it: method names and JSON argument
// arrays through the service binding, answers as JSON text, events through a recording
// broadcaster; sends go to a loopback origin that logs what it receives, recorded traffic comes
// through the proxy from curl, and rendered curl commands run in sh and bash.

#include "api/client_service.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "api/json_fixtures_test.h"
#include "api/settings_service_test.h"
#include "app/client/client_from_traffic.h"
#include "app/client/history_mask.h"
#include "app/proxy_controller.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/product.h"
#include "domain/apiclient/errors.h"
#include "domain/traffic/errors.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/loopback.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dravo::testing::Quoted;
using dravo::testing::Shell;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

std::string Arg(const std::string& text) { return *base::json::Marshal(text); }
class ClientServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    // The program's history masker, so that environment secrets reach the recorded history.
    app::Subsystems subsystems;
    subsystems.history_mask = app::NewHistoryMask;
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<ClientService>(*runtime_, shell_, broadcast_);
    service_->Bind(methods_);
  }
  void TearDown() override {
    origin_.reset();
    testing::RuntimeTest::TearDown();
  }
  void Open() { ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string())); }
  fs::path Collections() { return home_.path() / "spaces" / "space" / "collections"; }
  std::string Ok(std::string_view method, std::string_view args = "[]",
                 const base::Context& ctx = base::Context::Background()) {
    auto answer = methods_.Call(ClientService::kServiceName, method, args, ctx);
    EXPECT_TRUE(answer) << method << ": " << answer.error().Message();
    return answer ? *answer : std::string();
  }
  l10n::Error Failure(std::string_view method, std::string_view args) {
    auto answer = methods_.Call(ClientService::kServiceName, method, args);
    EXPECT_FALSE(answer) << method << " answered " << (answer ? *answer : "");
    return answer ? l10n::Error::Plain("") : answer.error();
  }
  // A loopback origin that appends every request it gets to a log.
  void StartOrigin() {
    origin_ = std::make_unique<dravo::testing::Peer>(std::vector<std::string>{
        "python3", Source("src/app/client/testdata/logging_origin.py"), log_.File("requests.log")});
  }
  std::string Received() { return dravo::testing::ReadFile(log_.File("requests.log")); }
  RequestDTO Request(const std::string& method, const std::string& path) {
    RequestDTO r = Decode<RequestDTO>(Ok("NewRequest", R"(["probe"])"));
    r.method = method;
    r.url = "http://" + origin_->Origin() + path;
    return r;
  }

  dravo::testing::TempDir log_{"client-service-origin"};
  std::unique_ptr<dravo::testing::Peer> origin_;
  std::unique_ptr<ClientService> service_;
};

TEST_F(ClientServiceTest, WithoutAWorkspaceOnlyTheEmptyAnswersAndNewRequestsWork) {
  EXPECT_EQ(Ok("ServiceName"), R"("ClientService")");
  EXPECT_EQ(Ok("ActiveEnvironment"), R"("")");
  EXPECT_EQ(Ok("RunVariables"), "[]");
  const std::string fresh = Ok("NewRequest", R"([""])");
  auto a = Decode<RequestDTO>(fresh);
  auto b = Decode<RequestDTO>(Ok("NewRequest", "[]"));
  EXPECT_EQ(a.name, "New request");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.method, "GET");
  EXPECT_EQ(a.settings.timeout_ms, 30000);
  EXPECT_TRUE(a.settings.follow_redirects);
  // Every key is written, lists as arrays.
  for (const char* key : {R"("query":[])", R"("headers":[])", R"("captures":[])", R"("notes":"")",
                          R"("form":[])", R"("mode":"none")", R"("type":"none")"}) {
    EXPECT_THAT(fresh, HasSubstr(key));
  }
  for (const char* method : {"Tree", "Environments", "History", "ClearRunVariables"}) {
    EXPECT_TRUE(Failure(method, "[]").Is(app::kNoWorkspace)) << method;
  }
  EXPECT_TRUE(Failure("Send", "[" + fresh + R"(,""])").Is(app::kNoWorkspace));
  EXPECT_TRUE(Failure("CurlFromRequest", "[" + fresh + R"(,""])").Is(app::kNoWorkspace));
}

TEST_F(ClientServiceTest, RequestsFoldersAndEnvironmentsOverTheBinding) {
  Open();
  RequestDTO draft = Decode<RequestDTO>(Ok("NewRequest", R"(["Orders"])"));
  draft.id.clear();
  draft.url = "https://api.test/orders";
  RequestDTO saved = Decode<RequestDTO>(Ok("SaveRequest", R"(["shop",)" + Json(draft) + "]"));
  EXPECT_FALSE(saved.id.empty());
  EXPECT_TRUE(fs::exists(Collections() / "shop" / "Orders.request.json"));
  // Saved again with its id, it stays where it lies whatever folder is given.
  saved.url = "https://api.test/v2/orders";
  Ok("SaveRequest", R"(["elsewhere",)" + Json(saved) + "]");
  EXPECT_EQ(Ok("LocateRequest", "[" + Arg(saved.id) + "]"), R"("shop")");
  EXPECT_FALSE(fs::exists(Collections() / "elsewhere"));
  EXPECT_EQ(Decode<RequestDTO>(Ok("GetRequest", "[" + Arg(saved.id) + "]")).url,
            "https://api.test/v2/orders");

  RequestDTO copy = Decode<RequestDTO>(Ok("DuplicateRequest", "[" + Arg(saved.id) + "]"));
  EXPECT_EQ(copy.name, "Copy of Orders");
  EXPECT_NE(copy.id, saved.id);
  EXPECT_EQ(Ok("LocateRequest", "[" + Arg(copy.id) + "]"), R"("shop")");
  auto tree = Decode<std::vector<CollectionNodeDTO>>(Ok("Tree"));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].kind, "folder");
  EXPECT_EQ(tree[0].children.size(), 2u);

  EXPECT_EQ(Ok("CreateFolder", R"(["","archive"])"), R"("archive")");
  Ok("MoveRequest", "[" + Arg(copy.id) + R"(,"archive"])");
  EXPECT_EQ(Ok("RenameFolder", R"(["archive","old"])"), R"("old")");
  EXPECT_EQ(Ok("LocateRequest", "[" + Arg(copy.id) + "]"), R"("old")");
  // The collections root itself and paths outside it are refused.
  Failure("RenameFolder", R"(["","x"])");
  Failure("DeleteFolder", R"([""])");
  Failure("CreateFolder", R"(["../..","x"])");
  Ok("DeleteFolder", R"(["old"])");
  EXPECT_TRUE(Failure("GetRequest", "[" + Arg(copy.id) + "]").Is(apiclient::kRequestNotFound));
  Ok("DeleteRequest", "[" + Arg(saved.id) + "]");

  // Environments: deleting the active one clears it; deleting another leaves it.
  EnvironmentDTO dev{.id = "", .name = " Dev ", .variables = {{"token", "s3cr3t!", true, true}}};
  EnvironmentDTO stored = Decode<EnvironmentDTO>(Ok("SaveEnvironment", "[" + Json(dev) + "]"));
  EXPECT_FALSE(stored.id.empty());
  EXPECT_EQ(stored.name, "Dev");
  EnvironmentDTO prod = Decode<EnvironmentDTO>(
      Ok("SaveEnvironment", "[" + Json(EnvironmentDTO{"", "Prod", {}}) + "]"));
  const std::string listed = Ok("Environments");
  EXPECT_THAT(listed, HasSubstr(R"("value":"s3cr3t!")"));
  EXPECT_THAT(listed, HasSubstr(R"("variables":[])"));
  Ok("SetActiveEnvironment", "[" + Arg(stored.id) + "]");
  Ok("DeleteEnvironment", "[" + Arg(prod.id) + "]");
  EXPECT_EQ(Ok("ActiveEnvironment"), Arg(stored.id));
  Ok("DeleteEnvironment", "[" + Arg(stored.id) + "]");
  EXPECT_EQ(Ok("ActiveEnvironment"), R"("")");
}

TEST_F(ClientServiceTest, SendingCapturesRunVariablesAndHistory) {
  Open();
  StartOrigin();
  RequestDTO plain = Request("GET", "/plain");
  const std::string first = Ok("Send", "[" + Json(plain) + R"(,""])");
  EXPECT_THAT(first, HasSubstr(R"("missing":[])"));
  EXPECT_THAT(first, HasSubstr(R"("captures":[])"));
  EXPECT_THAT(first, HasSubstr(R"("problem":null)"));
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& event : broadcast_.Events()) out.push_back(event.name);
    return out;
  };
  // Only the stored exchange is announced: no run variable changed.
  EXPECT_EQ(names(), std::vector<std::string>{"client:history-stored"});

  RequestDTO capturing = Request("GET", "/capture?x={{undefined}}");
  capturing.captures = {{.enabled = true,
                         .source = "body",
                         .path = "id",
                         .variable = "orderId",
                         .secret = false,
                         .environment = true}};
  auto sent = Decode<SendResultDTO>(Ok("Send", "[" + Json(capturing) + R"(,""])"));
  EXPECT_EQ(sent.missing, std::vector<std::string>{"undefined"});
  ASSERT_EQ(sent.captures.size(), 1u);
  EXPECT_EQ(sent.captures[0].value, "42");
  ASSERT_TRUE(sent.problem);
  EXPECT_EQ(sent.problem->code, "noEnvironment");
  EXPECT_EQ(sent.exchange.summary.state, "completed");

  auto events = broadcast_.Events();
  EXPECT_EQ(names(), (std::vector<std::string>{"client:history-stored", "client:run-variables",
                                               "client:history-stored"}));
  ASSERT_EQ(events.size(), 3u);
  auto event = Decode<RunVariablesEventDTO>(events[1].data.at(0));
  EXPECT_EQ(event.workspace_id, runtime_->Current()->id);
  ASSERT_EQ(event.variables.size(), 1u);
  EXPECT_EQ(event.variables[0].key, "orderId");
  EXPECT_FALSE(event.variables[0].at.empty());
  EXPECT_EQ(Decode<std::vector<RunVariableDTO>>(Ok("RunVariables")).size(), 1u);
  Ok("ClearRunVariables");
  EXPECT_EQ(Ok("RunVariables"), "[]");

  auto hints =
      Decode<CaptureHintsDTO>(Ok("CaptureHints", "[" + Arg(sent.exchange.summary.id) + "]"));
  EXPECT_FALSE(hints.body.empty());
  auto now = Decode<CaptureNowResultDTO>(
      Ok("CaptureNow", "[" + Arg(sent.exchange.summary.id) + "," + Json(capturing) + R"(,0,""])"));
  EXPECT_EQ(now.capture.value, "42");

  auto history = Decode<std::vector<ExchangeSummaryDTO>>(Ok("History", "[0,0]"));
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, sent.exchange.summary.id);  // newest first
  auto older = Decode<std::vector<ExchangeSummaryDTO>>(
      Ok("History", "[" + std::to_string(history[0].sequence) + ",0]"));
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].id, history[1].id);
}

TEST_F(ClientServiceTest, ACancelledSendIsStillStored) {
  Open();
  StartOrigin();
  std::stop_source stop;
  std::jthread canceller([&] {
    for (auto until = std::chrono::steady_clock::now() + 30s;
         Received().find("/stall") == std::string::npos &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    stop.request_stop();
  });
  auto sent = Decode<SendResultDTO>(Ok("Send", "[" + Json(Request("GET", "/stall")) + R"(,""])",
                                       base::Context(stop.get_token())));
  EXPECT_EQ(sent.exchange.summary.state, "failed");
  auto history = Decode<std::vector<ExchangeSummaryDTO>>(Ok("History", "[0,0]"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, sent.exchange.summary.id);
  // The page, whose call was answered at once, learns when the exchange is in the history.
  std::vector<std::string> stored;
  for (const auto& event : broadcast_.Events()) {
    if (event.name != "client:history-stored") continue;
    auto dto = Decode<HistoryStoredEventDTO>(event.data.at(0));
    EXPECT_EQ(dto.workspace_id, runtime_->Current()->id);
    stored.push_back(dto.exchange_id);
  }
  EXPECT_EQ(stored, std::vector<std::string>{sent.exchange.summary.id});
}

// Switching workspaces while a send waits on its server cancels the send; its exchange is kept
// in the workspace it was sent from, whose database stays open until it is stored.
TEST_F(ClientServiceTest, ASendInFlightWhenTheWorkspaceSwitchesIsStoredInItsWorkspace) {
  Open();
  StartOrigin();
  l10n::Result<std::string> answer;
  std::jthread send([&] {
    answer = methods_.Call(ClientService::kServiceName, "Send",
                           "[" + Json(Request("GET", "/stall")) + R"(,""])");
  });
  for (auto until = std::chrono::steady_clock::now() + 30s;
       Received().find("/stall") == std::string::npos &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("other").string()));
  send.join();
  ASSERT_TRUE(answer) << answer.error().Message();
  const auto sent = Decode<SendResultDTO>(*answer);
  EXPECT_EQ(sent.exchange.summary.state, "failed");
  EXPECT_EQ(Ok("History", "[0,0]"), "[]");

  Open();
  auto history = Decode<std::vector<ExchangeSummaryDTO>>(Ok("History", "[0,0]"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, sent.exchange.summary.id);
}

TEST_F(ClientServiceTest, HistoryMaskingIsAnnounced) {
  Open();
  StartOrigin();
  RequestDTO leaky = Request("GET", "/plain");
  leaky.headers = {{"X-Key", "later-secret-77", true, ""}};
  auto sent = Decode<SendResultDTO>(Ok("Send", "[" + Json(leaky) + R"(,""])"));
  EnvironmentDTO env{.id = "", .name = "Dev", .variables = {{"k", "later-secret-77", true, true}}};
  Ok("SaveEnvironment", "[" + Json(env) + "]");
  auto session = *runtime_->Session();
  ASSERT_EQ(session->HistoryMasked().wait_for(30s), std::future_status::ready);
  std::vector<std::string> masked;
  for (const auto& event : broadcast_.Events()) {
    if (event.name != "client:history-masked") continue;
    auto dto = Decode<HistoryMaskedEventDTO>(event.data.at(0));
    EXPECT_EQ(dto.workspace_id, runtime_->Current()->id);
    masked.insert(masked.end(), dto.exchange_ids.begin(), dto.exchange_ids.end());
  }
  EXPECT_EQ(masked, std::vector<std::string>{sent.exchange.summary.id});
}

// Keeps the bytes of every request it gets: N.head (request line and headers) and N.body in the
// folder named by its argument; prints its port first.
constexpr std::string_view kEchoOrigin = R"PY(
import http.server, os, sys

folder = sys.argv[1]
count = [0]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size) if size else b""
        count[0] += 1
        n = str(count[0])
        with open(os.path.join(folder, n + ".body"), "wb") as f:
            f.write(body)
        with open(os.path.join(folder, n + ".head.tmp"), "w", encoding="latin-1") as f:
            f.write(self.command + " " + self.path + "\n" + str(self.headers))
        os.rename(os.path.join(folder, n + ".head.tmp"), os.path.join(folder, n + ".head"))
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = answer

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The proxy records into the open workspace; an echo origin keeps what each request carried.
class ClientTrafficTest : public ClientServiceTest {
 protected:
  void SetUp() override {
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    ClientServiceTest::SetUp();
    proxy_port_ = dravo::testing::FreePort();
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) { c.proxy.port = proxy_port_; }));
    Open();
    auto started = runtime_->Proxy().Start();
    ASSERT_FALSE(started.error) << started.error->Message();
    dravo::testing::WriteFile(echo_dir_.File("echo.py"), std::string(kEchoOrigin));
    echo_ = std::make_unique<dravo::testing::Peer>(
        std::vector<std::string>{"python3", echo_dir_.File("echo.py"), echo_dir_.path().string()});
  }
  void TearDown() override {
    echo_.reset();
    ClientServiceTest::TearDown();
  }
  std::string Echo(const std::string& path) const { return "http://" + echo_->Origin() + path; }
  // Through the proxy with curl; waits until the workspace holds `count` proxy exchanges.
  void Recorded(const std::string& curl_args, std::size_t count) {
    auto ran = Shell("curl -sS --max-time 20 -o /dev/null -x http://127.0.0.1:" +
                     std::to_string(proxy_port_) + " " + curl_args);
    ASSERT_EQ(ran.status, 0) << ran.output;
    traffic::Filter filter;
    filter.origin = traffic::kOriginProxy;
    auto session = *runtime_->Session();
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      auto listed = session->Core().Exchanges()->List({}, filter);
      if (listed && listed->size() >= count) {
        recorded_ = *listed;
        return;
      }
    }
    FAIL() << "the proxy recorded fewer than " << count << " exchanges";
  }
  // What the echo origin kept of its n-th request.
  std::string Head(int n) const {
    const fs::path path = echo_dir_.path() / (std::to_string(n) + ".head");
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !fs::exists(path) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
    return dravo::testing::ReadFile(path);
  }
  std::string Body(int n) const {
    (void)Head(n);
    return dravo::testing::ReadFile(echo_dir_.path() / (std::to_string(n) + ".body"));
  }
  // Runs a command in that shell; its status.
  static int Run(const std::string& shell, const std::string& command) {
    return Shell(shell + " -c " + Quoted(command) + " >/dev/null 2>&1").status;
  }

  int proxy_port_ = 0;
  dravo::testing::TempDir echo_dir_{"client-echo"};
  std::unique_ptr<dravo::testing::Peer> echo_;
  std::vector<traffic::Summary> recorded_;
};

TEST_F(ClientTrafficTest, ARecordedExchangeOpensAsARequest) {
  Recorded("-H 'Accept-Encoding: gzip' -H 'Connection: keep-alive' -H 'X-Own: 1' " +
               Quoted(Echo("/api/items?a=1&b=2&a=3")),
           1);
  Recorded(Quoted(Echo("/api/odd?a=%zz;b")), 2);
  std::string plain_id, odd_id;
  for (const auto& s : recorded_)
    (s.path.starts_with("/api/items") ? plain_id : odd_id) = s.id.String();

  auto request = Decode<RequestDTO>(Ok("FromExchange", "[" + Arg(plain_id) + "]"));
  EXPECT_EQ(request.name, "GET items");
  EXPECT_EQ(request.url, Echo("/api/items"));
  std::vector<std::string> query;
  for (const auto& q : request.query) query.push_back(q.key + "=" + q.value);
  EXPECT_EQ(query, (std::vector<std::string>{"a=1", "b=2", "a=3"}));
  std::vector<std::string> headers;
  for (const auto& h : request.headers) headers.push_back(h.key);
  // curl's own Accept and User-Agent stay; host, encoding and connection headers go.
  EXPECT_EQ(headers, (std::vector<std::string>{"Accept", "User-Agent", "X-Own"}));
  EXPECT_EQ(request.body.mode, "none");

  // A query that does not split into pairs stays in the address as recorded.
  auto odd = Decode<RequestDTO>(Ok("FromExchange", "[" + Arg(odd_id) + "]"));
  EXPECT_EQ(odd.url, Echo("/api/odd?a=%zz;b"));
  EXPECT_EQ(odd.query.size(), 0u);
  EXPECT_THAT(Failure("FromExchange", R"(["no-such"])").Message(), HasSubstr("not"));
}

TEST_F(ClientTrafficTest, AGroupOfRecordedEndpointsIsSavedAsFolders) {
  const std::string auth = "-H 'Authorization: Bearer tok-123456' ";
  Recorded(auth + Quoted(Echo("/api/shop/items")), 1);
  Recorded(auth + Quoted(Echo("/api/shop/orders")), 2);
  Recorded(Quoted(Echo("/other")), 3);
  const std::string host = echo_->Origin();

  auto plan = Decode<BranchPlanDTO>(Ok("PlanBranch", "[" + Arg(host) + R"(,"/api/shop"])"));
  EXPECT_EQ(plan.endpoints, 2);
  const SuggestionDTO* token = nullptr;
  for (const auto& s : plan.suggestions) {
    if (s.value == "tok-123456") token = &s;
  }
  ASSERT_NE(token, nullptr) << Json(plan);
  EXPECT_TRUE(token->secret);
  EXPECT_TRUE(Failure("PlanBranch", R"(["nobody.test","/"])").Is(kEmptyGroup));
  EXPECT_TRUE(Failure("PlanBranch", R"(["  ","/"])").Is(app::kNoBranchNode));
  // Variables need somewhere to go.
  BranchOptionsDTO options{.environment_id = "", .environment_name = "", .variables = {*token}};
  EXPECT_TRUE(Failure("SaveBranch", "[" + Arg(host) + R"(,"/api/shop",)" + Json(options) + "]")
                  .Is(app::kNoEnvironmentChosen));
  EXPECT_EQ(Ok("Tree"), "[]");
  EXPECT_EQ(Ok("Environments"), "[]");

  options.environment_name = "Shop";
  auto saved = Decode<BranchImportDTO>(
      Ok("SaveBranch", "[" + Arg(host) + R"(,"/api/shop",)" + Json(options) + "]"));
  EXPECT_EQ(saved.created, 2);
  EXPECT_EQ(saved.environment, "Shop");
  const fs::path shop = Collections() / saved.folder_path / "api" / "shop";
  ASSERT_TRUE(fs::exists(shop / "GET items.request.json")) << saved.folder_path;
  const std::string file = dravo::testing::ReadFile(shop / "GET items.request.json");
  EXPECT_THAT(file, Not(HasSubstr("tok-123456")));
  EXPECT_THAT(file, HasSubstr("{{"));
  auto environments = Decode<std::vector<EnvironmentDTO>>(Ok("Environments"));
  ASSERT_EQ(environments.size(), 1u);
  ASSERT_EQ(environments[0].variables.size(), 1u);
  EXPECT_TRUE(environments[0].variables[0].secret);

  // Saved again into that environment by its identifier: the variable is merged, not doubled,
  // and the requests are rewritten where they lie.
  options = {.environment_id = environments[0].id, .environment_name = "", .variables = {*token}};
  saved = Decode<BranchImportDTO>(
      Ok("SaveBranch", "[" + Arg(host) + R"(,"/api/shop",)" + Json(options) + "]"));
  EXPECT_EQ(saved.environment, "Shop");
  environments = Decode<std::vector<EnvironmentDTO>>(Ok("Environments"));
  ASSERT_EQ(environments.size(), 1u);
  EXPECT_EQ(environments[0].variables.size(), 1u);
}

// Every request file below the folder a branch was saved into, with its text.
std::vector<std::string> RequestFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().string().ends_with(".request.json")) {
      files.push_back(dravo::testing::ReadFile(entry.path()));
    }
  }
  return files;
}

TEST_F(ClientTrafficTest, CredentialsOfOneRecordedRequestBecomeSecretVariables) {
  Recorded(
      "-H 'Authorization: Bearer tok-one-778899' -H 'Cookie: session=sess-one-4455' "
      "-H 'X-Api-Key: key-one-1122' " +
          Quoted(Echo("/api/solo/item")),
      1);
  const std::string host = echo_->Origin();
  auto plan = Decode<BranchPlanDTO>(Ok("PlanBranch", "[" + Arg(host) + R"(,"/api/solo"])"));
  EXPECT_EQ(plan.endpoints, 1);
  std::vector<std::string> offered;
  for (const auto& s : plan.suggestions) {
    EXPECT_TRUE(s.secret) << s.kind << " " << s.source;
    offered.push_back(s.kind + ":" + s.source + "=" + s.value);
  }
  EXPECT_THAT(offered, ::testing::UnorderedElementsAre("header:authorization=tok-one-778899",
                                                       "header:x-api-key=key-one-1122",
                                                       "cookie:session=sess-one-4455"));

  BranchOptionsDTO options{
      .environment_id = "", .environment_name = "Solo", .variables = plan.suggestions};
  auto saved = Decode<BranchImportDTO>(
      Ok("SaveBranch", "[" + Arg(host) + R"(,"/api/solo",)" + Json(options) + "]"));
  EXPECT_EQ(saved.created, 1);
  auto files = RequestFiles(Collections() / saved.folder_path);
  ASSERT_EQ(files.size(), 1u);
  for (const std::string value : {"tok-one-778899", "sess-one-4455", "key-one-1122"}) {
    EXPECT_THAT(files[0], Not(HasSubstr(value)));
  }
  auto environments = Decode<std::vector<EnvironmentDTO>>(Ok("Environments"));
  ASSERT_EQ(environments.size(), 1u);
  ASSERT_EQ(environments[0].variables.size(), 3u);
  for (const auto& v : environments[0].variables) EXPECT_TRUE(v.secret) << v.key;
}

TEST_F(ClientTrafficTest, ASecretHeaderWithDifferentValuesIsRewrittenOnlyWhereItMatches) {
  Recorded("-H 'Authorization: Bearer tok-first-1111' " + Quoted(Echo("/api/pair/a")), 1);
  Recorded("-H 'Authorization: Bearer tok-other-2222' " + Quoted(Echo("/api/pair/b")), 2);
  const std::string host = echo_->Origin();
  const std::string listed = Ok("PlanBranch", "[" + Arg(host) + R"(,"/api/pair"])");
  EXPECT_THAT(listed, HasSubstr(R"("valuesDiffer":true)"));
  auto plan = Decode<BranchPlanDTO>(listed);
  const SuggestionDTO* token = nullptr;
  for (const auto& s : plan.suggestions) {
    if (s.source == "authorization") token = &s;
  }
  ASSERT_NE(token, nullptr) << listed;
  const std::string first = token->value;

  BranchOptionsDTO options{.environment_id = "", .environment_name = "Pair", .variables = {*token}};
  auto saved = Decode<BranchImportDTO>(
      Ok("SaveBranch", "[" + Arg(host) + R"(,"/api/pair",)" + Json(options) + "]"));
  EXPECT_EQ(saved.created, 2);
  const std::string other = first == "tok-first-1111" ? "tok-other-2222" : "tok-first-1111";
  int rewritten = 0;
  int kept = 0;
  for (const auto& file : RequestFiles(Collections() / saved.folder_path)) {
    EXPECT_THAT(file, Not(HasSubstr(first)));
    rewritten += file.find("{{" + token->key + "}}") != std::string::npos ? 1 : 0;
    kept += file.find(other) != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(rewritten, 1);
  EXPECT_EQ(kept, 1);
}

TEST_F(ClientTrafficTest, RecordedPathSegmentsStayInsideTheCollections) {
  Recorded("--path-as-is " + Quoted(Echo("/a/../../../escape/items")), 1);
  const std::string host = echo_->Origin();
  auto saved = Decode<BranchImportDTO>(
      Ok("SaveBranch",
         "[" + Arg(host) + R"(,"/",{"environmentId":"","environmentName":"","variables":[]}])"));
  EXPECT_EQ(saved.created, 1);
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Folder("space"))) {
    if (entry.path().string().ends_with(".request.json")) {
      files.push_back(fs::relative(entry.path(), Collections()).string());
    }
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].starts_with("..")) << files[0];
  // Each ".." is a folder name of its own, made safe by the slug rules.
  EXPECT_TRUE(files[0].ends_with("/a/untitled/untitled/untitled/escape/GET items.request.json"))
      << files[0];
}

TEST_F(ClientTrafficTest, CurlCommandsRunOnlyCurlAndCarryTheRequestExactly) {
  RequestDTO post = Decode<RequestDTO>(Ok("NewRequest", R"(["post"])"));
  post.method = "POST";
  post.url = Echo("/echo");
  post.body = {.mode = "json", .text = R"({"a":1})", .form = {}};
  post.settings = {.timeout_ms = 1500, .follow_redirects = true, .insecure_tls = true};
  auto curl = Decode<CurlDTO>(Ok("CurlFromRequest", "[" + Json(post) + R"(,""])"));
  EXPECT_THAT(Ok("CurlFromRequest", "[" + Json(post) + R"(,""])"), HasSubstr(R"("warnings":[])"));
  // An unknown variable stays in the command as written, with one warning naming it.
  RequestDTO unknown = post;
  unknown.headers = {{"X-Token", "{{nowhere}}", true, ""}};
  auto warned = Decode<CurlDTO>(Ok("CurlFromRequest", "[" + Json(unknown) + R"(,""])"));
  EXPECT_THAT(warned.command, HasSubstr("-H 'X-Token: {{nowhere}}'"));
  EXPECT_EQ(warned.warnings,
            std::vector<std::string>{
                "These variables weren’t found and stay in the command as is: nowhere."});
  EXPECT_EQ(curl.command,
            "curl '" + Echo("/echo") +
                "' \\\n  -H 'Content-Type: application/json' \\\n"
                "  -H 'User-Agent: VarnholtDravo/" +
                std::string(app::ProgramVersion()) +
                "' \\\n  --data-raw '{\"a\":1}' \\\n  -k \\\n  -L \\\n  --max-time 1.5");
  ASSERT_EQ(Run("sh", curl.command), 0);
  EXPECT_THAT(Head(1), HasSubstr("POST /echo\n"));
  EXPECT_EQ(Body(1), R"({"a":1})");
  auto back = Decode<CurlImportDTO>(Ok("ImportCurl", "[" + Arg(curl.command) + "]"));
  EXPECT_EQ(back.request.method, "POST");
  EXPECT_EQ(back.request.url, post.url);
  EXPECT_EQ(back.request.body.text, post.body.text);
  EXPECT_NE(back.request.id, post.id);
  EXPECT_THAT(Ok("ImportCurl", "[" + Arg(curl.command) + "]"), HasSubstr(R"("warnings":[])"));

  // Hostile texts stay data in both shells: in the address, a header and the body.
  const fs::path trap = echo_dir_.path() / "trap";
  const std::string touch = "touch " + trap.string();
  const std::string spaceless = "touch${IFS}" + trap.string();
  int n = 1;
  for (const std::string& hostile : {"$(" + touch + ")", "`" + touch + "`", "x'; " + touch + "; '",
                                     "a\n" + touch + "\n", "\\'$(" + touch + ")"}) {
    RequestDTO r = post;
    r.url = Echo("/h?x='$(" + spaceless + ")`" + spaceless + "`");
    std::string header = hostile;
    std::replace(header.begin(), header.end(), '\n', ' ');
    r.headers = {{"X-Hostile", header, true, ""}};
    r.body = {.mode = "text", .text = hostile + "\n;" + hostile, .form = {}};
    auto rendered = Decode<CurlDTO>(Ok("CurlFromRequest", "[" + Json(r) + R"(,""])"));
    for (const char* shell : {"sh", "bash"}) {
      EXPECT_EQ(Run(shell, rendered.command), 0) << shell << ": " << rendered.command;
      ++n;
      EXPECT_FALSE(fs::exists(trap)) << shell << ": " << rendered.command;
      EXPECT_EQ(Body(n), r.body.text) << shell;
      EXPECT_THAT(Head(n), HasSubstr("X-Hostile: " + header + "\n")) << shell;
    }
    auto imported = Decode<CurlImportDTO>(Ok("ImportCurl", "[" + Arg(rendered.command) + "]"));
    EXPECT_EQ(imported.request.body.text, r.body.text);
    ASSERT_FALSE(imported.request.headers.empty());
  }

  // A recorded body that is not text arrives byte for byte through the printf pipe.
  const std::string bytes = std::string("-a\0%b'\\\x01\xff z", 11);
  dravo::testing::WriteFile(echo_dir_.File("payload.bin"), bytes);
  Recorded("-H 'Content-Type: application/octet-stream' --data-binary @" +
               Quoted(echo_dir_.File("payload.bin")) + " " + Quoted(Echo("/bin")),
           1);
  ++n;
  ASSERT_EQ(Body(n), bytes);
  auto copied =
      Decode<CurlDTO>(Ok("CurlFromExchange", "[" + Arg(recorded_.front().id.String()) + "]"));
  EXPECT_TRUE(copied.command.starts_with("printf '")) << copied.command;
  EXPECT_THAT(copied.command, HasSubstr("--data-binary @-"));
  for (const char* shell : {"sh", "bash"}) {
    ASSERT_EQ(Run(shell, copied.command), 0) << copied.command;
    ++n;
    EXPECT_EQ(Body(n), bytes) << shell;
  }
  EXPECT_TRUE(Failure("CurlFromExchange", R"(["no-such"])").Is(traffic::kExchangeNotFound));
}

}  // namespace
}  // namespace dravo::api
