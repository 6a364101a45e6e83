// HTTP/2 on intercepted tunnels with real peers: curl and nghttp as clients, the test origin
// (HTTP/1.1 only) and nghttpd (HTTP/2 only) as servers.

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>

#include "proxy/http2_session.h"
#include "proxy/test_support.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Http2Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys_ = new Keys(); }
  static void TearDownTestSuite() { delete keys_; }
  void SetUp() override {
    if (!HaveProgram("curl")) GTEST_SKIP() << "curl is not installed";
  }
  static Keys* keys_;
};
Keys* Http2Test::keys_ = nullptr;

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
  std::string Url(std::string_view path) const {
    return "https://origin.test:" + std::to_string(port_) + std::string(path);
  }

 private:
  static inline int count_ = 0;
  fs::path folder_;
  unsigned short port_ = 0;
  std::unique_ptr<Process> process_;
};

TEST(Http2TargetTest, HostFromAuthorityThenHostFieldThenTunnel) {
  struct Case {
    std::string authority;
    std::string host_field;
    std::string path;
    std::string want_host;  // empty: an error
  } cases[] = {
      {"api.test:8443", "other.test", "/a?b=1", "api.test:8443"},
      {"", "other.test:444", "/a", "other.test:444"},
      {"", "", "/a", "tunnel.test:443"},
      {"api.test", "", "relative", ""},
      {"api.test", "", "", ""},
  };
  for (const auto& c : cases) {
    Http2RequestHead head{
        .method = "GET", .scheme = "https", .authority = c.authority, .path = c.path, .header = {}};
    if (!c.host_field.empty()) head.header["Host"] = {c.host_field};
    auto target = Http2Target(head, "tunnel.test:443");
    if (c.want_host.empty()) {
      EXPECT_FALSE(target) << c.path;
      continue;
    }
    ASSERT_TRUE(target) << target.error().Message();
    EXPECT_EQ(target->url.scheme, "https");
    EXPECT_EQ(target->url.host, c.want_host);
    EXPECT_EQ(RequestURI(target->url), c.path);
  }
}

// A plain-TCP HTTP/2 connection served with a short header limit, and a client that writes
// frames by hand: what curl and nghttp cannot do is leave a header block unfinished.
class Http2HeaderLimitTest : public ::testing::Test {
 protected:
  static constexpr auto kLimit = 300ms;

  void SetUp() override {
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto port = acceptor.local_endpoint().port();
    asio::co_spawn(
        io_,
        [acceptor = std::move(acceptor)]() mutable -> Task<void> {
          auto socket = co_await acceptor.async_accept(asio::use_awaitable);
          Http2ServeSettings settings;
          settings.read_header = kLimit;
          StreamHandler handler = [](ResponseWriter& writer, IncomingRequest&) -> Task<void> {
            writer.WriteHeader(204);
            co_await writer.Finish();
          };
          co_await ServeHTTP2Connection(AnyStream(std::move(socket)), "127.0.0.1:1",
                                        "tunnel.test:443", false, settings, handler);
        },
        asio::detached);
    thread_ = std::jthread([this] { io_.run(); });
    client_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    Send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + Frame(4, 0, 0, ""));
    // The server's settings are acknowledged before any header block opens.
    ASSERT_TRUE(Await(4, 0));
  }
  void TearDown() override {
    error_code ignored;
    client_.close(ignored);
    thread_.join();
  }

  static std::string Frame(int type, int flags, int stream, std::string_view payload) {
    std::string f = {static_cast<char>(payload.size() >> 16),
                     static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size()),
                     static_cast<char>(type),
                     static_cast<char>(flags),
                     0,
                     0,
                     0,
                     static_cast<char>(stream)};
    return f + std::string(payload);
  }
  void Send(const std::string& bytes) { asio::write(client_, asio::buffer(bytes)); }
  // Reads frames until one of `type` on `stream` arrives; false when the connection ended first
  // or nothing came within `limit`.
  bool Await(int type, int stream, std::chrono::milliseconds limit = 5s) {
    while (true) {
      pollfd fd{client_.native_handle(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0) return false;
      std::array<unsigned char, 9> head;
      error_code ec;
      asio::read(client_, asio::buffer(head), ec);
      if (ec) return false;
      std::string payload((head[0] << 16) | (head[1] << 8) | head[2], '\0');
      asio::read(client_, asio::buffer(payload), ec);
      if (ec) return false;
      if (head[3] == 4 && !(head[4] & 1)) Send(Frame(4, 1, 0, ""));  // SETTINGS ack
      if (head[3] == type && head[8] == stream) return true;
    }
  }
  bool Closed() {
    pollfd fd{client_.native_handle(), POLLIN, 0};
    if (::poll(&fd, 1, 5000) <= 0) return false;
    char byte;
    error_code ec;
    while (!ec) client_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

  // GET https://x.test/ in HPACK, split where CONTINUATION takes over.
  static constexpr std::string_view kHeadStart = "\x82\x84\x87";
  static constexpr std::string_view kHeadRest = "\x01\x06x.test";
  static constexpr int kEndStream = 1, kEndHeaders = 4;

  asio::io_context io_;
  tcp::socket client_{io_};
  std::jthread thread_;
};

TEST_F(Http2HeaderLimitTest, UnfinishedHeaderBlockEndsTheConnection) {
  Send(Frame(1, kEndStream, 1, kHeadStart));
  EXPECT_TRUE(Await(7, 0)) << "no GOAWAY";
  EXPECT_TRUE(Closed());
}

TEST_F(Http2HeaderLimitTest, TheLimitRunsPerHeaderBlockNotPerConnection) {
  // A block finished by CONTINUATION within the limit is served; the connection outlives the
  // limit while no block is open, and serves the next request.
  Send(Frame(1, kEndStream, 1, kHeadStart));
  std::this_thread::sleep_for(kLimit / 3);
  Send(Frame(9, kEndHeaders, 1, kHeadRest));
  ASSERT_TRUE(Await(1, 1));
  std::this_thread::sleep_for(kLimit * 2);
  Send(Frame(1, kEndStream | kEndHeaders, 3, std::string(kHeadStart) + std::string(kHeadRest)));
  EXPECT_TRUE(Await(1, 3));
}

TEST_F(Http2Test, StreamsToAnHTTP1OriginAreRecordedAsHTTP2Requests) {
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

TEST_F(Http2Test, ClientOfferingOnlyHTTP1IsServedAsHTTP1) {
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

TEST_F(Http2Test, BodyBrokenOffUpstreamResetsTheStream) {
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

class Http2UpstreamTest : public Http2Test {
 protected:
  void SetUp() override {
    Http2Test::SetUp();
    if (!HaveProgram("nghttpd")) GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
  }
};

TEST_F(Http2UpstreamTest, ServersOfferingHTTP2AreReachedOverIt) {
  H2Origin origin(*keys_, {"--echo-upload", "--trailer=x-sum: 42"});
  Proxy proxy(keys_->ProxyOptions());
  // An HTTP/2 client and an HTTP/1.1 client, both through one kept upstream connection; then
  // an upload that the server echoes.
  Ran h2 = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "-w", "|%{http_version}",
                       origin.Url("/page.txt")});
  ASSERT_EQ(h2.status, 0) << h2.err;
  EXPECT_EQ(h2.out, "h2 page|2");
  Ran h1 = proxy.Curl({"--cacert", keys_->root_file(), "--http1.1", "-w", "|%{http_version}",
                       origin.Url("/page.txt")});
  ASSERT_EQ(h1.status, 0) << h1.err;
  EXPECT_EQ(h1.out, "h2 page|1.1");
  fs::path upload = keys_->folder() / "upload.bin";
  std::ofstream(upload) << std::string(200000, 'e');
  Ran echo = proxy.Curl({"--cacert", keys_->root_file(), "--http2", "--data-binary",
                         "@" + upload.string(), "-w", "|%{http_code}", origin.Url("/echo")});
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
TEST_F(Http2UpstreamTest, ProxyDestroyedWithStreamsOpenLeavesNothingBehind) {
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
                                 "-", "-o", "/dev/null", origin.Url("/big.bin")}));
    ASSERT_TRUE(clients.back()->WaitFor(" 200", 10s)) << clients.back()->out();
  }
  // A busy event loop: the closing of the client connections waits behind this.
  asio::post(proxy->server().io(), [] { std::this_thread::sleep_for(300ms); });
  proxy.reset();
  clients.clear();
}

TEST_F(Http2UpstreamTest, ManyConcurrentStreamsEachGetTheirExchange) {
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
    args.push_back(origin.Url("/page.txt?n=" + std::to_string(i)));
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
