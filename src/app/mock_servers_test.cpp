// The mock servers driven through the runtime as the services drive them, checked with real
// clients: ss, curl, openssl and a Python server holding a port.

#include "app/mock_servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/fixtures_test.h"
#include "app/hooks/session_mocks.h"
#include "app/hooks/updates.h"
#include "app/mock_fixtures_test.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/session_mocks.h"
#include "app/subsystems.h"
#include "base/json.h"
#include "config/settings.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port no one listens on now.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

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

void Write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Endpoint(const std::string& id, const std::string& path, const std::string& response) {
  return R"({"id":")" + id + R"(","name":")" + id +
         R"(","enabled":true,"match":{"method":"GET","path":")" + path + R"("},"response":)" +
         response + "}";
}

class MockServersTest : public ::testing::Test {
 protected:
  MockServersTest() : proxy_port_(FreePort()) {}
  void TearDown() override { runtime_.reset(); }

  void Boot() {
    runtime_.reset();
    auto runtime = testing::BootWithMocks();
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    ASSERT_TRUE(
        runtime_->Config().Update([this](config::Config& c) { c.proxy.port = proxy_port_; }));
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Space().string()));
  }

  fs::path Space() const { return home_.path() / "spaces" / "Shop"; }
  fs::path Logs() const { return home_.path() / ".local/state/Varnholt/Dravo/Logs"; }
  fs::path Authority() const {
    for (const auto& entry : fs::recursive_directory_iterator(home_.path() / ".local/share")) {
      if (entry.path().filename().string().find("ca") != std::string::npos &&
          entry.path().extension() == ".pem") {
        return entry.path();
      }
    }
    return {};
  }

  void Server(const std::string& id, const std::string& name, int port) {
    Write(Space() / "mock-servers" / name / "server.json",
          R"({"id":")" + id + R"(","name":")" + name + R"(","description":"","port":)" +
              std::to_string(port) + "}");
  }

  // An endpoint of the server "Shop" answering 200 with a body file and no headers.
  void BodyEndpoint(const std::string& id, const std::string& body_file, std::string_view body) {
    fs::path folder = Space() / "mock-servers/Shop";
    Write(folder / (id + ".endpoint.json"),
          Endpoint(id, "/" + id,
                   R"({"status":200,"headers":[],"delayMs":0,"bodyFile":")" + body_file + R"("})"));
    Write(folder / body_file, body);
  }

  MockServers& Servers() { return runtime_->MockServers(); }
  std::string Url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  testing::IsolatedHome home_;
  int proxy_port_;
  std::unique_ptr<Runtime> runtime_;
  base::Context ctx_ = base::Context::Background();
};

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
  EXPECT_NE(Shell("ss -ltn").find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos);
  EXPECT_GE(testing::CountLogged(Logs(), "mock server started"), 1);

  std::string missing = Shell("curl -si " + Url(port, "/nothing"));
  EXPECT_NE(missing.find("HTTP/1.1 404"), std::string::npos) << missing;
  EXPECT_NE(missing.find("endpoint_not_found"), std::string::npos) << missing;
  std::string logo = Shell("curl -si " + Url(port, "/logo"));
  EXPECT_NE(logo.find("Content-Type: image/png"), std::string::npos) << logo;

  std::string plain = Shell("curl -s " + Url(port, "/hello"));
  EXPECT_EQ(plain, R"({"hello":"world"})");
  fs::path ca = Authority();
  ASSERT_FALSE(ca.empty());
  std::string secure = Shell("curl -s --cacert " + ca.string() +
                             " https://localhost:" + std::to_string(port) + "/hello");
  EXPECT_EQ(secure, plain);
  std::string san =
      Shell("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
            " -servername localhost </dev/null 2>/dev/null | openssl x509 -noout -ext "
            "subjectAltName");
  EXPECT_NE(san.find("DNS:localhost"), std::string::npos) << san;

  // A second start changes nothing in the engine and still succeeds.
  auto again = Servers().Start(ctx_, "s1");
  EXPECT_FALSE(again.error);
  EXPECT_EQ(again.state.started_at, started.state.started_at);

  auto local = (*runtime_->Session())->Mocks().LocalMockServers();
  EXPECT_TRUE(local["s1"].running);
  auto stopped = Servers().Stop(ctx_, "s1");
  ASSERT_FALSE(stopped.error);
  EXPECT_FALSE(stopped.state.running);
  EXPECT_TRUE((*runtime_->Session())->Mocks().LocalMockServers().empty());
  EXPECT_NE(Shell("curl -s -o /dev/null -w '%{http_code}' " + Url(port, "/hello")), "200");
}

TEST_F(MockServersTest, RunningServersAreWorkARestartWouldStop) {
  const int first = FreePort();
  const int second = FreePort();
  Server("s1", "Shop", first);
  Server("s2", "Billing", second);
  Boot();
  const auto activity = UpdateDepsOf(*runtime_).activity;
  EXPECT_EQ(activity(), std::vector<std::string>{});

  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);
  ASSERT_FALSE(Servers().Start(ctx_, "s2").error);
  auto proxy = runtime_->Proxy().Start();
  ASSERT_FALSE(proxy.error) << proxy.error->Message();
  EXPECT_EQ(activity(), (std::vector<std::string>{"the proxy is recording traffic",
                                                  "mock servers running: 2"}));

  ASSERT_FALSE(Servers().Stop(ctx_, "s1").error);
  ASSERT_FALSE(runtime_->Proxy().Stop(ctx_).error);
  EXPECT_EQ(activity(), std::vector<std::string>{"mock servers running: 1"});
  ASSERT_FALSE(Servers().Stop(ctx_, "s2").error);
  EXPECT_EQ(activity(), std::vector<std::string>{});
}

TEST_F(MockServersTest, PortsHeldElsewhereAreNamed) {
  int held = FreePort();
  int shared = FreePort();
  Server("busy", "Busy", held);
  Server("proxy", "Clash", proxy_port_);
  Server("a", "Alpha", shared);
  Server("b", "Beta", shared);
  Boot();

  std::string pid = Shell("python3 -m http.server " + std::to_string(held) +
                          " --bind 127.0.0.1 >/dev/null 2>&1 & echo $!");
  for (int i = 0;
       i < 100 && Shell("ss -ltn").find(":" + std::to_string(held) + " ") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  auto refused = Servers().Start(ctx_, "busy");
  ASSERT_TRUE(refused.error);
  std::string text = "port " + std::to_string(held) + " is in use by another program";
  EXPECT_EQ(refused.error->Message(), text);
  EXPECT_EQ(refused.state.failure, text);
  EXPECT_FALSE(refused.state.running);
  Shell("kill " + pid);
  for (int i = 0;
       i < 100 && Shell("ss -ltn").find(":" + std::to_string(held) + " ") != std::string::npos;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  auto freed = Servers().Start(ctx_, "busy");
  EXPECT_FALSE(freed.error);
  EXPECT_TRUE(freed.state.failure.empty());

  auto clash = Servers().Start(ctx_, "proxy");
  ASSERT_TRUE(clash.error);
  EXPECT_EQ(clash.state.failure,
            "port " + std::to_string(proxy_port_) + " is already in use: the Dravo proxy");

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
  EXPECT_EQ(*unknown,
            R"({"id":"unknown","running":false,"address":"","port":0,)"
            R"("startedAt":"0001-01-01T00:00:00Z","network":false,"failure":"",)"
            R"("chaosProfileId":"","chaosProfileName":"","chaosEnabled":false,"chaosRun":null})");
}

TEST_F(MockServersTest, NetworkAccessAndRestoreFollowTrust) {
  int port = FreePort();
  Server("s1", "Shop", port);
  // Remembered as running, but its port is the proxy's: restoring it fails, the others start.
  Server("s0", "Aardvark", proxy_port_);
  Boot();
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
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);
  EXPECT_NE(Shell("ss -ltn").find("0.0.0.0:" + std::to_string(port) + " "), std::string::npos);

  // Not trusted: the next run starts nothing by itself.
  Boot();
  EXPECT_FALSE(Servers().State("s1").running);
  ASSERT_TRUE(runtime_->TrustWorkspace(ctx_));
  EXPECT_TRUE(Servers().State("s1").running);
  Boot();
  auto restored = Servers().State("s1");
  EXPECT_TRUE(restored.running);
  EXPECT_EQ(restored.address, "0.0.0.0:" + std::to_string(port));
  EXPECT_TRUE(restored.network);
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
  fs::remove_all(Space() / "mock-servers" / "Shop");
  ASSERT_TRUE((*runtime_->Session())->Mocks().ReloadMockServers(ctx_));
  std::string gone = Shell("curl -si " + Url(port, "/x"));
  EXPECT_NE(gone.find("HTTP/1.1 503"), std::string::npos) << gone;
}

// The proxy answers from the workspace's mocks and the active case; the upstream sees none of it.
TEST_F(MockServersTest, ProxyAnswersFromMocksAndTheActiveCase) {
  fs::create_directories(Space());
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
  Write(Space() / "cases/Empty/m1.override.json",
        R"({"mockId":"m1","enabled":true,"status":200,"headers":[],"bodyFile":"m1.body.json"})");
  Write(Space() / "cases/Empty/m1.body.json", "from the case");
  // The upstream starts first: a child process started later would hold the proxy's listener.
  int upstream = FreePort();
  fs::path counted = home_.path() / "upstream.log";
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
  fs::remove_all(Space() / "cases/Empty");
  ASSERT_TRUE((*runtime_->Session())->Mocks().ReloadCases(ctx_));
  EXPECT_EQ(Shell(via + Url(upstream, "/users")), "root");
  EXPECT_EQ(Shell(via + Url(upstream, "/other")), "upstream");
  Shell("kill " + pid);
}

// Every served request goes into the journal with its server; batches reach the listeners.
TEST_F(MockServersTest, ServedRequestsAreJournalled) {
  int port = FreePort();
  Server("s1", "Shop", port);
  BodyEndpoint("hello", "hello.body.json", R"({"hello":"world"})");
  BodyEndpoint("big", "big.body.json", "[" + std::string(2 << 20, ' ') + "]");
  Boot();
  std::mutex mu;
  std::condition_variable cv;
  std::size_t announced = 0;
  Servers().Subscribe([&](const std::vector<MockHit>& batch) {
    std::lock_guard lock(mu);
    announced += batch.size();
    cv.notify_all();
  });
  ASSERT_FALSE(Servers().Start(ctx_, "s1").error);

  // A hit is recorded once its answer was written, so the client may be done a moment before.
  auto hits_until = [this](const std::string& last_query) {
    std::vector<MockHit> hits;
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
  auto big = Servers().HitResponse(hits[0].sequence);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->missing, kBodyNotKept);
  EXPECT_EQ(big->limit, 1'048'576);
  EXPECT_EQ(big->size, (2 << 20) + 2);

  // 600 requests over one connection leave the newest 500.
  Shell("curl -s -o /dev/null '" + Url(port, "/hello?n=[1-600]") + "'");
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
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return announced == 601; })) << announced;
  }

  // Cleared hits stay gone, also from the batch still to come.
  Shell("curl -s -o /dev/null '" + Url(port, "/hello?n=last") + "'");
  ASSERT_EQ(hits_until("n=last").back().query, "n=last");
  std::size_t before = 0;
  {
    std::lock_guard lock(mu);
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

}  // namespace
}  // namespace dravo::app
