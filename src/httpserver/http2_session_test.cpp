// The server side of HTTP/2 without TLS: stream targets, and a client that writes frames by hand.

#include "httpserver/http2_session.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>

#include "platform/logging/spawn.h"

namespace dravo::httpserver {
namespace {

using namespace std::chrono_literals;

TEST(HTTP2TargetTest, HostFromAuthorityThenHostFieldThenTunnel) {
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
    HTTP2RequestHead head{
        .method = "GET", .scheme = "https", .authority = c.authority, .path = c.path, .header = {}};
    if (!c.host_field.empty()) head.header["Host"] = {c.host_field};
    auto target = HTTP2Target(head, "tunnel.test:443");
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
class HTTP2HeaderLimitTest : public ::testing::Test {
 protected:
  static constexpr auto kLimit = 300ms;

  void SetUp() override {
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto port = acceptor.local_endpoint().port();
    logging::Spawn(io_, [acceptor = std::move(acceptor)]() mutable -> Task<void> {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      HTTP2ServeSettings settings;
      settings.read_header = kLimit;
      StreamHandler handler = [](ResponseWriter& writer, IncomingRequest&) -> Task<void> {
        writer.WriteHeader(204);
        co_await writer.Finish();
      };
      co_await ServeHTTP2Connection(AnyStream(std::move(socket)), "127.0.0.1:1", "tunnel.test:443",
                                    false, settings, handler);
    });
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

TEST_F(HTTP2HeaderLimitTest, UnfinishedHeaderBlockEndsTheConnection) {
  Send(Frame(1, kEndStream, 1, kHeadStart));
  EXPECT_TRUE(Await(7, 0)) << "no GOAWAY";
  EXPECT_TRUE(Closed());
}

TEST_F(HTTP2HeaderLimitTest, TheLimitRunsPerHeaderBlockNotPerConnection) {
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

}  // namespace
}  // namespace dravo::httpserver
