// WebSocket upgrades through the proxy between a real client and a real echo server.

#include <gtest/gtest.h>

#include <boost/beast/websocket.hpp>

#include "base/scope_guard.h"
#include "proxy/test_support.h"

namespace dravo::proxy::test {
namespace {

namespace websocket = beast::websocket;

// Echoes every message of one connection, text as text and binary as binary.
class EchoOrigin {
 public:
  EchoOrigin() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this] {
      error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.auto_fragment(false);
      ws.accept(ec);
      while (!ec) {
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
        if (ec) break;
        ws.text(ws.got_text());
        ws.write(buffer.data(), ec);
      }
    });
  }
  ~EchoOrigin() {
    error_code ignored;
    acceptor_.close(ignored);
  }
  int port() const { return port_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::jthread thread_;
};

struct Sent {
  std::string payload;
  bool text;
};

// Sends each message, checks its echo, closes; then waits for the totals and the messages.
void Converse(websocket::stream<tcp::socket>& ws, const std::vector<Sent>& sent, Recorded& recorded,
              std::size_t expected_messages) {
  for (const auto& message : sent) {
    ws.text(message.text);
    ws.write(asio::buffer(message.payload));
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(ws.got_text(), message.text);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), message.payload);
  }
  ws.close(websocket::close_code::normal);
  std::unique_lock lock(recorded.mu);
  ASSERT_TRUE(recorded.cv.wait_for(
      lock, 10s, [&] { return recorded.totals && recorded.messages.size() >= expected_messages; }));
  std::ranges::sort(recorded.messages, {}, &traffic::Message::sequence);
}

std::vector<Sent> Sizes() {
  return {{"hello", true},
          {std::string(16383, 'a'), true},
          {std::string(16384, 'b'), true},
          {std::string(100000, 'c'), true},
          {std::string("\x00\x01\x02", 3), false}};
}

void CheckRecorded(Recorded& recorded, const std::vector<Sent>& sent) {
  // Each message out and its echo in, then the client's close and the server's answer.
  ASSERT_EQ(recorded.messages.size(), sent.size() * 2 + 2);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    for (std::size_t k = 0; k < 2; ++k) {
      const traffic::Message& m = recorded.messages[i * 2 + k];
      SCOPED_TRACE(::testing::Message() << "message " << i << " " << k);
      EXPECT_EQ(m.direction, k == 0 ? traffic::kDirectionOut : traffic::kDirectionIn);
      EXPECT_EQ(m.kind, sent[i].text ? traffic::kMessageText : traffic::kMessageBinary);
      EXPECT_EQ(m.size, static_cast<std::int64_t>(sent[i].payload.size()));
      // Only a payload longer than what is kept is truncated; 16,384 bytes fit whole.
      EXPECT_EQ(m.truncated, sent[i].payload.size() > 16384);
      EXPECT_EQ(m.body, sent[i].payload.substr(0, 16384));
    }
  }
  const auto& close_out = recorded.messages[sent.size() * 2];
  const auto& close_in = recorded.messages[sent.size() * 2 + 1];
  EXPECT_EQ(close_out.kind, traffic::kMessageClose);
  EXPECT_EQ(close_out.direction, traffic::kDirectionOut);
  EXPECT_EQ(close_out.body, std::string("\x03\xe8", 2));  // normal closure, unmasked
  EXPECT_EQ(close_in.kind, traffic::kMessageClose);
  EXPECT_EQ(close_in.direction, traffic::kDirectionIn);
  for (std::size_t i = 1; i < recorded.messages.size(); ++i) {
    EXPECT_LT(recorded.messages[i - 1].sequence, recorded.messages[i].sequence);
  }

  std::int64_t payload = 0;
  for (const auto& s : sent) payload += static_cast<std::int64_t>(s.payload.size());
  const traffic::Stream& totals = *recorded.totals;
  EXPECT_EQ(totals.messages_out, static_cast<std::int64_t>(sent.size()));
  EXPECT_EQ(totals.messages_in, static_cast<std::int64_t>(sent.size()));
  EXPECT_EQ(totals.dropped, 0);
  // Payloads plus headers: client frames carry 4 mask bytes, lengths take 0, 2 or 8 more.
  auto overhead = [](std::size_t n, bool masked) {
    return static_cast<std::int64_t>(2 + (n < 126 ? 0 : n < 65536 ? 2 : 8) + (masked ? 4 : 0));
  };
  std::int64_t out = 0, in = 0;
  for (const auto& s : sent) {
    out += static_cast<std::int64_t>(s.payload.size()) + overhead(s.payload.size(), true);
    in += static_cast<std::int64_t>(s.payload.size()) + overhead(s.payload.size(), false);
  }
  EXPECT_EQ(totals.bytes_out, out + 2 + 4 + 2);
  EXPECT_EQ(totals.bytes_in, in + 2 + 2);
  EXPECT_GT(totals.duration, 0);
  EXPECT_GE(totals.bytes_in, payload);
}

TEST(WebSocketTest, PlainUpgradeIsRelayedAndRecorded) {
  EchoOrigin origin;
  Recorded recorded;
  Proxy proxy(Capturing(recorded));
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.auto_fragment(false);
  ws.next_layer().connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
  std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  ws.handshake(authority, "http://" + authority + "/chat?room=1");

  auto sent = Sizes();
  Converse(ws, sent, recorded, sent.size() * 2 + 2);
  CheckRecorded(recorded, sent);

  auto handshake = proxy.WaitForExchange();
  ASSERT_TRUE(handshake);
  EXPECT_EQ(proxy.exchanges().size(), 1u);
  EXPECT_EQ(handshake->state, traffic::kStateCompleted);
  ASSERT_TRUE(handshake->response);
  EXPECT_EQ(handshake->response->status_code, 101);
  ASSERT_TRUE(handshake->request.url);
  EXPECT_EQ(handshake->request.url->raw_query, "room=1");
  ASSERT_TRUE(handshake->stream);
  EXPECT_TRUE(handshake->stream->Empty());
  for (const auto& m : recorded.messages) EXPECT_EQ(m.exchange_id, handshake->id);
}

TEST(WebSocketTest, UpgradeInsideTunnelIsRelayedAndRecorded) {
  EchoOrigin origin;
  Recorded recorded;
  Proxy proxy(Capturing(recorded));
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.auto_fragment(false);
  ws.next_layer().connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
  std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  asio::write(ws.next_layer(), asio::buffer(connect));
  asio::streambuf answer;
  asio::read_until(ws.next_layer(), answer, "\r\n\r\n");
  std::string head(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  ws.handshake(authority, "/chat");

  auto sent = Sizes();
  Converse(ws, sent, recorded, sent.size() * 2 + 2);
  CheckRecorded(recorded, sent);
  auto handshake = proxy.WaitForExchange();
  ASSERT_TRUE(handshake);
  EXPECT_EQ(handshake->response->status_code, 101);
}

TEST(WebSocketTest, WithoutCaptureFramesPassAndNothingIsReported) {
  EchoOrigin origin;
  Recorded recorded;
  Options options = Capturing(recorded);
  options.capture_streams = false;
  Proxy proxy(options);
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.auto_fragment(false);
  ws.next_layer().connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
  std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  ws.handshake(authority, "http://" + authority + "/chat");
  ws.write(asio::buffer(std::string(20000, 'z')));
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(buffer.size(), 20000u);
  ws.close(websocket::close_code::normal);
  ASSERT_TRUE(proxy.WaitForExchange());
  std::this_thread::sleep_for(300ms);
  std::lock_guard lock(recorded.mu);
  EXPECT_FALSE(recorded.totals);
  EXPECT_TRUE(recorded.messages.empty());
}

// An upstream that does not switch protocols has its answer passed on and nothing relayed; one
// that cannot be reached gives a refusal and a failed exchange.
TEST(WebSocketTest, HandshakeWithoutSwitchIsPassedOnAndFailureIsRefused) {
  Origin origin;
  origin.Handle("/chat", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "no upgrade here"));
  });
  Recorded recorded;
  Proxy proxy(Capturing(recorded));
  auto upgrade = [](const std::string& authority) {
    return "GET http://" + authority + "/chat HTTP/1.1\r\nHost: " + authority +
           "\r\nConnection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  };
  std::string answer =
      RawExchange(proxy.port(), upgrade("127.0.0.1:" + std::to_string(origin.port())), 3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("no upgrade here")) << answer;
  auto exchange = proxy.WaitForExchange(1);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->state, traffic::kStateCompleted);
  ASSERT_TRUE(exchange->stream);
  EXPECT_TRUE(exchange->stream->Empty());
  ASSERT_EQ(origin.received().size(), 1u);
  EXPECT_EQ(origin.received()[0].header.Get("Upgrade"), "WebSocket");

  // Nothing listens on the port of a closed acceptor.
  int closed_port = 0;
  {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = acceptor.local_endpoint().port();
  }
  answer = RawExchange(proxy.port(), upgrade("127.0.0.1:" + std::to_string(closed_port)), 3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 502")) << answer;
  exchange = proxy.WaitForExchange(2);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->state, traffic::kStateFailed);
  ASSERT_TRUE(exchange->failure);
  EXPECT_EQ(exchange->failure->stage, traffic::kStageUpstream);
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(recorded.mu);
  EXPECT_FALSE(recorded.totals);
}

// A message sent in three frames with a ping between the first two is recorded once, after the
// ping, with the whole size; the ping and the server's pong are recorded on their own.
TEST(WebSocketTest, FragmentedMessageIsRecordedOnceBesideControlFrames) {
  EchoOrigin origin;
  Recorded recorded;
  Proxy proxy(Capturing(recorded));
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
  std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  ws.handshake(authority, "http://" + authority + "/chat");
  ws.text(true);
  ws.write_some(false, asio::buffer(std::string_view("aaa")));
  ws.ping(websocket::ping_data("p"));
  ws.write_some(false, asio::buffer(std::string_view("bbb")));
  ws.write_some(true, asio::buffer(std::string_view("ccc")));
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "aaabbbccc");
  ws.close(websocket::close_code::normal);

  std::unique_lock lock(recorded.mu);
  ASSERT_TRUE(recorded.cv.wait_for(
      lock, 10s, [&] { return recorded.totals && recorded.messages.size() >= 6; }));
  std::ranges::sort(recorded.messages, {}, &traffic::Message::sequence);
  std::vector<traffic::Message> out, in;
  for (const auto& m : recorded.messages) {
    (m.direction == traffic::kDirectionOut ? out : in).push_back(m);
  }
  ASSERT_EQ(out.size(), 3u);  // ping, text, close
  EXPECT_EQ(out[0].kind, traffic::kMessagePing);
  EXPECT_EQ(out[0].body, "p");
  EXPECT_EQ(out[1].kind, traffic::kMessageText);
  EXPECT_EQ(out[1].size, 9);
  EXPECT_EQ(out[1].body, "aaabbbccc");
  EXPECT_FALSE(out[1].truncated);
  ASSERT_EQ(in.size(), 3u);  // pong, echo, close
  EXPECT_EQ(in[0].kind, traffic::kMessagePong);
  EXPECT_EQ(in[1].body, "aaabbbccc");
  EXPECT_EQ(recorded.totals->messages_out, 1);
}

// The stream totals go to a sink that writes to the workspace database and may wait there; the
// proxy's one event loop goes on serving while it does.
TEST(WebSocketTest, WaitingStreamSinkLeavesTheEventLoopServing) {
  EchoOrigin origin;
  std::mutex mu;
  std::condition_variable cv;
  bool called = false;
  bool release = false;
  Options options;
  options.capture_streams = true;
  options.stream_sink = [&](traffic::ID, traffic::Stream) {
    std::unique_lock lock(mu);
    called = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  Tuning tuning;
  tuning.threads = 1;
  Proxy proxy(options, tuning);
  base::ScopeGuard released([&] {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  });
  {
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(
        {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
    std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    ws.handshake(authority, "http://" + authority + "/");
    ws.close(websocket::close_code::normal);
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return called; }));
  }
  // Port 1 refuses: the proxy's own answer proves the loop is free. The sink is held until the
  // test ends, so a longer wait only spares a loaded machine, it lets no blocked loop pass.
  std::string answer = RawExchange(
      proxy.port(),
      "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n", 15s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 "));
}

// A client close that the server never answers ends both connections after the grace period.
TEST(WebSocketTest, UnansweredCloseEndsTheStreamAfterTheGrace) {
  Origin origin;
  origin.Handle("/silent", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    co_await Sleep(30s);
    ex.Close();
  });
  Recorded recorded;
  Proxy proxy(Capturing(recorded));
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
  std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  asio::write(socket,
              asio::buffer("GET http://" + authority + "/silent HTTP/1.1\r\nHost: " + authority +
                           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                           "Sec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
  asio::streambuf answer;
  asio::read_until(socket, answer, "\r\n\r\n");
  // A masked close frame with the code 1000.
  const unsigned char close[] = {0x88, 0x82, 1, 2, 3, 4, 0x03 ^ 1, 0xe8 ^ 2};
  auto sent = std::chrono::steady_clock::now();
  asio::write(socket, asio::buffer(close));
  std::array<char, 64> chunk;
  error_code ec;
  while (!ec) socket.read_some(asio::buffer(chunk), ec);
  auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(waited, 4s);
  EXPECT_LT(waited, 15s);
  std::unique_lock lock(recorded.mu);
  ASSERT_TRUE(recorded.cv.wait_for(lock, 10s, [&] { return recorded.totals.has_value(); }));
  EXPECT_EQ(recorded.totals->bytes_out, 8);
}

// An upgrade to a host that is not intercepted is relayed with its extensions and recorded
// nowhere, even with stream capture on.
TEST(WebSocketTest, UpgradeToHostNotInterceptedPassesThroughUnrecorded) {
  Recorded recorded;
  Options options = Capturing(recorded);
  options.intercept = [](std::string_view) { return false; };
  Proxy proxy(options);

  EchoOrigin echo;
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy.port())});
  std::string authority = "127.0.0.1:" + std::to_string(echo.port());
  ws.handshake(authority, "http://" + authority + "/chat");
  ws.write(asio::buffer(std::string_view("through")));
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "through");
  ws.close(websocket::close_code::normal);

  Origin origin;
  origin.Handle("/ws", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n");
    ex.Close();
  });
  std::string target = "127.0.0.1:" + std::to_string(origin.port());
  std::string answer = RawExchange(
      proxy.port(),
      "GET http://" + target + "/ws HTTP/1.1\r\nHost: " + target +
          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nProxy-Authorization: Basic eDp5\r\n"
          "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
      3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 101")) << answer;
  ASSERT_EQ(origin.received().size(), 1u);
  EXPECT_EQ(origin.received()[0].header.Get("Sec-Websocket-Extensions"), "permessage-deflate");
  EXPECT_FALSE(origin.received()[0].header.contains("Proxy-Authorization"));

  EXPECT_FALSE(proxy.WaitForExchange(1, 300ms));
  std::lock_guard lock(recorded.mu);
  EXPECT_FALSE(recorded.totals);
  EXPECT_TRUE(recorded.messages.empty());
}

}  // namespace
}  // namespace dravo::proxy::test
