// The mock servers driven through the runtime as the services drive them, checked with real
// clients: ss, curl, openssl and a Python server holding a port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/chaos/session_chaos.h"
#include "app/fixtures_test.h"
#include "app/hooks/updates.h"
#include "app/mock_fixtures_test.h"
#include "app/mocks/new_session_mocks.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/new_mock_servers.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/events.h"
#include "app/subsystems.h"
#include "base/json.h"
#include "config/settings.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/chaos_profiles.h"
#include "testing/files.h"
#include "testing/loopback.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using dravo::testing::FreePort;

// Returns stdout and stderr together, so a failing command's message appears in the test output.
// The exit status is dropped, a trailing newline is kept, and a command that can't be started
// gives an empty string.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

// Creates the parent folders first, so a test can lay out a workspace that doesn't exist yet.
// Binary mode keeps the bytes as given.
void Write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Puts its arguments into the JSON without escaping, so they must not contain quotes or
// backslashes. The id also serves as the name, and `response` has to be a complete JSON object.
std::string Endpoint(const std::string& id, const std::string& path, const std::string& response) {
  return R"({"id":")" + id + R"(","name":")" + id +
         R"(","enabled":true,"match":{"method":"GET","path":")" + path + R"("},"response":)" +
         response + "}";
}

// Tests write the workspace's files first and then call Boot(), which opens it. Home and proxy
// port stay the same for the whole test, so a second Boot() acts like a restart of the program on
// the same machine.
class MockServersTest : public ::testing::Test {
 protected:
  MockServersTest() : proxy_port_(FreePort()) {}
  void TearDown() override { runtime_.reset(); }

  void Boot() {
    // Ends the previous run before a new one starts. The assignment further down would do so only
    // after the new runtime had booted beside the old one, on the same home.
    runtime_.reset();
    auto runtime = testing::BootWithMocks();
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    // The proxy's port is set before the workspace opens, because opening can start remembered
    // mock servers, and these are checked against that port.
    ASSERT_TRUE(
        runtime_->Config().Update([this](config::Config& c) { c.proxy.port = proxy_port_; }));
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Space().string()));
  }

  fs::path Space() const { return home_.path() / "spaces" / "Shop"; }
  fs::path Logs() const { return home_.path() / ".local/state/Varnholt/Dravo/Logs"; }
  // Finds the program's certificate authority by searching the data folder for a .pem file with
  // "ca" in its name. The result is an empty path when there is none, which callers have to check.
  fs::path Authority() const {
    for (const auto& entry : fs::recursive_directory_iterator(home_.path() / ".local/share")) {
      if (entry.path().filename().string().find("ca") != std::string::npos &&
          entry.path().extension() == ".pem") {
        return entry.path();
      }
    }
    return {};
  }

  // Writes only the manifest, in a folder named after the server and not after its id. Nothing is
  // told to a running program, so this belongs before Boot().
  void Server(const std::string& id, const std::string& name, int port) {
    Write(Space() / "mock-servers" / name / "server.json",
          R"({"id":")" + id + R"(","name":")" + name + R"(","description":"","port":)" +
              std::to_string(port) + "}");
  }

  // An endpoint of the server "Shop" answering 200 with a body file and no headers.
  void BodyEndpoint(const std::string& id, const std::string& body_file, std::string_view body) {
    fs::path folder = Space() / "mock-servers/Shop";
    // The endpoint answers at "/" plus its id, so "hello" is served at "/hello". The body file is
    // named relative to the server's folder, where it is written next.
    Write(folder / (id + ".endpoint.json"),
          Endpoint(id, "/" + id,
                   R"({"status":200,"headers":[],"delayMs":0,"bodyFile":")" + body_file + R"("})"));
    Write(folder / body_file, body);
  }

  MockServers& Servers() { return runtime_->MockServers(); }

  // A chaos profile "Errors" whose one rule answers 503 before every request to api.example.
  std::string ErrorsProfile() {
    SessionChaos& chaos = (*runtime_->Session())->Chaos();
    auto created = chaos.CreateProfile(ctx_, "Errors");
    EXPECT_TRUE(created) << created.error().Message();
    chaos::Rule rule;
    rule.enabled = true;
    // This host is not one the mock servers are reached by. That lets a test show that chaos on a
    // mock server strikes whatever host its rule names.
    rule.match.host = "api.example";
    rule.delay = {.enabled = false, .probability = 100, .response = {}, .request = {}};
    rule.errors = chaos::DefaultErrors();
    rule.errors.enabled = true;
    // A probability of 100 makes the error certain, so tests can expect a 503 from a single
    // request.
    rule.errors.probability = 100;
    rule.network = chaos::DefaultNetwork();
    rule.speed = chaos::DefaultSpeed();
    EXPECT_TRUE(chaos.SaveRule(ctx_, created->id, rule));
    EXPECT_TRUE(chaos.Reload(ctx_));
    return created->id;
  }
  std::string Url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // The first member is destroyed last, so the folders exist until the runtime is gone.
  testing::IsolatedHome home_;
  int proxy_port_;
  std::unique_ptr<Runtime> runtime_;
  base::Context ctx_ = base::Context::Background();
};

// Follows a server through its whole life: start, answers over plain HTTP and TLS on the same
// port, a repeated start, and a stop after which the port no longer answers.
TEST_F(MockServersTest, ServesHttpAndHttpsOnOnePortAndStops) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  BodyEndpoint("logo", "logo.body.png", "\x89PNG\r\n");
  Boot();

  auto started = Servers().Start(ctx_, "s1");
  ASSERT_FALSE(started.error) << started.error->Message();
  EXPECT_TRUE(started.state.running);
  EXPECT_EQ(started.state.address, "127.0.0.1:" + std::to_string(port));
  // The space after the port keeps a longer number from matching, as port 808 would otherwise be
  // found in 8080.
  EXPECT_NE(Shell("ss -ltn").find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos);
  EXPECT_GE(testing::CountLogged(Logs(), "mock server started"), 1);

  std::string missing = Shell("curl -si " + Url(port, "/nothing"));
  EXPECT_NE(missing.find("HTTP/1.1 404"), std::string::npos) << missing;
  EXPECT_NE(missing.find("endpoint_not_found"), std::string::npos) << missing;
  std::string logo = Shell("curl -si " + Url(port, "/logo"));
  // The endpoint file lists no headers, so this Content-Type was supplied by the server itself.
  EXPECT_NE(logo.find("Content-Type: image/png"), std::string::npos) << logo;

  std::string plain = Shell("curl -s " + Url(port, "/hello"));
  EXPECT_EQ(plain, R"({"hello":"world"})");
  fs::path ca = Authority();
  ASSERT_FALSE(ca.empty());
  // Curl checks the certificate against the program's own authority and the name "localhost". If
  // either didn't fit, -s would leave the output empty and the comparison with the plain answer
  // would fail.
  std::string secure = Shell("curl -s --cacert " + ca.string() +
                             " https://localhost:" + std::to_string(port) + "/hello");
  EXPECT_EQ(secure, plain);
  // Empty input makes s_client end after the handshake. The second openssl reads the certificate
  // that was presented for the server name "localhost".
  std::string san =
      Shell("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
            " -servername localhost </dev/null 2>/dev/null | openssl x509 -noout -ext "
            "subjectAltName");
  EXPECT_NE(san.find("DNS:localhost"), std::string::npos) << san;

  // A second start changes nothing in the engine and still succeeds.
  auto again = Servers().Start(ctx_, "s1");
  EXPECT_FALSE(again.error);
  // An unchanged start time shows that the running engine was kept and not replaced.
  EXPECT_EQ(again.state.started_at, started.state.started_at);

  auto local = (*runtime_->Session())->Mocks().LocalMockServers();
  EXPECT_TRUE(local["s1"].running);
  auto stopped = Servers().Stop(ctx_, "s1");
  ASSERT_FALSE(stopped.error);
  EXPECT_FALSE(stopped.state.running);
  // The stop also removes the entry that this machine remembers, so the server isn't started again
  // when the workspace is next opened.
  EXPECT_TRUE((*runtime_->Session())->Mocks().LocalMockServers().empty());
  EXPECT_NE(Shell("curl -s -o /dev/null -w '%{http_code}' " + Url(port, "/hello")), "200");
}

TEST_F(MockServersTest, RunningServersAreWorkARestartWouldStop) {
  const int first = FreePort();
  const int second = FreePort();
  Server("s1", "Shop", first);
  Server("s2", "Billing", second);
  Boot();
  // Holds a function, not a snapshot: calling it again gives the work going on at that moment,
  // which is why the same variable is used after every change.
  const auto activity = UpdateDepsOf(*runtime_).activity;
  EXPECT_EQ(activity(), std::vector<std::string>{});

  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);
  ASSERT_FALSE(Servers().Start(ctx_, "s2").error);
  auto proxy = runtime_->Proxy().Start();
  ASSERT_FALSE(proxy.error) << proxy.error->Message();
  // The proxy comes first although it was started last, and the servers are counted in a single
  // line.
  EXPECT_EQ(activity(), (std::vector<std::string>{"the proxy is recording traffic",
                                                  "mock servers running: 2"}));

  ASSERT_FALSE(Servers().Stop(ctx_, "s1").error);
  ASSERT_FALSE(runtime_->Proxy().Stop(ctx_).error);
  EXPECT_EQ(activity(), std::vector<std::string>{"mock servers running: 1"});
  ASSERT_FALSE(Servers().Stop(ctx_, "s2").error);
  EXPECT_EQ(activity(), std::vector<std::string>{});
}

// Goes through three holders of a port, namely another program, the proxy and another mock server,
// and checks that the message names the right one.
TEST_F(MockServersTest, PortsHeldElsewhereAreNamed) {
  int held = FreePort();
  int shared = FreePort();
  Server("busy", "Busy", held);
  Server("proxy", "Clash", proxy_port_);
  Server("a", "Alpha", shared);
  Server("b", "Beta", shared);
  Boot();

  // The shell prints the child's process id for the later kill. The child's output must be
  // redirected: it would otherwise keep the pipe open, and Shell() would wait for it to end.
  std::string pid = Shell("python3 -m http.server " + std::to_string(held) +
                          " --bind 127.0.0.1 >/dev/null 2>&1 & echo $!");
  // Waits up to 100 times 50 ms, about 5 s, until the Python server is listening. Starting the
  // mock server sooner could find the port still free.
  for (int i = 0;
       i < 100 && Shell("ss -ltn").find(":" + std::to_string(held) + " ") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  auto refused = Servers().Start(ctx_, "busy");
  ASSERT_TRUE(refused.error);
  std::string text = "port " + std::to_string(held) + " is in use by another program";
  EXPECT_EQ(refused.error->Message(), text);
  // The text is returned as the error and also kept in the state, where it stays visible after the
  // call.
  EXPECT_EQ(refused.state.failure, text);
  EXPECT_FALSE(refused.state.running);
  Shell("kill " + pid);
  // The killed process needs a moment to give up its port. After that the same start succeeds and
  // clears the stored failure.
  for (int i = 0;
       i < 100 && Shell("ss -ltn").find(":" + std::to_string(held) + " ") != std::string::npos;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  auto freed = Servers().Start(ctx_, "busy");
  EXPECT_FALSE(freed.error);
  EXPECT_TRUE(freed.state.failure.empty());

  // The proxy isn't started in this test, so its configured port alone is enough for the refusal.
  auto clash = Servers().Start(ctx_, "proxy");
  ASSERT_TRUE(clash.error);
  EXPECT_EQ(clash.state.failure,
            "port " + std::to_string(proxy_port_) + " is already in use: the Dravo proxy");

  // Alpha has to be running first: Beta's start then names Alpha as the holder and not just some
  // other program.
  ASSERT_FALSE(Servers().Start(ctx_, "a").error);
  auto second = Servers().Start(ctx_, "b");
  ASSERT_TRUE(second.error);
  EXPECT_NE(second.error->Message().find("Alpha"), std::string::npos) << second.error->Message();
  EXPECT_EQ(second.error->Message().find("another program"), std::string::npos);

  // A stop of a stopped server succeeds and clears its failure.
  auto stopped = Servers().Stop(ctx_, "b");
  EXPECT_FALSE(stopped.error);
  EXPECT_TRUE(stopped.state.failure.empty());
  // Every key of a state is written, an unknown server's too.
  auto unknown = base::json::Marshal(Servers().State("unknown"));
  ASSERT_TRUE(unknown);
  // Compares the whole text, which fixes the names, the order and the empty values of the keys. An
  // id without a server gives a default state that carries just that id.
  EXPECT_EQ(*unknown,
            R"({"id":"unknown","running":false,"address":"","port":0,)"
            R"("startedAt":"0001-01-01T00:00:00Z","network":false,"failure":"",)"
            R"("chaosProfileId":"","chaosProfileName":"","chaosEnabled":false,"chaosRun":null})");
}

// Moves through untrusted, trusted, restarted and reopened workspaces and checks each time which
// servers run. Each step relies on what the one before left in this machine's state.
TEST_F(MockServersTest, NetworkAccessAndRestoreFollowTrust) {
  int port = FreePort();
  Server("s1", "Shop", port);
  // Remembered as running, but its port is the proxy's: restoring it fails, the others start.
  Server("s0", "Aardvark", proxy_port_);
  Boot();
  // The running mark is set by hand, since a real start of this server is refused for its port and
  // so couldn't leave it.
  ASSERT_TRUE((*runtime_->Session())
                  ->Mocks()
                  .UpdateLocalMockServer("s0", [](machine::LocalMockServer& entry) {
                    entry.running = true;
                    return true;
                  }));
  ASSERT_FALSE(Servers().SetNetworkAccess(ctx_, "s1", true).error);
  EXPECT_EQ(Servers().State("s1").address, "0.0.0.0:" + std::to_string(port))
      << "a stopped server only stores the flag";
  EXPECT_FALSE(Servers().State("s1").running);
  auto started = Servers().Start(ctx_, "s1");
  ASSERT_FALSE(started.error) << started.error->Message();
  EXPECT_NE(Shell("ss -ltn").find("0.0.0.0:" + std::to_string(port) + " "), std::string::npos);

  // Not trusted: the next run starts nothing by itself.
  Boot();
  // The running mark of "s1" survived the restart, but without trust it isn't acted on. Granting
  // trust starts the server at once, and the next Boot() does so without any further call.
  EXPECT_FALSE(Servers().State("s1").running);
  ASSERT_TRUE(runtime_->TrustWorkspace(ctx_));
  EXPECT_TRUE(Servers().State("s1").running);
  Boot();
  auto restored = Servers().State("s1");
  EXPECT_TRUE(restored.running);
  EXPECT_EQ(restored.address, "0.0.0.0:" + std::to_string(port));
  EXPECT_TRUE(restored.network);
  // "s0" was tried and refused for the proxy's port. Its failure is kept in the state and logged,
  // and "s1" started all the same.
  EXPECT_FALSE(Servers().State("s0").running);
  EXPECT_NE(Servers().State("s0").failure.find("the Dravo proxy"), std::string::npos);
  EXPECT_GE(testing::CountLogged(Logs(), "start mock server on workspace open"), 1);
  EXPECT_TRUE((*runtime_->Session())->Mocks().LocalMockServers()["s0"].running)
      << "restoring never changes what this machine remembers";

  // Closing does not forget that it ran; a deleted server's requests get the 503 answer.
  ASSERT_TRUE(runtime_->CloseWorkspace(ctx_));
  EXPECT_TRUE(Servers().States().empty());
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Space().string()));
  EXPECT_TRUE(Servers().State("s1").running);
  // The files vanish under a running server. After the reload its listener is still there, but it
  // has no definition to answer from.
  fs::remove_all(Space() / "mock-servers" / "Shop");
  ASSERT_TRUE((*runtime_->Session())->Mocks().ReloadMockServers(ctx_));
  std::string gone = Shell("curl -si " + Url(port, "/x"));
  EXPECT_NE(gone.find("HTTP/1.1 503"), std::string::npos) << gone;
}

// The proxy answers from the workspace's mocks and the active case; the upstream sees none of it.
TEST_F(MockServersTest, ProxyAnswersFromMocksAndTheActiveCase) {
  fs::create_directories(Space());
  // The empty host makes the rule fit any host, so it also catches requests to the local upstream,
  // whose port isn't known until the test runs.
  Write(
      Space() / "mocks/users.mock.json",
      R"({"id":"m1","name":"users","enabled":true,"match":{"method":"GET","host":"","path":"/users"},)"
      R"("response":{"status":200,"headers":[],"delayMs":0,"bodyFile":"users.body.json"}})");
  Write(Space() / "mocks/users.body.json", "root");
  Write(
      Space() / "mocks/paid.mock.json",
      R"({"id":"m2","name":"paid","enabled":true,"match":{"method":"POST","host":"","path":"/orders",)"
      R"("conditions":[{"source":"body","name":"state","value":"paid"}]},)"
      R"("response":{"status":202,"headers":[],"delayMs":0}})");
  Write(Space() / "cases/Empty/case.json", R"({"id":"c1","name":"Empty"})");
  // The override is tied to the root rule by mockId and changes only its answer; the path to match
  // stays in the root rule.
  Write(Space() / "cases/Empty/m1.override.json",
        R"({"mockId":"m1","enabled":true,"status":200,"headers":[],"bodyFile":"m1.body.json"})");
  Write(Space() / "cases/Empty/m1.body.json", "from the case");
  // The upstream starts first: a child process started later would hold the proxy's listener.
  int upstream = FreePort();
  fs::path counted = home_.path() / "upstream.log";
  // The upstream adds a line to a log file for each request it gets. The file doesn't exist until
  // the first one, so its absence proves that no request arrived. The Content-Length of 8 is the
  // length of "upstream".
  std::string pid = Shell(
      "python3 -c 'import http.server,sys\n"
      "class H(http.server.BaseHTTPRequestHandler):\n"
      "  def log_message(self,*a): pass\n"
      "  def answer(self):\n"
      "    open(sys.argv[2],\"a\").write(self.path+\"\\n\"); self.send_response(200); "
      "self.send_header(\"Content-Length\",\"8\"); self.end_headers(); "
      "self.wfile.write(b\"upstream\")\n"
      "  do_GET=answer\n  do_POST=answer\n"
      "http.server.HTTPServer((\"127.0.0.1\",int(sys.argv[1])),H).serve_forever()' " +
      std::to_string(upstream) + " " + counted.string() + " >/dev/null 2>&1 & echo $!");
  for (int i = 0;
       i < 100 && Shell("ss -ltn").find(":" + std::to_string(upstream) + " ") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  Boot();
  auto proxy = runtime_->Proxy().Start();
  ASSERT_FALSE(proxy.error) << proxy.error->Message();
  std::string via = "curl -s -m 10 -x http://127.0.0.1:" + std::to_string(proxy_port_) + " ";
  EXPECT_EQ(Shell(via + Url(upstream, "/users")), "root");
  // The -d option makes this a POST. Its JSON body has state "paid", which is the condition of
  // rule "m2", so the proxy answers 202 without asking the upstream.
  EXPECT_EQ(Shell(via +
                  "-o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d "
                  "'{\"state\":\"paid\"}' " +
                  Url(upstream, "/orders")),
            "202")
      << "a body condition is met through the proxy";
  EXPECT_FALSE(fs::exists(counted)) << "the upstream saw no request";

  // The active case, recorded in this machine's state.json, answers in place of the root rule
  // once the workspace opens again.
  ASSERT_TRUE((*runtime_->Session())->Mocks().SetActiveCase("c1"));
  ASSERT_TRUE(runtime_->CloseWorkspace(ctx_));
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Space().string()));
  EXPECT_EQ((*runtime_->Session())->Mocks().ActiveCaseID(), "c1");
  proxy = runtime_->Proxy().Start();
  ASSERT_FALSE(proxy.error) << proxy.error->Message();
  EXPECT_EQ(Shell(via + Url(upstream, "/users")), "from the case");
  // Removing the files of the active case and reloading brings back the root rule's answer while
  // the proxy keeps running.
  fs::remove_all(Space() / "cases/Empty");
  ASSERT_TRUE((*runtime_->Session())->Mocks().ReloadCases(ctx_));
  EXPECT_EQ(Shell(via + Url(upstream, "/users")), "root");
  // No mock covers "/other", so this request goes through and shows that the upstream was
  // reachable all along.
  EXPECT_EQ(Shell(via + Url(upstream, "/other")), "upstream");
  Shell("kill " + pid);
}

// Every served request goes into the journal with its server; batches reach the listeners.
TEST_F(MockServersTest, ServedRequestsAreJournalled) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  // Two brackets around 2,097,152 spaces make 2,097,154 bytes of valid JSON, well above the
  // 1,048,576 bytes up to which a journalled body is kept.
  BodyEndpoint("big", "big.body.json", "[" + std::string(2 << 20, ' ') + "]");
  Boot();
  std::mutex mu;
  std::condition_variable cv;
  std::size_t announced = 0;
  std::size_t largest_batch = 0;
  std::string last_announced;
  // The callback's counters are shared with the test's thread, so both sides take the mutex, and
  // the condition variable wakes the wait further down. The test keeps the newest query and the
  // largest batch to check what was announced.
  auto batches = runtime_->Events().Subscribe<MockHitsRecorded>([&](const MockHitsRecorded& hits) {
    std::lock_guard lock(mu);
    announced += hits.batch.size();
    largest_batch = std::max(largest_batch, hits.batch.size());
    if (!hits.batch.empty()) last_announced = hits.batch.back().query;
    cv.notify_all();
  });
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);

  // A hit is recorded once its answer was written, so the client may be done a moment before.
  auto hits_until = [this](const std::string& last_query) {
    std::vector<MockHit> hits;
    // Looks every 10 ms for up to 5 s until the newest hit has the expected query. On a timeout
    // the last list read is returned, and the caller's checks report what is missing.
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      hits = Servers().Hits();
      if (!hits.empty() && hits.back().query == last_query) break;
    }
    return hits;
  };
  Shell("curl -s -o /dev/null '" + Url(port, "/big?n=0") + "'");
  auto hits = hits_until("n=0");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].server_id, "s1");
  EXPECT_EQ(hits[0].endpoint_id, "big");
  // The journal still tells the size of a body that was too big to keep, with the reason and the
  // limit in place of the content.
  auto big = Servers().HitResponse(hits[0].sequence);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->missing, kBodyNotKept);
  EXPECT_EQ(big->limit, 1'048'576);
  EXPECT_EQ(big->size, (2 << 20) + 2);

  // 600 requests over one connection leave the newest 500.
  Shell("curl -s -o /dev/null '" + Url(port, "/hello?n=[1-600]") + "'");
  // Curl expands [1-600] itself and sends the requests in order from one process. With 500 kept,
  // the oldest left is 600 - 500 + 1 = 101, and the hit for "/big" has been pushed out as well.
  hits = hits_until("n=600");
  ASSERT_EQ(hits.size(), 500u);
  EXPECT_EQ(hits.back().query, "n=600");
  EXPECT_EQ(hits.front().query, "n=101");
  auto kept = Servers().HitResponse(hits.back().sequence);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->body);
  EXPECT_EQ(*kept->body, R"({"hello":"world"})");
  {
    std::unique_lock lock(mu);
    // A burst's batch carries only the hits the list keeps, so the newest one always arrives.
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return last_announced == "n=600"; })) << announced;
    // At least the 500 kept hits were announced, and at most 601: the one for "/big" and the 600
    // of the burst.
    EXPECT_LE(largest_batch, kMockHitsKept);
    EXPECT_GE(announced, kMockHitsKept);
    EXPECT_LE(announced, 601u);
  }

  // Cleared hits stay gone, also from the batch still to come.
  Shell("curl -s -o /dev/null '" + Url(port, "/hello?n=last") + "'");
  ASSERT_EQ(hits_until("n=last").back().query, "n=last");
  std::size_t before = 0;
  {
    std::lock_guard lock(mu);
    // Read just before the clearing. The 400 ms wait after it gives a batch that was still pending
    // time to arrive, which would raise the count.
    before = announced;
  }
  Servers().ClearHits("s1");
  EXPECT_TRUE(Servers().Hits().empty());
  std::this_thread::sleep_for(400ms);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(announced, before) << "a cleared hit still waiting for its batch is not announced";
  }
  EXPECT_TRUE(Servers().Hits().empty());
}

// The machine-local state files under the isolated home that mention the text.
int StateFilesWith(const fs::path& home, const std::string& text) {
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename() == "state.json" &&
        dravo::testing::ReadFile(entry.path()).find(text) != std::string::npos) {
      ++found;
    }
  }
  return found;
}

// The first port from 9091 upward that is not the proxy's and not in `taken`.
int FirstFreeFrom9091(int proxy_port, const std::set<int>& taken = {}) {
  int port = 9091;
  while (port == proxy_port || taken.contains(port)) ++port;
  return port;
}

// Blank names fall back to the default name, and two servers may share it because they are told
// apart by id and port. The expected ports are computed, as the proxy's random port could be one
// of them.
TEST_F(MockServersTest, CreatedServersShareTheDefaultNameOnConsecutiveFreePorts) {
  fs::create_directories(Space());
  Boot();
  auto first = Servers().Create(ctx_, "  ");
  auto second = Servers().Create(ctx_, "");
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(first->name, "New mock server");
  EXPECT_EQ(second->name, "New mock server");
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->port, FirstFreeFrom9091(proxy_port_));
  EXPECT_EQ(second->port, FirstFreeFrom9091(proxy_port_, {first->port}));
  EXPECT_EQ(Servers().Definitions().size(), 2u);
  for (const auto& server : {*first, *second}) {
    EXPECT_FALSE(Servers().IsRunning(server.id));
  }
  int manifests = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Space() / "mock-servers")) {
    if (entry.path().filename() != "server.json") continue;
    ++manifests;
    std::string text = dravo::testing::ReadFile(entry.path());
    for (const char* key : {"\"id\":", "\"name\":", "\"port\":"}) {
      EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
    }
    // No description yet: the key is left out.
    EXPECT_EQ(text.find("\"description\""), std::string::npos) << text;
  }
  EXPECT_EQ(manifests, 2);

  // A proxy on 9091 moves the first free port up by one.
  ASSERT_TRUE(runtime_->Config().Update([](config::Config& c) { c.proxy.port = 9091; }));
  // With the usual 9091 and 9092 taken by the two servers and 9091 also set for the proxy, the
  // next free port is 9093. The call only reports a port and doesn't reserve it, so the server
  // created below gets the same one.
  auto port = Servers().FreePort();
  ASSERT_TRUE(port);
  EXPECT_EQ(*port, FirstFreeFrom9091(9091, {first->port, second->port}));

  // The language is global to the process. It is set back right after the call and before the
  // assertions, since a failing one would leave the test with Russian still on.
  l10n::Set("ru");
  auto russian = Servers().Create(ctx_, "");
  l10n::Set("en");
  ASSERT_TRUE(russian);
  EXPECT_EQ(russian->name, "Новый мок-сервер");
  EXPECT_EQ(russian->port, *port);
}

TEST_F(MockServersTest, UpdateRefusesTakenAndInvalidPorts) {
  Server("s1", "Shop", 9200);
  Server("s2", "Other", 9201);
  Boot();
  struct Case {
    int port;
    std::string error;  // empty: accepted
  };
  // The cases run in this order on the same server. The refused ones leave it on 9200, so the case
  // with 9200 shows that a server's own port doesn't count as taken, and the last one really moves
  // it.
  const std::vector<Case> cases = {
      {proxy_port_, "port " + std::to_string(proxy_port_) + " is already in use: the Dravo proxy"},
      {9201, "port 9201 is already in use: mock server “Other”"},
      {70000, "port must be a number from 1 to 65535"},
      {0, "port must be a number from 1 to 65535"},
      {9200, ""},
      {9202, ""},
  };
  for (const auto& c : cases) {
    auto updated = Servers().Update(ctx_, "s1", "Shop", c.port);
    if (c.error.empty()) {
      ASSERT_TRUE(updated) << c.port << ": " << updated.error().Message();
      EXPECT_EQ(updated->port, c.port);
      // "Shop" is the second definition because "Other" is listed before it.
      EXPECT_EQ(Servers().Definitions()[1].port, c.port) << "the definitions are read again";
    } else {
      ASSERT_FALSE(updated) << c.port;
      EXPECT_EQ(updated.error().Message(), c.error);
    }
  }
  EXPECT_FALSE(Servers().IsRunning("s1")) << "a stopped server is not started by a new port";
  auto missing = Servers().Update(ctx_, "nope", "Shop", 9300);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "mock server not found");
}

// The start time tells whether the engine was restarted: it must stay the same after an edit and a
// rename. A new port does need a new listener.
TEST_F(MockServersTest, ARunningServerTakesEditsAtOnceAndRestartsOnlyForAPort) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  Boot();
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);
  base::Time started = Servers().State("s1").started_at;

  auto server = Servers().List(ctx_);
  ASSERT_TRUE(server && server->size() == 1);
  auto endpoint = (*server)[0].Endpoint("hello");
  ASSERT_TRUE(endpoint);
  endpoint->response.status = 503;
  endpoint->response.delay_ms = 1500;
  ASSERT_TRUE(Servers().SaveEndpoint(ctx_, "s1", *endpoint, {}));
  // The output looks like "503 1.512": the first four characters are the status and a space, the
  // rest is the total time in seconds, which can't be below the delay of 1500 ms.
  std::string answer =
      Shell("curl -s -o /dev/null -w '%{http_code} %{time_total}' " + Url(port, "/hello"));
  EXPECT_EQ(answer.substr(0, 4), "503 ") << answer;
  EXPECT_GE(std::stod(answer.substr(4)), 1.5) << answer;
  EXPECT_EQ(Servers().State("s1").started_at, started);

  auto renamed = Servers().Update(ctx_, "s1", "Shop Two", port);
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(Servers().State("s1").started_at, started) << "a rename does not restart";
  // The folder follows the new name; either spelling is accepted.
  EXPECT_TRUE(fs::exists(Space() / "mock-servers/shop-two/server.json") ||
              fs::exists(Space() / "mock-servers/Shop Two/server.json"));

  int moved = FreePort();
  ASSERT_TRUE(Servers().Update(ctx_, "s1", "Shop Two", moved));
  EXPECT_TRUE(Servers().IsRunning("s1"));
  std::string sockets = Shell("ss -ltn");
  EXPECT_NE(sockets.find("127.0.0.1:" + std::to_string(moved) + " "), std::string::npos);
  // The old port must be closed, not just joined by the new one.
  EXPECT_EQ(sockets.find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos);
  // Curl prints 000 when it got no HTTP response, so any other code shows that the server answers
  // on the new port.
  EXPECT_NE(Shell("curl -s -o /dev/null -w '%{http_code}' " + Url(moved, "/hello")), "000");
}

TEST_F(MockServersTest, DeletingARunningServerLeavesNothingBehind) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  Boot();
  // Profile, switch and a served request leave traces in the state file, the chaos run and the
  // journal, so the deletion has something to clear in each of them.
  ASSERT_FALSE(Servers().SetChaosProfile("s1", ErrorsProfile()).error);
  ASSERT_FALSE(Servers().SetChaosEnabled("s1", true).error);
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);
  EXPECT_EQ(StateFilesWith(home_.path(), "\"s1\""), 1);
  Shell("curl -s -o /dev/null " + Url(port, "/hello"));
  // Waits for the hit to be recorded, which happens after the client has its answer. Without it
  // the journal could be empty for the wrong reason later on.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       Servers().Hits().empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(Servers().Hits().empty());

  ASSERT_TRUE(Servers().Delete(ctx_, "s1"));
  EXPECT_EQ(Shell("ss -ltn").find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos);
  EXPECT_FALSE(fs::exists(Space() / "mock-servers/Shop"));
  // The id was found in exactly one state file before the deletion, so zero here means that the
  // entry was removed.
  EXPECT_EQ(StateFilesWith(home_.path(), "\"s1\""), 0);
  EXPECT_TRUE(Servers().Definitions().empty());
  EXPECT_TRUE((*runtime_->Session())->Chaos().MockServerChaosStates().empty());
  auto runs = (*runtime_->Session())->Chaos().RunHistory(ctx_);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);  // its run ended with it and keeps the name it had
  EXPECT_FALSE((*runs)[0].current);
  EXPECT_TRUE((*runs)[0].source_deleted);
  EXPECT_EQ((*runs)[0].run.source_name, "Shop");
  std::this_thread::sleep_for(200ms);  // a batch still on its way must not bring them back
  EXPECT_TRUE(Servers().Hits().empty());
  auto again = Servers().Delete(ctx_, "s1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "mock server not found");
}

TEST_F(MockServersTest, DuplicatesAreStoppedCopiesWithTheChaosChoice) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  Boot();
  const std::string profile = ErrorsProfile();
  ASSERT_FALSE(Servers().SetChaosProfile("s1", profile).error);
  ASSERT_FALSE(Servers().SetChaosEnabled("s1", true).error);
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);
  auto copy = Servers().Duplicate(ctx_, "s1");
  ASSERT_TRUE(copy) << copy.error().Message();
  EXPECT_EQ(copy->name, "Copy of Shop");
  EXPECT_NE(copy->port, port);
  ASSERT_EQ(copy->endpoints.size(), 1u);
  // The copied endpoint gets an id of its own, so the two servers don't share one.
  EXPECT_NE(copy->endpoints[0].id, "hello");
  EXPECT_FALSE(Servers().IsRunning(copy->id));
  auto locals = (*runtime_->Session())->Mocks().LocalMockServers();
  // Comparing the whole entry shows that the profile is the only thing taken over: the running and
  // network flags keep their defaults, although the original is running.
  EXPECT_EQ(locals[copy->id], (machine::LocalMockServer{.chaos_profile = profile}));
  const MockServerState duplicate = Servers().State(copy->id);
  EXPECT_EQ(duplicate.chaos_profile_id, profile);
  EXPECT_EQ(duplicate.chaos_profile_name, "Errors");
  EXPECT_FALSE(duplicate.chaos_enabled);
  EXPECT_FALSE(duplicate.chaos_run);
  EXPECT_TRUE(Servers().State("s1").chaos_enabled);
}

// A chaos rule bound to a host strikes a mock server's requests all the same; the switch is
// never stored, so a restart of the program brings the server back with its chaos off.
TEST_F(MockServersTest, ChaosStrikesAServerWhateverTheRuleHost) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  Boot();
  const std::string profile = ErrorsProfile();
  std::vector<std::string> told;
  std::mutex mu;
  auto heard =
      runtime_->Events().Subscribe<MockServerChaosChanged>([&](const MockServerChaosChanged&) {
        std::lock_guard lock(mu);
        told.push_back("chaos");
      });

  // An unknown server gives an error with a default state, while a known one without a profile is
  // refused with its own state. Neither an unknown profile nor a refused switch turns chaos on.
  EXPECT_TRUE(Servers().SetChaosProfile("nope", profile).error->Is(mocks::kServerNotFound));
  EXPECT_EQ(Servers().SetChaosEnabled("nope", true).state, MockServerState{});
  auto refused = Servers().SetChaosEnabled("s1", true);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->Message(), "choose a chaos profile to turn chaos on");
  EXPECT_EQ(refused.state.id, "s1");
  EXPECT_FALSE(Servers().SetChaosProfile("s1", "missing").state.chaos_enabled);
  EXPECT_EQ(Servers().SetChaosProfile("s1", "missing").error->Message(), "chaos profile not found");

  auto chosen = Servers().SetChaosProfile("s1", profile);
  ASSERT_FALSE(chosen.error) << chosen.error->Message();
  EXPECT_EQ(chosen.state.chaos_profile_name, "Errors");
  EXPECT_FALSE(chosen.state.chaos_enabled);
  auto on = Servers().SetChaosEnabled("s1", true);
  ASSERT_FALSE(on.error);
  EXPECT_TRUE(on.state.chaos_enabled);
  ASSERT_TRUE(on.state.chaos_run);
  {
    std::lock_guard lock(mu);
    // Only the two successful calls were announced, choosing the profile and switching chaos on.
    // The refused calls before them sent no event.
    EXPECT_EQ(told, (std::vector<std::string>{"chaos", "chaos"}));
  }
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);

  // The rule is bound to "api.example" and the request names "other.test". The 503 therefore shows
  // that the rule's host isn't used for a mock server.
  std::string answer = Shell("curl -si -H 'Host: other.test' " + Url(port, "/hello"));
  EXPECT_NE(answer.find("HTTP/1.1 503"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Varnholt Dravo chaos: 503 Service Unavailable"), std::string::npos)
      << answer;
  std::vector<MockHit> hits;
  for (auto until = std::chrono::steady_clock::now() + 5s;
       hits.empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
    hits = Servers().Hits();
  }
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].status, 503);
  EXPECT_EQ(hits[0].chaos.profile_id, profile);
  // The hit carries the seed and its place in the run, which ties the recorded effect to the run
  // that caused it.
  EXPECT_EQ(hits[0].chaos.seed, on.state.chaos_run->seed);
  EXPECT_EQ(hits[0].chaos.sequence, 1u);
  ASSERT_EQ(hits[0].chaos.effects.size(), 1u);
  EXPECT_EQ(hits[0].chaos.effects[0].kind, traffic::kEffectError);
  EXPECT_EQ(hits[0].chaos.effects[0].status, 503);
  EXPECT_EQ(Servers().State("s1").chaos_run->effects, 1);

  // Restarting the run keeps the seed and sets the request count back to zero, so the same
  // sequence can be played again.
  auto restarted = Servers().RestartChaosRun("s1");
  EXPECT_FALSE(restarted.error);
  EXPECT_EQ(restarted.state.chaos_run->seed, on.state.chaos_run->seed);
  EXPECT_EQ(restarted.state.chaos_run->requests, 0);

  // Trust is needed for the server to start by itself after the restart. The profile comes back
  // with it, but the switch and the run don't.
  ASSERT_TRUE(runtime_->TrustWorkspace(ctx_));
  Boot();
  const MockServerState back = Servers().State("s1");
  EXPECT_TRUE(back.running);
  EXPECT_EQ(back.chaos_profile_id, profile);
  EXPECT_FALSE(back.chaos_enabled);
  EXPECT_FALSE(back.chaos_run);
  EXPECT_EQ(Shell("curl -s " + Url(port, "/hello")), R"({"hello":"world"})");
  // Leaving out the first letter catches both "enabled" and a key ending in "Enabled".
  EXPECT_EQ(StateFilesWith(home_.path(), "nabled"), 0);
}

// Endpoint and folder switches read the server as stored; names never leave the server's folder.
TEST_F(MockServersTest, FoldersSwitchTheirEndpointsAndStayInsideTheServer) {
  Server("s1", "Shop", FreePort());
  Boot();
  // "apiv2" starts with the letters of "api" but isn't inside it, and "d" lies in the server's
  // root. A comparison by plain prefix would switch "c" off together with "api".
  for (const auto& [id, folder] : std::vector<std::pair<std::string, std::string>>{
           {"a", "api"}, {"b", "api/v1"}, {"c", "apiv2"}, {"d", ""}}) {
    auto endpoint = mocks::NewEndpoint(id);
    endpoint.name = id;
    endpoint.match.path = "/" + id;
    endpoint.folder = folder;
    if (!folder.empty()) {
      // EnsureFolders treats the last segment as the endpoint and not as a folder, so "/api/v1/x"
      // makes "api/v1" and the "x" is just a filler.
      ASSERT_TRUE(Servers().EnsureFolders(ctx_, "s1", "/" + folder + "/x"));
    }
    ASSERT_TRUE(Servers().SaveEndpoint(ctx_, "s1", endpoint, {})) << id;
  }
  auto enabled = [this] {
    std::string out;
    auto servers = Servers().List(ctx_);
    for (const auto& endpoint : servers->at(0).endpoints) {
      if (endpoint.enabled) out += endpoint.id;
    }
    std::ranges::sort(out);
    return out;
  };
  // Slashes around the folder name don't matter. "a" and "b" go off, as "api/v1" lies inside
  // "api", which leaves "c" and "d".
  ASSERT_TRUE(Servers().SetFolderEnabled(ctx_, "s1", "/api/", false));
  EXPECT_EQ(enabled(), "cd");
  ASSERT_TRUE(Servers().SetFolderEnabled(ctx_, "s1", "nothing-here", false));
  EXPECT_EQ(enabled(), "cd");
  // The empty name stands for the root, so all four endpoints go off. A folder that doesn't exist,
  // as in the step before, changes nothing and is no error.
  ASSERT_TRUE(Servers().SetFolderEnabled(ctx_, "s1", "", false));
  EXPECT_EQ(enabled(), "");
  ASSERT_TRUE(Servers().SetEndpointEnabled(ctx_, "s1", "b", true));
  EXPECT_EQ(enabled(), "b");
  auto unknown = Servers().SetEndpointEnabled(ctx_, "s1", "zz", true);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "endpoint not found");

  struct PathCase {
    std::string url;
    std::string folder;
  };
  // The query is cut off before the path is split, and a path with fewer than two segments needs
  // no folder.
  for (const auto& c : std::vector<PathCase>{{"/", ""},
                                             {"/health", ""},
                                             {"/api/users?id=1", "api"},
                                             {"/api/v1/users/{id}", "api/v1/users"}}) {
    auto folder = Servers().EnsureFolders(ctx_, "s1", c.url);
    ASSERT_TRUE(folder) << c.url << ": " << folder.error().Message();
    EXPECT_EQ(*folder, c.folder) << c.url;
  }

  // Names that would point elsewhere make folders inside the server folders or are refused.
  auto outside = [this] {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path() / "spaces")) {
      // A relative path that begins with ".." lies outside the folder for mock servers, so a new
      // entry of this kind would mean that a name had led out of it.
      if (fs::relative(entry.path(), Space() / "mock-servers").string().starts_with("..")) {
        paths.insert(entry.path().string());
      }
    }
    return paths;
  };
  const auto before = outside();
  for (const std::string name : {"../../outside", "..", "a/b\\c", "CON", ".hidden"}) {
    auto created = Servers().Create(ctx_, name);
    // A name may be refused or turned into a usable folder name; both are accepted. What counts is
    // the comparison below, that nothing has appeared outside.
    if (created) {
      EXPECT_TRUE(Servers().Describe(ctx_, created->id, "d")) << name;
      EXPECT_TRUE(Servers().Update(ctx_, created->id, name + "x", created->port)) << name;
    }
    auto folder = Servers().CreateFolder(ctx_, "s1", "", name);
    if (folder) {
      EXPECT_TRUE(Servers().RenameFolder(ctx_, "s1", folder->folders.back(), name + "y"));
    }
  }
  EXPECT_EQ(outside(), before);
  auto listed = Servers().List(ctx_);
  ASSERT_TRUE(listed);
  // The servers made from these names can all still be read, so none of the names broke a
  // manifest.
  EXPECT_TRUE((*runtime_->Session())->Mocks().MockServerProblems().empty());
  // A target folder given as a path is refused outright, unlike the names above, which may be
  // adapted.
  auto moved = Servers().MoveEndpoint(ctx_, "s1", "d", "../..");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), "path is outside the mock server");
}

}  // namespace
}  // namespace dravo::app
