// A WebSocket client in Node (the `ws` package behind a CONNECT proxy agent) talks to an echo
// server through the proxy, in a plain and in a decrypted TLS tunnel; the proxy records the
// handshake, every message and the stream's totals.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <filesystem>

#include "base/json.h"
#include "proxy/test_support.h"

namespace dravo::proxy::test {
namespace {

namespace fs = std::filesystem;
namespace websocket = beast::websocket;

// Echoes every message of one connection as one frame of the same kind. It offers compression,
// so a proxy that forwarded the client's extension offer would record deflated payloads.
class EchoPeer {
 public:
  // TLS with the origin's own certificate when `keys` is given.
  explicit EchoPeer(const Keys* keys) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    if (keys) {
      tls_.emplace(ssl::context::tls_server);
      tls_->use_certificate_chain(asio::buffer(keys->origin_pem()));
      tls_->use_private_key(asio::buffer(keys->origin_key()), ssl::context::pem);
    }
    thread_ = std::jthread([this] {
      error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      connection_ = socket.native_handle();
      if (!tls_) {
        websocket::stream<tcp::socket> ws(std::move(socket));
        Serve(ws);
        return;
      }
      websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), *tls_);
      ws.next_layer().handshake(ssl::stream_base::server, ec);
      if (!ec) Serve(ws);
    });
  }
  ~EchoPeer() {
    // Wakes an accept or a read that is still blocked.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (int fd = connection_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
  }
  int port() const { return port_; }
  bool offered_extensions() const { return offered_extensions_; }

 private:
  template <class Next>
  void Serve(websocket::stream<Next>& ws) {
    error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    http::read(ws.next_layer(), buffer, upgrade, ec);
    if (ec) return;
    offered_extensions_ = upgrade.count("Sec-WebSocket-Extensions") > 0;
    websocket::permessage_deflate deflate;
    deflate.server_enable = true;
    ws.set_option(deflate);
    ws.auto_fragment(false);
    ws.accept(upgrade, ec);
    while (!ec) {
      beast::flat_buffer message;
      ws.read(message, ec);
      if (ec) break;
      ws.text(ws.got_text());
      ws.write(message.data(), ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::optional<ssl::context> tls_;
  int port_ = 0;
  std::atomic<int> connection_{-1};
  std::atomic<bool> offered_extensions_{false};
  std::jthread thread_;
};

// The payloads the client script sends, in its order.
struct Payload {
  std::string bytes;
  bool text;
};

std::vector<Payload> ClientPayloads() {
  std::string small(256, '\0');
  for (int i = 0; i < 256; ++i) small[i] = static_cast<char>(i);
  std::string large(70000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return {{"hello through the proxy \xe2\x9c\x93", true}, {small, false}, {large, false}};
}

// Bytes of a frame: the two header bytes, the extended length and the client's mask key.
std::int64_t FrameBytes(std::size_t payload, bool masked) {
  std::size_t length = payload < 126 ? 0 : payload < 65536 ? 2 : 8;
  return static_cast<std::int64_t>(2 + length + (masked ? 4 : 0) + payload);
}

fs::path SourceDir() {
  if (const char* root = std::getenv("DRAVO_SOURCE_DIR")) return root;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

struct Tunnel {
  const char* name;
  bool tls;
};

void PrintTo(const Tunnel& tunnel, std::ostream* out) { *out << tunnel.name; }

class WebSocketPeerTest : public ::testing::TestWithParam<Tunnel> {};

TEST_P(WebSocketPeerTest, EchoIsRelayedAndEveryMessageRecorded) {
  fs::path source = SourceDir();
  fs::path script = source / "src/proxy/testdata/ws_client.mjs";
  for (const char* package : {"ws", "https-proxy-agent"}) {
    if (!fs::exists(source / "tests/node_modules" / package / "package.json")) {
      GTEST_SKIP() << "tests/node_modules/" << package << " is missing: run npm install in tests/";
    }
  }
  if (!HaveProgram("node")) GTEST_SKIP() << "node is not installed";

  const bool tls = GetParam().tls;
  Keys keys;
  Recorded streams;
  Proxy proxy(Capturing(streams, keys.ProxyOptions()));
  EchoPeer echo(tls ? &keys : nullptr);

  std::string url = std::string(tls ? "wss" : "ws") +
                    "://origin.test:" + std::to_string(echo.port()) + "/echo?room=7";
  std::vector<std::string> argv = {"node", script.string(), proxy.url(), url};
  if (tls) argv.push_back(keys.root_file());
  Ran ran = test::Run(argv);
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;

  // The client's own view: every echo intact, the ping answered, a clean close, and no
  // compression negotiated although both ends support it.
  auto summary = base::json::Document::Parse(ran.out);
  ASSERT_TRUE(summary) << ran.out;
  base::json::Node root = summary->Root();
  ASSERT_TRUE(root.Find("error")->IsNull()) << ran.out;
  auto payloads = ClientPayloads();
  base::json::Node echoes = *root.Find("echoes");
  ASSERT_EQ(echoes.Size(), payloads.size()) << ran.out;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "echo " << i);
    EXPECT_TRUE(echoes.Item(i).Find("same")->AsBool());
    EXPECT_EQ(echoes.Item(i).Find("binary")->AsBool(), !payloads[i].text);
    EXPECT_EQ(echoes.Item(i).Find("size")->AsInt(),
              static_cast<std::int64_t>(payloads[i].bytes.size()));
  }
  EXPECT_EQ(root.Find("pong")->AsString(), "are you there");
  EXPECT_EQ(root.Find("close")->Find("code")->AsInt(), 1000);
  EXPECT_EQ(root.Find("extensions")->AsString(), "");
  EXPECT_FALSE(echo.offered_extensions());

  // The handshake, recorded once, before any message.
  auto handshake = proxy.WaitForExchange();
  ASSERT_TRUE(handshake);
  EXPECT_EQ(proxy.exchanges().size(), 1u);
  EXPECT_EQ(handshake->scheme, tls ? traffic::kSchemeHTTPS : traffic::kSchemeHTTP);
  EXPECT_EQ(handshake->state, traffic::kStateCompleted);
  ASSERT_TRUE(handshake->request.url);
  EXPECT_EQ(handshake->request.url->host, "origin.test:" + std::to_string(echo.port()));
  EXPECT_EQ(handshake->request.url->path, "/echo");
  EXPECT_EQ(handshake->request.url->raw_query, "room=7");
  ASSERT_TRUE(handshake->response);
  EXPECT_EQ(handshake->response->status_code, 101);
  ASSERT_TRUE(handshake->stream);
  EXPECT_TRUE(handshake->stream->Empty());

  // Each message out and its echo in, the ping and its pong, then both close frames.
  std::unique_lock lock(streams.mu);
  ASSERT_TRUE(streams.cv.wait_for(lock, 10s,
                                  [&] { return streams.totals && streams.messages.size() >= 10; }));
  auto& messages = streams.messages;
  std::ranges::sort(messages, {}, &traffic::Message::sequence);
  ASSERT_EQ(messages.size(), 10u);
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    for (std::size_t k = 0; k < 2; ++k) {
      const traffic::Message& m = messages[i * 2 + k];
      SCOPED_TRACE(::testing::Message() << "message " << i << (k == 0 ? " out" : " in"));
      const std::string& sent = payloads[i].bytes;
      EXPECT_EQ(m.direction, k == 0 ? traffic::kDirectionOut : traffic::kDirectionIn);
      EXPECT_EQ(m.kind, payloads[i].text ? traffic::kMessageText : traffic::kMessageBinary);
      EXPECT_EQ(m.size, static_cast<std::int64_t>(sent.size()));
      // The client's masked payload is kept unmasked; only the first 16 KiB are kept.
      EXPECT_EQ(m.body, sent.substr(0, 16384));
      EXPECT_EQ(m.truncated, sent.size() > 16384);
    }
  }
  const auto& ping = messages[6];
  EXPECT_EQ(ping.direction, traffic::kDirectionOut);
  EXPECT_EQ(ping.kind, traffic::kMessagePing);
  EXPECT_EQ(ping.body, "are you there");
  EXPECT_EQ(ping.size, 13);
  const auto& pong = messages[7];
  EXPECT_EQ(pong.direction, traffic::kDirectionIn);
  EXPECT_EQ(pong.kind, traffic::kMessagePong);
  EXPECT_EQ(pong.body, "are you there");
  const auto& close_out = messages[8];
  EXPECT_EQ(close_out.direction, traffic::kDirectionOut);
  EXPECT_EQ(close_out.kind, traffic::kMessageClose);
  EXPECT_EQ(close_out.body, std::string("\x03\xe8"
                                        "done",
                                        6));
  EXPECT_EQ(close_out.size, 6);
  const auto& close_in = messages[9];
  EXPECT_EQ(close_in.direction, traffic::kDirectionIn);
  EXPECT_EQ(close_in.kind, traffic::kMessageClose);
  EXPECT_TRUE(close_in.body.starts_with("\x03\xe8")) << close_in.body.size();

  const traffic::Stream& totals = *streams.totals;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].exchange_id, handshake->id);
    EXPECT_GT(messages[i].offset, 0);
    EXPECT_LE(messages[i].offset, totals.duration);
    if (i > 0) {
      EXPECT_LT(messages[i - 1].sequence, messages[i].sequence);
      EXPECT_LE(messages[i - 1].offset, messages[i].offset);
    }
  }

  EXPECT_EQ(totals.messages_out, 3);
  EXPECT_EQ(totals.messages_in, 3);
  EXPECT_EQ(totals.dropped, 0);
  std::int64_t out = 0, in = 0;
  for (const auto& m : messages) {
    bool outgoing = m.direction == traffic::kDirectionOut;
    (outgoing ? out : in) += FrameBytes(static_cast<std::size_t>(m.size), outgoing);
  }
  EXPECT_EQ(totals.bytes_out, out);
  EXPECT_EQ(totals.bytes_in, in);
}

INSTANTIATE_TEST_SUITE_P(Tunnels, WebSocketPeerTest,
                         ::testing::Values(Tunnel{"Plain", false}, Tunnel{"Tls", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace dravo::proxy::test
