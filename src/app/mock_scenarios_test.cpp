// Mocks and mock servers made from real traffic: curl through the proxy to a small Python
// upstream and to nginx, the runtime in an isolated home, the workspace's real stores, and the
// mock server engine answering from what was built.

#include "app/mocks/mock_scenarios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/fixtures_test.h"
#include "app/mocks/new_session_mocks.h"
#include "app/mockservers/mock_server_scenarios.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "base/utf8.h"
#include "domain/mocks/errors.h"
#include "domain/mocks/limits.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "mockserver/server.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dravo::testing::Quoted;
using dravo::testing::ReadFile;
using dravo::testing::Shell;
using testing::Background;

// Answers from a request's Host header, so bodies and headers carry the upstream's own URLs.
constexpr std::string_view kUpstream = R"PY(
import http.server, os, sys

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        base = "http://" + self.headers.get("Host")
        path, _, query = self.path.partition("?")
        headers = [("Content-Type", "application/json")]
        status = 200
        if path.startswith("/users/"):
            uid = path.rsplit("/", 1)[1]
            escaped = base.replace("/", "\\/") + "\\/users\\/2"
            body = '{"id":%s,"next":"%s/users/2","escaped":"%s"}' % (uid, base, escaped)
            headers += [("Location", base + "/next"), ("Set-Cookie", "sid=" + uid)]
        elif path == "/search":
            body = '{"query":"%s"}' % query
        elif path == "/ws":
            self.send_response(101)
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            self.end_headers()
            self.close_connection = True
            return
        else:
            body = '{"path":"%s"}' % path
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
)PY";

std::string WaitForFile(const fs::path& path) {
  for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    if (fs::exists(path)) return ReadFile(path);
  }
  return {};
}

// Curl's exit status decides here, not the HTTP status: without -f curl exits with 0 for a 403 or
// 404 too, so any HTTP answer proves that the server is up. A refused connection gives a non-zero
// status and another try after 20 ms, until the deadline turns the result into false.
bool WaitForPort(int port) {
  for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    if (Shell("curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/").status == 0) {
      return true;
    }
  }
  return false;
}

// Runs kUpstream as a child process on a port chosen by the kernel, since the script binds port 0.
// Script and port file have fixed names inside the folder, so two upstreams in one test need two
// folders.
class PythonUpstream {
 public:
  explicit PythonUpstream(const fs::path& folder) {
    fs::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before python3 opens it.
    std::ofstream(folder / "upstream.py") << kUpstream;
    process_ = std::make_unique<Background>(std::vector<std::string>{
        "python3", (folder / "upstream.py").string(), (folder / "port").string()});
    host_ = "127.0.0.1:" + WaitForFile(folder / "port");
  }
  const std::string& host() const { return host_; }
  std::string URL(const std::string& path) const { return "http://" + host_ + path; }

 private:
  std::unique_ptr<Background> process_;
  std::string host_;
};

// The mock server engine answering from a built server, as a running mock server does.
class Serving {
 public:
  // The respond callback captures this and reads server_ on each request, so it depends on this
  // object staying at its address while the engine runs. The server is held by value: later
  // changes to the caller's copy don't reach it.
  explicit Serving(mocks::Server server) : server_(std::move(server)) {
    mockserver::Options options;
    options.respond = [this](const mocks::Request& request) -> l10n::Result<mockserver::Reply> {
      auto rule = server_.Respond(request);
      if (!rule) {
        // Asked only after no rule matched. It separates a request whose endpoint exists but whose
        // conditions fit no variant, which gets an answer built by Miss, from one that has no
        // endpoint at all, which gets kNoMatchingMock.
        if (auto unmatched = server_.Unmatched(request)) {
          return std::unexpected(mockserver::Miss(*unmatched));
        }
        return std::unexpected(mockserver::kNoMatchingMock);
      }
      mockserver::Reply reply;
      reply.id = rule->id;
      reply.name = rule->name;
      reply.status = rule->response.status;
      reply.headers = rule->response.headers;
      // A rule without a body file leaves reply.open unset, so no attempt is made to open an empty
      // path.
      if (!rule->response.body_file.empty()) {
        reply.open = mockserver::FileBody(rule->response.body_file);
      }
      return reply;
    };
    engine_ = std::make_unique<mockserver::Server>(std::move(options));
    // The fatal gtest assertions return from a void function and can't be used in a constructor,
    // so a failed start is thrown and fails the test that way.
    if (auto started = engine_->Start(); !started) throw std::runtime_error("mock server");
  }
  // Stops the engine while both members still exist. The result is dropped because a destructor
  // has no way to hand it on.
  ~Serving() { (void)engine_->Stop(); }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(engine_->Port()) + path;
  }

 private:
  // Declared before engine_ on purpose of order: members are destroyed in reverse, so the engine
  // goes first and its callback doesn't outlive the server it reads.
  mocks::Server server_;
  std::unique_ptr<mockserver::Server> engine_;
};

// The runtime's subsystems with the workspace's real mocks in each session.
Subsystems LiveMocks() {
  Subsystems subsystems;
  subsystems.session_mocks = [](const SessionMocksDeps& deps) { return NewSessionMocks(deps); };
  return subsystems;
}

// Gives each test a runtime in its own home, an open workspace in "space" and a started proxy. A
// test sends requests with Curl(), waits with WaitFor() until they are stored, and then builds
// mocks from the recorded exchanges.
class FromTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    auto runtime = Runtime::Bootstrap(false, LiveMocks());
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    proxy_port_ = testing::FreePort();
    // The port has to be in the configuration before the proxy starts, because Curl() addresses
    // the proxy by proxy_port_ and not by asking it.
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) { c.proxy.port = proxy_port_; }));
    folder_ = home_.path() / "space";
    fs::create_directories(folder_);
    ASSERT_TRUE(runtime_->OpenWorkspace({}, folder_.string()));
    auto started = runtime_->Proxy().Start();
    ASSERT_FALSE(started.error) << started.error->Message();
    session_ = *runtime_->Session();
  }
  // Runs even when SetUp stopped at a failed assertion, so runtime_ may still be null. The
  // fixture's own session reference is dropped first, so that it doesn't keep the session alive
  // while the context closes.
  void TearDown() override {
    session_.reset();
    if (runtime_) {
      EXPECT_TRUE(runtime_->CloseContext({}));
    }
  }

  // The arguments go into a shell command as they are, so callers wrap URLs in Quoted(); a bare
  // "?" or "&" would be read by the shell. Only the output comes back, not the exit status, so a
  // failed request shows up later, in WaitFor() or in a comparison of the output.
  std::string Curl(const std::string& args) {
    return Shell("curl -sS --max-time 20 -x http://127.0.0.1:" + std::to_string(proxy_port_) + " " +
                 args)
        .output;
  }
  // Polls the store for at least `count` exchanges recorded by the proxy, as curl can be done
  // before its exchange is stored. A failed listing counts as not there yet. FAIL() leaves only
  // this function: the calling test carries on and fails at its next checks.
  void WaitFor(std::size_t count) {
    traffic::Filter filter;
    filter.origin = traffic::kOriginProxy;
    for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      auto listed = session_->Core().Exchanges()->List({}, filter);
      if (listed && listed->size() >= count) return;
    }
    FAIL() << "the proxy recorded fewer than " << count << " exchanges";
  }
  // The empty member is the set of reserved ports that FromEndpoints passes to mocks::FreePort.
  // With nothing reserved, the first server built in a fresh workspace gets kFirstMockPort.
  MockServerBuild Build() {
    return {*session_, *session_->Mocks().MockServerStore(), {}, logging::Logger()};
  }
  vault::Mocks& Mocks() { return *session_->Mocks().MockStore(); }
  fs::path ServersRoot() const { return folder_ / "mock-servers"; }
  // A missing root gives an empty list, so tests can check that nothing was built even if no
  // server was ever written. Names starting with a dot are left out and don't count as servers.
  std::vector<fs::path> ServerFolders() const {
    std::vector<fs::path> out;
    if (!fs::exists(ServersRoot())) return out;
    for (const auto& entry : fs::directory_iterator(ServersRoot())) {
      if (entry.is_directory() && entry.path().filename().string().front() != '.') {
        out.push_back(entry.path());
      }
    }
    return out;
  }

  // Declared first and therefore destroyed last, so the home outlives the runtime and session that
  // work in it.
  testing::IsolatedHome home_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<Session> session_;
  int proxy_port_ = 0;
  fs::path folder_;
};

// Returns a pointer into server.endpoints, null when no name fits. It stays valid only as long as
// that server lives and its endpoint list isn't changed.
const mocks::Endpoint* Named(const mocks::Server& server, std::string_view name) {
  for (const auto& endpoint : server.endpoints) {
    if (endpoint.name == name) return &endpoint;
  }
  return nullptr;
}

// Compares without regard to case, as HTTP header names are case-insensitive.
bool HasHeader(const std::vector<mocks::Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const mocks::Header& h) { return base::utf8::EqualFold(h.name, name); });
}

// One set of recorded requests feeds three kinds of result: a server from a branch, a server from
// the whole host, and proxy mocks. The order matters, because ports, skipped counts and rule
// totals further down depend on what earlier steps have already stored.
TEST_F(FromTraffic, ABranchBecomesAStoppedServerThatAnswersWithItsOwnAddress) {
  PythonUpstream upstream(home_.path() / "up");
  ASSERT_NE(upstream.host(), "127.0.0.1:");
  for (const char* path : {"/users/1", "/users/2", "/search?role=admin", "/search?role=user",
                           "/files/../secret/key"}) {
    // Curl normally resolves dot segments itself and would send "/files/../secret/key" as
    // "/secret/key". With --path-as-is the ".." reaches the proxy and the recording.
    Curl("--path-as-is " + Quoted(upstream.URL(path)));
  }
  Curl("-H 'Connection: Upgrade' -H 'Upgrade: websocket' " + Quoted(upstream.URL("/ws")));
  // Five plain requests and the upgrade request make six; the exchange answered with 101 is
  // recorded like the others.
  WaitFor(6);

  auto users = FromBranch({}, Build(), upstream.host(), "/users/");
  ASSERT_TRUE(users) << users.error().Message();
  EXPECT_EQ(users->server.name, upstream.host() + "/users");
  EXPECT_EQ(users->server.port, mocks::kFirstMockPort);
  ASSERT_EQ(users->server.endpoints.size(), 1u);
  const mocks::Endpoint& user = users->server.endpoints[0];
  // "/users/1" and "/users/2" fall into one endpoint. The template shows the varying segment as
  // {id} in the name, while the match pattern uses "*" for it; the folder comes from the segments
  // before the last.
  EXPECT_EQ(user.name, "users/{id}");
  EXPECT_EQ(user.match.path, "/users/*");
  EXPECT_EQ(user.folder, "users");
  EXPECT_TRUE(user.enabled);
  EXPECT_TRUE(user.match.conditions.empty());
  EXPECT_EQ(users->server.folders, (std::vector<std::string>{"users"}));
  // These two headers describe the recorded message, not the mock. Replacing the upstream's
  // address by a placeholder changes the body's length, so a kept Content-Length would no longer
  // fit.
  EXPECT_FALSE(HasHeader(user.response.headers, "Content-Length"));
  EXPECT_FALSE(HasHeader(user.response.headers, "Date"));
  EXPECT_EQ(std::count(user.response.headers.begin(), user.response.headers.end(),
                       mocks::Header{"Location", "{{baseUrl}}/next"}),
            1);
  const std::string body = ReadFile(user.response.body_file);
  // The upstream writes its address twice, once plain and once with JSON's escaped slashes. Both
  // must become the placeholder, and the path after each keeps the escaping it had.
  EXPECT_NE(body.find(R"("next":"{{baseUrl}}/users/2")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("escaped":"{{baseUrl}}\/users\/2")"), std::string::npos) << body;
  // The identifiers answered differently and no request field tells them apart.
  ASSERT_EQ(users->warnings.size(), 2u);
  EXPECT_TRUE(users->warnings[0].starts_with("GET /users/{id}: "));
  EXPECT_NE(users->warnings[0].find("Set-Cookie"), std::string::npos) << users->warnings[0];
  EXPECT_TRUE(
      users->warnings[1].starts_with("GET /users/{id}: Responses differ between identifiers"))
      << users->warnings[1];
  // No reload is called in the test: the build itself makes the session read the definitions
  // again.
  EXPECT_EQ(session_->Mocks().MockServerDefinitions().size(), 1u);

  // Served, the placeholder becomes the mock server's own address.
  {
    Serving serving(users->server);
    const std::string answered =
        Shell("curl -sS --max-time 10 " + Quoted(serving.URL("/users/7"))).output;
    EXPECT_NE(answered.find("\"next\":\"" + serving.URL("/users/2") + "\""), std::string::npos)
        << answered;
  }

  // The trailing slash is cut from the branch path, so "/" leaves just the host as the name. The
  // first server still holds kFirstMockPort in the store, which moves this one up by one.
  auto whole = FromBranch({}, Build(), upstream.host(), "/");
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->server.name, upstream.host());
  EXPECT_EQ(whole->server.port, mocks::kFirstMockPort + 1);
  const mocks::Endpoint* admin = Named(whole->server, "search · role=admin");
  const mocks::Endpoint* plain = Named(whole->server, "search · role=user");
  ASSERT_TRUE(admin && plain);
  EXPECT_EQ(admin->match.conditions, (std::vector<mocks::Condition>{{"query", "role", "admin"}}));
  EXPECT_EQ(admin->match.path, "/search");
  // Only the endpoint that was split adds a summary: "/search" answered role=admin and role=user
  // differently, which gives two variants told apart by the query field "role".
  ASSERT_EQ(whole->variants.size(), 1u);
  EXPECT_EQ(whole->variants[0].count, 2);
  EXPECT_EQ(whole->variants[0].fields, (std::vector<mocks::Field>{{"query", "role"}}));
  // The protocol switch is skipped with its warning, not a failed build.
  EXPECT_FALSE(Named(whole->server, "ws"));
  EXPECT_TRUE(std::any_of(whole->warnings.begin(), whole->warnings.end(), [](const std::string& w) {
    return w.starts_with("GET /ws: ") && w.find("101") != std::string::npos;
  })) << ::testing::PrintToString(whole->warnings);

  // A ".." segment is a folder name inside the server, never a step out of it.
  fs::path server_folder;
  for (const auto& folder : ServerFolders()) {
    // The closing quote matters: the first server's name starts with the same host but goes on
    // with "/users", so its manifest doesn't contain the host in quotes.
    if (ReadFile(folder / "server.json").find("\"" + upstream.host() + "\"") != std::string::npos) {
      server_folder = folder;
    }
  }
  ASSERT_FALSE(server_folder.empty());
  const mocks::Endpoint* secret = Named(whole->server, "key");
  ASSERT_TRUE(secret);
  // The match pattern keeps the path as requested, or the mock would not answer it. Only the
  // folder is changed, where FolderSegment turns ".." into "__".
  EXPECT_EQ(secret->match.path, "/files/../secret/key");
  EXPECT_EQ(secret->folder.find(".."), std::string::npos) << secret->folder;
  const fs::path placed = fs::weakly_canonical(server_folder / secret->folder);
  // The slash at the end of the prefix keeps out a sibling folder whose name merely begins with
  // the server's folder name.
  EXPECT_TRUE(placed.string().starts_with(fs::weakly_canonical(server_folder).string() + "/"));
  EXPECT_FALSE(fs::exists(folder_ / "mock-servers" / "secret"));
  EXPECT_FALSE(fs::exists(folder_ / "secret"));

  // Proxy mocks of the same traffic: one from an exchange takes its variant's conditions, a
  // selection makes one per variant, and selecting again makes none.
  traffic::Filter admin_filter;
  admin_filter.origin = traffic::kOriginProxy;
  auto rows = session_->Core().Exchanges()->List({}, admin_filter);
  ASSERT_TRUE(rows);
  auto admin_row = std::find_if(rows->begin(), rows->end(),
                                [](const auto& row) { return row.path == "/search?role=admin"; });
  ASSERT_NE(admin_row, rows->end());
  auto from_exchange =
      MockFromExchange({}, *session_, *session_->Mocks().MockStore(), admin_row->id);
  ASSERT_TRUE(from_exchange) << from_exchange.error().Message();
  EXPECT_EQ(from_exchange->rule.name, "GET search · role=admin");
  // A proxy mock starts switched off, unlike the endpoints of a built server, which SaveVariant
  // enables.
  EXPECT_FALSE(from_exchange->rule.enabled);
  EXPECT_EQ(from_exchange->rule.match.conditions,
            (std::vector<mocks::Condition>{{"query", "role", "admin"}}));
  const std::vector<EndpointRef> search = {{upstream.host(), "GET", "/search"}};
  auto batch = MocksFromSelection({}, *session_, *session_->Mocks().MockStore(), search);
  ASSERT_TRUE(batch.outcome) << batch.outcome.error().Message();
  ASSERT_EQ(batch.batch.created.size(), 1u);  // the admin variant has its mock already
  EXPECT_EQ(batch.batch.created[0].name, "GET search · role=user");
  EXPECT_EQ(batch.batch.skipped, 1);
  ASSERT_EQ(batch.batch.variants.size(), 1u);
  EXPECT_EQ(batch.batch.variants[0].count, 2);
  // Both variants have their mock by now, so two are skipped and the total stays at the two rules
  // made before.
  auto again = MocksFromSelection({}, *session_, *session_->Mocks().MockStore(), search);
  EXPECT_TRUE(again.batch.created.empty());
  EXPECT_EQ(again.batch.skipped, 2);
  EXPECT_EQ(session_->Mocks().MockRules().size(), 2u);

  // A request no variant's conditions fit gets the problem listing the variants.
  Serving serving(whole->server);
  // The -w option adds a newline and the status code after the body, so one output string serves
  // for checking both.
  auto guest = Shell("curl -sS --max-time 10 -w '\\n%{http_code}' " +
                     Quoted(serving.URL("/search?role=guest")))
                   .output;
  EXPECT_TRUE(guest.ends_with("\n404")) << guest;
  EXPECT_NE(guest.find("admin"), std::string::npos) << guest;
  EXPECT_NE(guest.find("user"), std::string::npos) << guest;
  EXPECT_NE(guest.find("guest"), std::string::npos) << guest;
}

TEST_F(FromTraffic, ASelectionKeepsTheFirstHostOfAnEndpointAndRefusesWhatIsNotRecorded) {
  // Same address but different ports, so the two upstreams count as different hosts that offer the
  // same path.
  PythonUpstream first(home_.path() / "one");
  PythonUpstream second(home_.path() / "two");
  Curl(Quoted(first.URL("/items")));
  Curl(Quoted(second.URL("/items")));
  WaitFor(2);

  auto none = FromSelection({}, Build(), {{first.host(), "GET", "/nothing"}});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kEmptySelection));
  // One reference with a blank host refuses the whole selection, although the other one was
  // recorded.
  auto blank = FromSelection({}, Build(), {{first.host(), "GET", "/items"}, {" ", "GET", "/x"}});
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().Is(kNoNode));
  EXPECT_TRUE(ServerFolders().empty());

  // The method in lower case and the path with a slash at the end still find their endpoints. Both
  // come down to "GET /items", and the first reference in the list keeps it.
  auto built = FromSelection({}, Build(),
                             {{first.host(), "get", "/items"}, {second.host(), "GET", "/items/"}});
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ(built->server.name, first.host() + ", " + second.host());
  ASSERT_EQ(built->server.endpoints.size(), 1u);
  EXPECT_NE(ReadFile(built->server.endpoints[0].response.body_file).find("/items"),
            std::string::npos);
  ASSERT_EQ(built->warnings.size(), 1u);
  EXPECT_EQ(built->warnings[0], "GET /items: this endpoint is already taken from host " +
                                    first.host() + ", the response from host " + second.host() +
                                    " is skipped.");
}

TEST_F(FromTraffic, ABuildThatStopsMidwayLeavesNoServer) {
  PythonUpstream upstream(home_.path() / "up");
  Curl(Quoted(upstream.URL("/a")));
  WaitFor(1);
  std::stop_source stop;
  stop.request_stop();
  // The stop is requested before the call. Whether the build ends before writing anything or
  // removes a server it had begun, the result must be an error and no server folder.
  auto built = FromBranch(base::Context(stop.get_token()), Build(), upstream.host(), "/");
  ASSERT_FALSE(built);
  EXPECT_TRUE(ServerFolders().empty());
  auto blank = FromBranch({}, Build(), "  ", "/");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().Is(kNoNode));
}

TEST_F(FromTraffic, AGzipResponseFromNginxBecomesADisabledMockOfTheDecodedBody) {
  const fs::path site = home_.path() / "nginx";
  fs::create_directories(site / "www");
  std::string json = "{\"items\":[";
  for (int i = 0; i < 400; ++i)
    json += (i ? "," : "") + std::string("{\"n\":") + std::to_string(i) + "}";
  json += "]}";
  std::ofstream(site / "www" / "data.json") << json;
  const int port = testing::FreePort();
  // Gzip is set up explicitly because nginx by default compresses only text/html and skips very
  // short bodies. Process id, error log and temporary files go below the test's own folder.
  std::ofstream(site / "nginx.conf")
      << "worker_processes 1;\nerror_log " << (site / "error.log").string() << ";\npid "
      << (site / "nginx.pid").string() << ";\nevents {}\nhttp {\n"
      << "  access_log off;\n  types { application/json json; }\n"
      << "  client_body_temp_path " << site.string() << "/tmp;\n"
      << "  gzip on;\n  gzip_types application/json;\n  gzip_min_length 1;\n"
      << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << (site / "www").string()
      << ";\n  }\n}\n";
  // "daemon off" keeps nginx in the foreground, so Background holds the real process. The user
  // setting applies when the tests run as root: the workers then stay root and can read the files
  // in the home.
  Background nginx({"nginx", "-p", site.string(), "-c", (site / "nginx.conf").string(), "-g",
                    "daemon off; user root;"});
  ASSERT_TRUE(WaitForPort(port));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/data.json";
  // With --compressed curl asks for gzip and decodes it, so the output equals the plain file while
  // the recorded exchange keeps the encoded form.
  EXPECT_EQ(Curl("--compressed " + Quoted(url)), json);
  // A request that never got a response: nothing listens on the port.
  const int dead_port = testing::FreePort();
  Curl(Quoted("http://127.0.0.1:" + std::to_string(dead_port) + "/gone"));
  WaitFor(2);

  traffic::Filter filter;
  filter.origin = traffic::kOriginProxy;
  auto rows = session_->Core().Exchanges()->List({}, filter);
  ASSERT_TRUE(rows);
  traffic::ID gzip_id, dead_id;
  // The conditional picks the variable that is assigned. Any path other than "/data.json" goes to
  // dead_id, which works because exactly these two requests were sent.
  for (const auto& row : *rows) (row.path == "/data.json" ? gzip_id : dead_id) = row.id;
  auto detail = session_->Core().Exchanges()->Get({}, gzip_id);
  ASSERT_TRUE(detail);
  // Without this precondition the checks on the decoded body would prove nothing.
  ASSERT_EQ(detail->response_headers.Get("Content-Encoding"), "gzip");

  auto draft = MockFromExchange({}, *session_, Mocks(), gzip_id);
  ASSERT_TRUE(draft) << draft.error().Message();
  EXPECT_FALSE(draft->rule.enabled);
  EXPECT_EQ(draft->rule.name, "GET data.json");
  EXPECT_EQ(draft->rule.response.status, 200);
  // Content-Encoding must go because the saved body is decoded; a client told "gzip" would fail to
  // unpack plain JSON.
  for (const char* name : {"Content-Encoding", "Content-Length", "Date"}) {
    EXPECT_FALSE(HasHeader(draft->rule.response.headers, name)) << name;
  }
  EXPECT_TRUE(HasHeader(draft->rule.response.headers, "Content-Type"));
  EXPECT_TRUE(draft->warnings.empty());
  EXPECT_EQ(Shell("cmp " + Quoted(draft->rule.response.body_file) + " " +
                  Quoted((site / "www" / "data.json").string()))
                .status,
            0);
  EXPECT_EQ(session_->Mocks().MockRules().size(), 1u);

  auto dead = MockFromExchange({}, *session_, Mocks(), dead_id);
  ASSERT_TRUE(dead) << dead.error().Message();
  EXPECT_EQ(dead->rule.response.status, 200);
  EXPECT_TRUE(dead->rule.response.body_file.empty());
  EXPECT_EQ(dead->warnings,
            (std::vector<std::string>{
                "The server didn’t respond to this request, so the mock has status 200 and an "
                "empty body."}));
  auto unknown = MockFromExchange({}, *session_, Mocks(), traffic::NewID());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(traffic::kExchangeNotFound));

  // The endpoint already has its mock: selecting it creates nothing, counted once.
  auto batch = MocksFromSelection({}, *session_, Mocks(),
                                  {{"127.0.0.1:" + std::to_string(port), "GET", "/data.json"}});
  ASSERT_TRUE(batch.outcome) << batch.outcome.error().Message();
  EXPECT_TRUE(batch.batch.created.empty());
  EXPECT_EQ(batch.batch.skipped, 1);

  // Switching several: an unknown one in the middle stops there, the rules still reload.
  auto handled = SetMocksEnabled({}, *session_, Mocks(),
                                 {draft->rule.id, "no-such-mock", dead->rule.id}, true);
  ASSERT_FALSE(handled.outcome);
  EXPECT_TRUE(handled.outcome.error().Is(mocks::kMockNotFound));
  // Only the rule before the unknown id was handled. The one after it was not reached, so one of
  // the two stored rules is enabled.
  ASSERT_EQ(handled.rules.size(), 1u);
  EXPECT_TRUE(handled.rules[0].enabled);
  auto rules = session_->Mocks().MockRules();
  EXPECT_EQ(std::count_if(rules.begin(), rules.end(), [](const auto& r) { return r.enabled; }), 1);
}

}  // namespace
}  // namespace dravo::app
