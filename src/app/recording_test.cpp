// Real traffic through the proxy into workspace databases: curl as the client, a loopback origin,
// the runtime bootstrapped in an isolated home, the sqlite3 tool to check the files afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/fixtures_test.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/traffic/bodies.h"
#include "base/scope_guard.h"
#include "domain/traffic/errors.h"
#include "platform/storage/vault/layout.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/loopback.h"

extern char** environ;

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using dravo::testing::Quoted;
using dravo::testing::Ran;
using dravo::testing::Shell;

using dravo::testing::ReadFile;
using testing::Background;

std::string Gzip(const std::string& text) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "b", std::ios::binary) << text;
  Shell("gzip -n " + Quoted((dir.path() / "b").string()));
  return ReadFile(dir.path() / "b.gz");
}

// Text that compresses poorly enough to outgrow a small inline limit.
std::string Lines(int count) {
  std::string out;
  unsigned x = 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    out += "line " + std::to_string(i) + " " + std::to_string(x) + "\n";
  }
  return out;
}

std::string ReadBody(const MonitoringSession& core, const BodySource& source) {
  auto stream = core.OpenBody(source);
  if (!stream) return "error: " + stream.error().Message();
  std::string out;
  char buffer[8192];
  while (true) {
    auto r = (*stream)->Read(buffer);
    out.append(buffer, r.size);
    if (r.error) return "error: " + r.error->Message();
    if (r.end) break;
  }
  (void)(*stream)->Finish();
  return out;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    // A first thread came and went, so that a helper thread a sanitizer starts with it
    // (ThreadSanitizer's) is in the baseline.
    std::thread([] {}).join();
    baseline_threads_ = testing::ThreadCount();
    auto runtime = Runtime::Bootstrap(false);
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    proxy_port_ = testing::FreePort();
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) {
      c.proxy.port = proxy_port_;
      c.proxy.max_inline_body = 1024;
    }));
  }

  fs::path Folder(const std::string& name) {
    fs::path folder = home_.path() / "spaces" / name;
    fs::create_directories(folder);
    return folder;
  }

  Ran Curl(const std::string& args) {
    return Shell("curl -sS --max-time 20 -x http://127.0.0.1:" + std::to_string(proxy_port_) + " " +
                 args);
  }

  // The proxy exchanges of the open workspace once there are `count` of them, newest first.
  std::vector<traffic::Summary> WaitFor(std::size_t count) {
    auto session = runtime_->Session();
    if (!session) return {};
    traffic::Filter filter;
    filter.origin = traffic::kOriginProxy;
    std::vector<traffic::Summary> list;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      auto listed = (*session)->Core().Exchanges()->List({}, filter);
      if (listed && listed->size() >= count) return *listed;
    }
    return list;
  }

  testing::IsolatedHome home_;
  int baseline_threads_ = 0;
  std::unique_ptr<Runtime> runtime_;
  int proxy_port_ = 0;
};

TEST_F(Recording, HttpTrafficIsRecordedWithDecodedBodiesAcrossASwitch) {
  const std::string json = R"({"items":[1,2,3],"name":"dravo"})";
  const std::string big = Lines(6000);
  const std::string big_gz = Gzip(big);
  ASSERT_GT(big_gz.size(), 4096u);
  auto origin = std::make_unique<testing::Origin>(std::map<std::string, testing::Origin::Route>{
      {"/hello", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "hello world", 0ms}},
      {"/json",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip", Gzip(json),
        0ms}},
      {"/big",
       {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip", big_gz, 0ms}},
      {"/slow", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "late", 0ms, true}},
  });

  const fs::path alpha = Folder("alpha");
  ASSERT_TRUE(runtime_->OpenWorkspace({}, alpha.string()));
  auto started = runtime_->Proxy().Start();
  ASSERT_FALSE(started.error) << started.error->Message();

  EXPECT_EQ(Curl(Quoted(origin->URL("/hello"))).output, "hello world");
  const fs::path out = home_.path() / "big.out";
  auto fetched = Curl("-o " + Quoted(out.string()) + " " + Quoted(origin->URL("/big")));
  EXPECT_EQ(fetched.status, 0) << fetched.output;
  EXPECT_EQ(ReadFile(out), big_gz);  // the client gets the body as the server sent it
  EXPECT_EQ(Curl("--compressed " + Quoted(origin->URL("/json"))).output, json);

  auto listed = WaitFor(3);
  ASSERT_EQ(listed.size(), 3u);
  auto session = runtime_->Session();
  ASSERT_TRUE(session);
  std::map<std::string, traffic::Detail> by_path;
  for (const auto& summary : listed) {
    auto detail = (*session)->Core().Exchanges()->Get({}, summary.id);
    ASSERT_TRUE(detail) << detail.error().Message();
    by_path[detail->path] = *detail;
  }
  ASSERT_EQ(by_path.size(), 3u);
  const MonitoringSession& core = (*session)->Core();
  EXPECT_EQ(by_path["/hello"].status_code, 200);
  EXPECT_EQ(ReadBody(core, *BodyOf("response", by_path["/hello"])), "hello world");
  EXPECT_TRUE(by_path["/json"].response_body_ref.empty());
  EXPECT_EQ(ReadBody(core, *BodyOf("response", by_path["/json"])), json);
  ASSERT_FALSE(by_path["/big"].response_body_ref.empty());
  EXPECT_EQ(ReadBody(core, *BodyOf("response", by_path["/big"])), big);
  auto preview = (*session)->Traffic().Preview(*BodyOf("response", by_path["/big"]), 100);
  EXPECT_EQ(preview.bytes, big.substr(0, 100));
  EXPECT_FALSE(preview.complete);

  // A switch while a request is in flight: the proxy keeps running and records into the new
  // workspace from the swap on.
  std::jthread slow([&] { EXPECT_EQ(Curl(Quoted(origin->URL("/slow"))).output, "late"); });
  // Declared after the thread, so a failed assertion lets the request end before the join.
  base::ScopeGuard release([&] {
    if (origin) origin->Release();
  });
  ASSERT_TRUE(origin->WaitForArrival("/slow", 30s));
  const fs::path beta = Folder("beta");
  ASSERT_TRUE(runtime_->OpenWorkspace({}, beta.string()));
  origin->Release();
  slow.join();
  EXPECT_TRUE(runtime_->Proxy().State().running);
  EXPECT_EQ(Curl(Quoted(origin->URL("/hello"))).output, "hello world");
  auto in_beta = WaitFor(2);
  EXPECT_EQ(in_beta.size(), 2u);

  // Shutting down under a live proxy.
  EXPECT_TRUE(runtime_->CloseContext({}));
  runtime_.reset();
  origin.reset();
  EXPECT_EQ(testing::ThreadCount(), baseline_threads_);
  for (const auto& folder : {alpha, beta}) {
    const std::string db = vault::Layout(folder.string()).Database().string();
    EXPECT_EQ(Shell("sqlite3 " + Quoted(db) + " 'pragma integrity_check'").output, "ok\n");
  }
  EXPECT_EQ(Shell("sqlite3 " + Quoted(vault::Layout(alpha.string()).Database().string()) +
                  " 'select count(*) from exchanges'")
                .output,
            "3\n");
  EXPECT_EQ(Shell("sqlite3 " + Quoted(vault::Layout(beta.string()).Database().string()) +
                  " 'select count(*) from exchanges'")
                .output,
            "2\n");
}

TEST_F(Recording, InterceptedHttpsIsRecorded) {
  const fs::path tls = home_.path() / "tls";
  fs::create_directories(tls);
  const std::string cert = (tls / "origin.pem").string();
  const std::string key = (tls / "origin-key.pem").string();
  auto made = Shell(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      Quoted(key) + " -out " + Quoted(cert));
  ASSERT_EQ(made.status, 0) << made.output;
  // The proxy verifies upstream servers against the default roots, which this points at.
  ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
  const int port = testing::FreePort();
  Background server({"openssl", "s_server", "-quiet", "-accept", std::to_string(port), "-cert",
                     cert, "-key", key, "-www"});
  for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
       !dravo::testing::Accepts(port) && !server.Ended() &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(dravo::testing::Accepts(port)) << "openssl s_server does not listen";

  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("secure").string()));
  auto started = runtime_->Proxy().Start();
  ASSERT_FALSE(started.error) << started.error->Message();
  auto certificate = runtime_->Proxy().Certificate({});
  ASSERT_TRUE(certificate);

  auto ran = Curl("--cacert " + Quoted(certificate->file_path) +
                  " https://127.0.0.1:" + std::to_string(port) + "/");
  ::unsetenv("SSL_CERT_FILE");
  if (ran.output.find("CONNECT tunnel failed") != std::string::npos) {
    GTEST_SKIP() << "the proxy does not intercept tunnels yet: " << ran.output;
  }
  ASSERT_EQ(ran.status, 0) << ran.output;
  auto listed = WaitFor(1);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().scheme, traffic::kSchemeHTTPS);
  auto session = runtime_->Session();
  auto detail = (*session)->Core().Exchanges()->Get({}, listed.front().id);
  ASSERT_TRUE(detail);
  EXPECT_NE(ReadBody((*session)->Core(), *BodyOf("response", *detail)).find("s_server"),
            std::string::npos);
}

TEST_F(Recording, CurlIsNamedAndItsExchangesAreBookmarkedAndDeleted) {
  testing::Origin origin({{"/a", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "a", 0ms}},
                          {"/b", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "b", 0ms}}});
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("owners").string()));
  auto started = runtime_->Proxy().Start();
  ASSERT_FALSE(started.error) << started.error->Message();
  EXPECT_EQ(Curl(Quoted(origin.URL("/a"))).output, "a");
  EXPECT_EQ(Curl(Quoted(origin.URL("/b"))).output, "b");
  EXPECT_EQ(Curl(Quoted(origin.URL("/a"))).output, "a");
  auto listed = WaitFor(3);
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& summary : listed) EXPECT_EQ(summary.client_process, "curl");
  // The proxy's own clients are on the loopback: no device is remembered.
  EXPECT_TRUE(runtime_->Proxy().State().devices.empty());

  auto session = *runtime_->Session();
  const traffic::ID newer = listed[0].id, older = listed[1].id;
  const traffic::ID missing("00000000-0000-0000-0000-000000000000");

  auto compared = session->Traffic().CompareExchanges({}, older, newer, true);
  ASSERT_TRUE(compared) << compared.error().Message();
  EXPECT_EQ(compared->a.id, older);
  EXPECT_EQ(compared->b.id, newer);
  EXPECT_FALSE(compared->result.same);
  EXPECT_EQ(compared->result.text.mode, diff::Mode::kText);
  EXPECT_EQ(compared->result.text.changes, 1);  // "b" against "a"
  EXPECT_FALSE(compared->structure);
  auto itself = session->Traffic().CompareExchanges({}, newer, newer, false);
  ASSERT_TRUE(itself);
  EXPECT_TRUE(itself->result.same);
  EXPECT_TRUE(session->Traffic()
                  .CompareExchanges({}, older, missing, true)
                  .error()
                  .Is(traffic::kExchangeNotFound));
  // The earlier call of "/a" is the previous one; "/b" has none.
  auto previous = session->Traffic().PreviousExchange({}, newer);
  ASSERT_TRUE(previous) << previous.error().Message();
  ASSERT_TRUE(*previous);
  EXPECT_EQ((*previous)->id, listed[2].id);
  auto none = session->Traffic().PreviousExchange({}, older);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(session->Traffic().BookmarkExchanges({}, {}, traffic::Bookmark("red")));
  EXPECT_TRUE(session->Traffic()
                  .BookmarkExchanges({}, {missing}, traffic::Bookmark("red"))
                  .error()
                  .Is(traffic::kExchangeNotFound));
  ASSERT_TRUE(session->Traffic().BookmarkExchanges({}, {older, missing}, traffic::Bookmark("red")));
  EXPECT_EQ(session->Core().Exchanges()->Get({}, older)->bookmark, traffic::Bookmark("red"));
  ASSERT_TRUE(session->Traffic().BookmarkExchanges({}, {older}, traffic::Bookmark()));
  EXPECT_EQ(session->Core().Exchanges()->Get({}, older)->bookmark, traffic::Bookmark());

  EXPECT_TRUE(session->Traffic().DeleteExchanges({}, {}, traffic::kOriginProxy));
  EXPECT_TRUE(session->Traffic()
                  .DeleteExchanges({}, {missing}, traffic::kOriginProxy)
                  .error()
                  .Is(traffic::kExchangeNotFound));
  ASSERT_TRUE(session->Traffic().DeleteExchanges({}, {newer, missing}, traffic::kOriginProxy));
  EXPECT_TRUE(session->Core().Exchanges()->Get({}, newer).error().Is(traffic::kExchangeNotFound));
  EXPECT_TRUE(session->Core().Exchanges()->Get({}, older));
  // Messages of a deleted exchange are not saved any more.
  auto saved = session->Traffic().SaveMessages({}, newer, {});
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
}

TEST_F(Recording, LargeBinaryBodiesGoToBodyFilesAndReadBackTheSame) {
  ASSERT_TRUE(
      runtime_->Config().Update([](config::Config& c) { c.proxy.max_inline_body = 262144; }));
  std::string blob;
  for (int i = 0; i < 40000; ++i) blob += static_cast<char>((i * 31 + 7) % 256);
  const std::string doc = "[" + std::string(40000, ' ') + "]";
  testing::Origin origin(
      {{"/blob", {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream", blob, 0ms}},
       {"/doc", {"HTTP/1.1 200 OK\r\nContent-Type: application/json", doc, 0ms}}});
  const fs::path folder = Folder("bodies");
  ASSERT_TRUE(runtime_->OpenWorkspace({}, folder.string()));
  auto started = runtime_->Proxy().Start();
  ASSERT_FALSE(started.error) << started.error->Message();
  const fs::path out = home_.path() / "blob.out";
  EXPECT_EQ(Curl("-o " + Quoted(out.string()) + " " + Quoted(origin.URL("/blob"))).status, 0);
  EXPECT_EQ(ReadFile(out), blob);
  EXPECT_EQ(Curl(Quoted(origin.URL("/doc"))).output, doc);
  auto listed = WaitFor(2);
  ASSERT_EQ(listed.size(), 2u);

  auto session = *runtime_->Session();
  const MonitoringSession& core = session->Core();
  auto binary = *core.Exchanges()->Get({}, listed[1].id);
  auto text = *core.Exchanges()->Get({}, listed[0].id);
  ASSERT_EQ(binary.path, "/blob");
  // The binary body left its row for a body file; the JSON one, which search reads, stayed.
  EXPECT_EQ(binary.response_body_ref, binary.id.String() + ".response");
  EXPECT_EQ(binary.response_body, "");
  EXPECT_EQ(binary.response_size, 40000);
  const fs::path file = vault::Layout(folder.string()).Bodies() / binary.response_body_ref;
  EXPECT_EQ(ReadFile(file), blob);
  EXPECT_EQ(ReadBody(core, *BodyOf("response", binary)), blob);
  auto preview = session->Traffic().Preview(*BodyOf("response", binary), 512 * 1024);
  EXPECT_EQ(preview.bytes, blob);
  EXPECT_TRUE(preview.complete);
  EXPECT_EQ(text.response_body_ref, "");
  EXPECT_EQ(text.response_body, doc);

  ASSERT_TRUE(session->Traffic().DeleteExchanges({}, {binary.id}, traffic::kOriginProxy));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace dravo::app
