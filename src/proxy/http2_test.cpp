// HTTP/2 on intercepted tunnels with real peers: curl and nghttp as clients, the test origin
// (HTTP/1.1 only) and nghttpd (HTTP/2 only) as servers.

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>

#include "proxy/test_support.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HTTP2Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys_ = new Keys(); }
  static void TearDownTestSuite() { delete keys_; }
  void SetUp() override {
    if (!HaveProgram("curl")) GTEST_SKIP() << "curl is not installed";
  }
  static Keys* keys_;
};
Keys* HTTP2Test::keys_ = nullptr;

// nghttpd serving files of a folder over TLS with the origin's certificate; HTTP/2 only.
class H2Origin {
 public:
  H2Origin(const Keys& keys, std::vector<std::string> extra = {}) {
    folder_ = keys.folder() / ("htdocs-" + std::to_string(++count_));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "page.txt") << "h2 page";
    // A free port, taken and let go: nghttpd cannot report one it chose itself.
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = probe.local_endpoint().port();
    probe.close();
    std::vector<std::string> argv = {"nghttpd", "--address=127.0.0.1",
                                     "--htdocs=" + folder_.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {std::to_string(port_), keys.origin_key_file(), keys.origin_file()});
    process_ = std::make_unique<Process>(argv);
    // Ready once it accepts connections.
    for (int i = 0; i < 100; ++i) {
      tcp::socket socket(io);
      error_code ec;
      socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
      if (!ec) return;
      std::this_thread::sleep_for(20ms);
    }
  }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(folder_ / name) << content;
  }
  std::string URL(std::string_view path) const {
    return "https://origin.test:" + std::to_string(port_) + std::string(path);
  }

 private:
  static inline int count_ = 0;
  fs::path folder_;
  unsigned short port_ = 0;
  std::unique_ptr<Process> process_;
};

TEST_F(HTTP2Test, StreamsToAnHTTP1OriginAreRecordedAsHTTP2Requests) {
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  origin.Handle("/upload", [](Origin::Exchange& ex) -> Task<void> {
    std::string body = co_await ex.ReadBody();
    std::string reply = Origin::Reply(200, "got " + std::to_string(body.size()));
    co_await ex.Write(std::move(reply));
  });
  Proxy proxy(keys_->ProxyOptions());
  std::string base = "https://origin.test:" + std::to_string(origin.port());
  // Two streams at once on one tunnel, then an upload.
  Ran ran = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "-Z", "-w", "%{http_version}\n",
                        "-o", "/dev/null", "-o", "/dev/null", base + "/a", base + "/b"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "2\n2\n");
  Ran upload = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "--data-binary",
                           std::string(100000, 'x'), base + "/upload"});
  ASSERT_EQ(upload.status, 0) << upload.err;
  EXPECT_EQ(upload.out, "got 100000");
  // A declared empty body goes upstream as no body at all.
  Ran empty = proxy.Curl(
      {"--cacert", keys_->root_file(), "--http2", "--data-binary", "", base + "/upload"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "got 0");

  ASSERT_TRUE(proxy.WaitForExchange(4));
  auto exchanges = proxy.exchanges();
  EXPECT_NE(exchanges[0].id, exchanges[1].id);
  EXPECT_EQ(exchanges[0].client.address, exchanges[1].client.address);
  for (const auto& exchange : exchanges) {
    EXPECT_EQ(exchange.scheme, traffic::kSchemeHTTPS);
    EXPECT_EQ(exchange.state, traffic::kStateCompleted);
    EXPECT_EQ(exchange.request.proto, "HTTP/2.0");
    EXPECT_EQ(exchange.Host(), "origin.test:" + std::to_string(origin.port()));
    ASSERT_TRUE(exchange.response);
    EXPECT_EQ(exchange.response->proto, "HTTP/1.1");
    EXPECT_EQ(exchange.response->status_code, 200);
  }
  EXPECT_EQ(exchanges[2].request.method, "POST");
  EXPECT_EQ(exchanges[2].request.body.size, 100000);
  EXPECT_EQ(exchanges[2].response->body.inline_bytes, "got 100000");
  EXPECT_EQ(exchanges[3].request.body.size, 0);
  auto received = origin.received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_FALSE(received[3].header.contains("Transfer-Encoding"));
}

TEST_F(HTTP2Test, AnAnswerToHeadKeepsTheLengthOfTheBodyItLeavesOut) {
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  origin.Handle("/fixed", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
  });
  Proxy proxy(keys_->ProxyOptions());
  std::string url = "https://origin.test:" + std::to_string(origin.port()) + "/fixed";
  Ran ran = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "-I", url});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("\nHTTP/2 200"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("content-length: 10\r\n"), std::string::npos) << ran.out;
}

// Streams that waited only after their answers would let a client keep a full recorder growing
// without end: a stream waits for room before it is forwarded.
TEST_F(HTTP2Test, StreamsWaitForTheRecordersRoomBeforeTheyAreForwarded) {
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  origin.Handle("/page", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "page"));
  });
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::function<void()>> waiting;
  Options options = keys_->ProxyOptions();
  options.room = [&](std::function<void()> ready) {
    std::lock_guard lock(mu);
    waiting.push_back(std::move(ready));
    changed.notify_all();
    return false;
  };
  Proxy proxy(options);
  std::string base = "https://origin.test:" + std::to_string(origin.port());
  std::optional<Ran> ran;
  std::thread client([&] {
    ran = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "-Z", "-w", "%{http_code} ", "-o",
                      "/dev/null", base + "/page?1", "-o", "/dev/null", base + "/page?2"});
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return waiting.size() == 2; }));
  }
  EXPECT_EQ(origin.received().size(), 0u);
  EXPECT_TRUE(proxy.exchanges().empty());
  {
    std::lock_guard lock(mu);
    // From another thread, as the recorder's writer calls them.
    std::thread([&] {
      for (auto& ready : waiting) ready();
    }).join();
  }
  client.join();
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 0) << ran->err;
  EXPECT_EQ(ran->out, "200 200 ");
  EXPECT_TRUE(proxy.WaitForExchange(2));
  EXPECT_EQ(origin.received().size(), 2u);
}

TEST_F(HTTP2Test, ClientOfferingOnlyHTTP1IsServedAsHTTP1) {
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  Proxy proxy(keys_->ProxyOptions());
  Ran ran = proxy.Curl({"--cacert", keys_->root_file(), "--http1.1", "-w", "|%{http_version}",
                        "https://origin.test:" + std::to_string(origin.port()) + "/one"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "secure hello|1.1");
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->request.proto, "HTTP/1.1");
}

TEST_F(HTTP2Test, BodyBrokenOffUpstreamResetsTheStream) {
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  origin.Handle("/cut", [](Origin::Exchange& ex) -> Task<void> {
    // The body ends after 10 of the 100 bytes announced.
    co_await ex.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    ex.Close();
  });
  Proxy proxy(keys_->ProxyOptions());
  Ran ran = proxy.Curl({"--cacert", keys_->root_file(), "--http2",
                        "https://origin.test:" + std::to_string(origin.port()) + "/cut"});
  EXPECT_NE(ran.status, 0);
  EXPECT_NE(ran.err.find("INTERNAL_ERROR"), std::string::npos) << ran.err;
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->state, traffic::kStateFailed);
  ASSERT_TRUE(exchange->failure);
  EXPECT_EQ(exchange->failure->stage, traffic::kStageBody);
}

class HTTP2UpstreamTest : public HTTP2Test {
 protected:
  void SetUp() override {
    HTTP2Test::SetUp();
    if (!HaveProgram("nghttpd")) GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
  }
};

TEST_F(HTTP2UpstreamTest, ServersOfferingHTTP2AreReachedOverIt) {
  H2Origin origin(*keys_, {"--echo-upload", "--trailer=x-sum: 42"});
  Proxy proxy(keys_->ProxyOptions());
  // An HTTP/2 client and an HTTP/1.1 client, both through one kept upstream connection; then
  // an upload that the server echoes.
  Ran h2 = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "-w", "|%{http_version}",
                       origin.URL("/page.txt")});
  ASSERT_EQ(h2.status, 0) << h2.err;
  EXPECT_EQ(h2.out, "h2 page|2");
  Ran h1 = proxy.Curl({"--cacert", keys_->root_file(), "--http1.1", "-w", "|%{http_version}",
                       origin.URL("/page.txt")});
  ASSERT_EQ(h1.status, 0) << h1.err;
  EXPECT_EQ(h1.out, "h2 page|1.1");
  fs::path upload = keys_->folder() / "upload.bin";
  std::ofstream(upload) << std::string(200000, 'e');
  Ran echo = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "--data-binary",
                         "@" + upload.string(), "-w", "|%{http_code}", origin.URL("/echo")});
  ASSERT_EQ(echo.status, 0) << echo.err;
  EXPECT_TRUE(echo.out == std::string(200000, 'e') + "|200") << echo.out.substr(0, 200);

  ASSERT_TRUE(proxy.WaitForExchange(3));
  auto exchanges = proxy.exchanges();
  for (const auto& exchange : exchanges) {
    EXPECT_EQ(exchange.state, traffic::kStateCompleted);
    ASSERT_TRUE(exchange.response);
    EXPECT_EQ(exchange.response->proto, "HTTP/2.0");
    EXPECT_EQ(exchange.response->status_code, 200);
    EXPECT_FALSE(exchange.server.address.empty());
  }
  EXPECT_EQ(exchanges[0].request.proto, "HTTP/2.0");
  EXPECT_EQ(exchanges[1].request.proto, "HTTP/1.1");
  EXPECT_EQ(exchanges[0].response->body.inline_bytes, "h2 page");
  EXPECT_EQ(exchanges[0].response->trailers.Get("X-Sum"), "42");
  EXPECT_EQ(exchanges[2].request.body.size, 200000);
  EXPECT_EQ(exchanges[2].response->body.size, 200000);
}

// The proxy goes away, its event loop busy, while upstream HTTP/2 streams are still open: the
// connection and its streams must go with it (the leak checker sees what stays).
TEST_F(HTTP2UpstreamTest, ProxyDestroyedWithStreamsOpenLeavesNothingBehind) {
  H2Origin origin(*keys_);
  origin.Put("big.bin", std::string(8 << 20, 'b'));
  Tuning tuning;
  tuning.threads = 1;
  tuning.shutdown = 50ms;
  auto proxy = std::make_unique<Proxy>(keys_->ProxyOptions(), tuning);
  // An HTTP/1.1 and an HTTP/2 client, each reading slowly so that its stream stays open.
  std::vector<std::unique_ptr<Process>> clients;
  for (std::string version : {"--http1.1", "--http2"}) {
    clients.push_back(std::make_unique<Process>(
        std::vector<std::string>{"curl", "-sS", "-x", proxy->url(), "--cacert", keys_->root_file(),
                                 version, "--limit-rate", "64k", "--suppress-connect-headers", "-D",
                                 "-", "-o", "/dev/null", origin.URL("/big.bin")}));
    ASSERT_TRUE(clients.back()->WaitFor(" 200", 10s)) << clients.back()->out();
  }
  // A busy event loop: the closing of the client connections waits behind this.
  asio::post(proxy->server().io(), [] { std::this_thread::sleep_for(300ms); });
  proxy.reset();
  clients.clear();
}

TEST_F(HTTP2UpstreamTest, ManyConcurrentStreamsEachGetTheirExchange) {
  if (!HaveProgram("nghttp")) GTEST_SKIP() << "nghttp (nghttp2-client) is not installed";
  H2Origin origin(*keys_);
  Proxy proxy(keys_->ProxyOptions());
  // nghttp speaks no proxy protocol: curl opens the streams in parallel instead, 20 at once.
  std::vector<std::string> args = {"--cacert", keys_->root_file(), "--http2",
                                   "-Z",       "--parallel-max",   "20",
                                   "-w",       "%{http_code}\n"};
  for (int i = 0; i < 20; ++i) {
    args.push_back("-o");
    args.push_back("/dev/null");
    args.push_back(origin.URL("/page.txt?n=" + std::to_string(i)));
  }
  Ran ran = proxy.Curl(args);
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_TRUE(proxy.WaitForExchange(20));
  std::set<std::string> ids, paths;
  for (const auto& exchange : proxy.exchanges()) {
    ids.insert(exchange.id.String());
    paths.insert(exchange.Path());
    EXPECT_EQ(exchange.state, traffic::kStateCompleted);
  }
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(paths.size(), 20u);
}

}  // namespace
}  // namespace dravo::proxy
