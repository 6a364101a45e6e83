// CONNECT tunnels with real clients: decrypted HTTPS and plain HTTP recorded, hosts not
// intercepted relayed untouched, failed client handshakes reported.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/certs/authority.h"
#include "platform/certs/issuer.h"
#include "proxy/handshake_report.h"
#include "proxy/test_support.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TunnelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys_ = new Keys(); }
  static void TearDownTestSuite() { delete keys_; }
  static Keys* keys_;
};
Keys* TunnelTest::keys_ = nullptr;

Origin::Handler Echo(std::string body) {
  return [body](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, body + " " + ex.request().target));
  };
}

TEST_F(TunnelTest, DecryptedRequestsAreForwardedAndRecorded) {
  // The TLS origin answers every request with one fixed page.
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  Proxy proxy(keys_->ProxyOptions());
  std::string base = "https://origin.test:" + std::to_string(origin.port());
  // Two requests on one kept tunnel: curl checks the leaf against the local root.
  Ran ran = proxy.Curl({"--cacert", keys_->root_file(), "--http1.1", "-w", "|%{http_version}|",
                        base + "/a", base + "/b?x=1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "secure hello|1.1|secure hello|1.1|");

  ASSERT_TRUE(proxy.WaitForExchange(2));
  auto exchanges = proxy.exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_NE(exchanges[0].id, exchanges[1].id);
  for (const auto& exchange : exchanges) {
    EXPECT_EQ(exchange.scheme, traffic::kSchemeHTTPS);
    EXPECT_EQ(exchange.state, traffic::kStateCompleted);
    EXPECT_EQ(exchange.Host(), "origin.test:" + std::to_string(origin.port()));
    ASSERT_TRUE(exchange.response);
    EXPECT_EQ(exchange.response->status_code, 200);
  }
  EXPECT_EQ(exchanges[0].Path(), "/a");
  EXPECT_EQ(exchanges[0].response->body.inline_bytes, "secure hello");
  EXPECT_EQ(exchanges[1].Path(), "/b?x=1");
}

TEST_F(TunnelTest, FailedUpstreamEndsTheTunnel) {
  Proxy proxy(keys_->ProxyOptions());
  // Nothing listens on port 1: the first exchange fails with a 502 and the tunnel closes, so
  // curl opens a second tunnel for the second URL.
  Ran ran = proxy.Curl({"--cacert", keys_->root_file(), "--http1.1", "-w",
                        "%{http_code}%{num_connects}\n", "-o", "/dev/null", "-o", "/dev/null",
                        "https://origin.test:1/x", "https://origin.test:1/y"});
  EXPECT_EQ(ran.out, "5021\n5021\n") << ran.err;
  ASSERT_TRUE(proxy.WaitForExchange(2));
  for (const auto& exchange : proxy.exchanges()) {
    EXPECT_EQ(exchange.state, traffic::kStateFailed);
    EXPECT_EQ(exchange.scheme, traffic::kSchemeHTTPS);
  }
}

TEST_F(TunnelTest, PlainHTTPInsideATunnelIsRecordedAsHTTP) {
  Origin origin;
  origin.Handle("/plain", Echo("plain"));
  Proxy proxy(keys_->ProxyOptions());
  Ran ran = proxy.Curl({"-p", "http://origin.test:" + std::to_string(origin.port()) + "/plain"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "plain /plain");
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->scheme, traffic::kSchemeHTTP);
  EXPECT_EQ(exchange->Host(), "origin.test:" + std::to_string(origin.port()));
  EXPECT_EQ(exchange->Path(), "/plain");
}

TEST_F(TunnelTest, HostsNotInterceptedPassThroughUnrecorded) {
  Origin origin(keys_->origin_pem(), keys_->origin_key());
  Proxy proxy(keys_->ProxyOptions());
  // The client sees the origin's own certificate, so only the origin's is trusted here.
  Ran ran = proxy.Curl({"--cacert", keys_->origin_file(),
                        "https://direct.test:" + std::to_string(origin.port()) + "/direct"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "secure hello");
  EXPECT_FALSE(proxy.WaitForExchange(1, 300ms));
}

TEST_F(TunnelTest, OpaqueBytesAreRelayedAndStopClosesTheTunnel) {
  Origin origin;
  origin.Handle("/raw", Echo("raw"));
  Proxy proxy(keys_->ProxyOptions());
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(proxy.port())));
  std::string connect = "CONNECT origin.test:" + std::to_string(origin.port()) +
                        " HTTP/1.1\r\nHost: origin.test:" + std::to_string(origin.port()) +
                        "\r\n\r\n";
  asio::write(socket, asio::buffer(connect));
  std::string reply(39, '\0');
  asio::read(socket, asio::buffer(reply));
  EXPECT_EQ(reply, "HTTP/1.1 200 Connection Established\r\n\r\n");
  // A request in lower case is no HTTP the proxy reads: it goes to the origin as it is.
  asio::write(socket, asio::buffer(std::string_view("get /raw HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::array<char, 512> chunk;
  std::size_t n = socket.read_some(asio::buffer(chunk));
  EXPECT_NE(std::string_view(chunk.data(), n).find("HTTP/1.1"), std::string_view::npos);
  EXPECT_FALSE(proxy.WaitForExchange(1, 200ms));

  ASSERT_TRUE(proxy.server().Stop());
  error_code ec;
  while (!ec) socket.read_some(asio::buffer(chunk), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

TEST_F(TunnelTest, HandshakeCutShortByStopIsNotReported) {
  Proxy proxy(keys_->ProxyOptions());
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(proxy.port())));
  asio::write(socket, asio::buffer(std::string_view(
                          "CONNECT api.test:443 HTTP/1.1\r\nHost: api.test:443\r\n\r\n")));
  std::string reply(39, '\0');
  asio::read(socket, asio::buffer(reply));
  // The start of a TLS record, then silence: the proxy waits inside the handshake.
  asio::write(socket, asio::buffer(std::string_view("\x16\x03\x01")));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(proxy.server().Stop());
  std::array<char, 64> chunk;
  error_code ec;
  while (!ec) socket.read_some(asio::buffer(chunk), ec);
  EXPECT_FALSE(proxy.WaitForExchange(1, 300ms));
}

TEST_F(TunnelTest, UntrustedLeafIsReportedOncePerClientAndHost) {
  Proxy proxy(keys_->ProxyOptions());
  auto attempt = [&](std::string host) {
    // The client trusts only the origin's certificate, not the local root.
    return test::Run({"openssl", "s_client", "-proxy", "127.0.0.1:" + std::to_string(proxy.port()),
                      "-connect", host + ":443", "-servername", host, "-CAfile",
                      keys_->origin_file(), "-verify_return_error", "-no_ign_eof"});
  };
  Ran first = attempt("api.test");
  EXPECT_NE(first.status, 0);
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->request.method, "CONNECT");
  EXPECT_EQ(exchange->state, traffic::kStateFailed);
  EXPECT_EQ(exchange->scheme, traffic::kSchemeHTTPS);
  EXPECT_EQ(exchange->Host(), "api.test:443");
  EXPECT_EQ(exchange->Path(), "/");
  EXPECT_FALSE(exchange->response);
  ASSERT_TRUE(exchange->failure);
  EXPECT_EQ(exchange->failure->stage, traffic::kStageTLS);
  EXPECT_EQ(exchange->failure->message.key(), "proxy.handshake.rejected");
  EXPECT_NE(exchange->failure->message.text().find("(unknown certificate authority)"),
            std::string::npos)
      << exchange->failure->message.text();

  // The same client and host again within the minute: no second report; another host: one.
  attempt("api.test");
  attempt("other.test");
  ASSERT_TRUE(proxy.WaitForExchange(2));
  EXPECT_FALSE(proxy.WaitForExchange(3, 300ms));
  EXPECT_EQ(proxy.exchanges()[1].Host(), "other.test:443");
}

TEST(HandshakeReportsTest, OnePerClientHostAndRequestedHostAMinute) {
  HandshakeReports reports;
  auto t0 = HandshakeReports::Clock::now();
  EXPECT_TRUE(reports.Due("192.168.1.5", "api.test", t0));
  EXPECT_FALSE(reports.Due("192.168.1.5", "api.test", t0 + 59s));
  EXPECT_TRUE(reports.Due("192.168.1.5", "web.test", t0 + 1s));
  EXPECT_TRUE(reports.Due("192.168.1.6", "api.test", t0 + 1s));
  EXPECT_TRUE(reports.Due("192.168.1.5", "api.test", t0 + 60s));
}

TEST(HandshakeReportsTest, AFullMapOfYoungKeysIsEmptied) {
  HandshakeReports reports;
  auto t0 = HandshakeReports::Clock::now();
  for (int i = 0; i < 1024; ++i) reports.Due("10.0.0.1", "h" + std::to_string(i) + ".test", t0);
  EXPECT_TRUE(reports.Due("10.0.0.1", "new.test", t0 + 1s));
  // The map was emptied, so an older key is due again.
  EXPECT_TRUE(reports.Due("10.0.0.1", "h1.test", t0 + 2s));
  EXPECT_FALSE(reports.Due("10.0.0.1", "new.test", t0 + 3s));
}

TEST(DescribeHandshakeErrorTest, MapsErrorsToPhrases) {
  auto alert = [](int reason) {
    return error_code(static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, reason)),
                      asio::error::get_ssl_category());
  };
  struct Case {
    error_code error;
    bool timed_out;
    std::string key;
    std::string fragment;
  } cases[] = {
      {alert(SSL_R_TLSV1_ALERT_UNKNOWN_CA), false, "proxy.handshake.rejected",
       "(unknown certificate authority)"},
      {alert(SSL_R_SSLV3_ALERT_BAD_CERTIFICATE), false, "proxy.handshake.rejected",
       "(bad certificate)"},
      {asio::error::eof, false, "proxy.handshake.closed", "closed the connection"},
      {asio::error::connection_reset, false, "proxy.handshake.closed", ""},
      {ssl::error::stream_truncated, false, "proxy.handshake.closed", ""},
      {asio::error::operation_aborted, true, "proxy.handshake.timeout", "in time"},
      {alert(SSL_R_HTTP_REQUEST), false, "proxy.handshake.not-tls", "doesn’t carry TLS"},
      {alert(SSL_R_NO_SHARED_CIPHER), false, "proxy.handshake.other", "not established: "},
  };
  for (const auto& c : cases) {
    l10n::Phrase phrase = DescribeHandshakeError(c.error, c.timed_out);
    EXPECT_EQ(phrase.key(), c.key) << c.error.message();
    EXPECT_NE(phrase.text().find(c.fragment), std::string::npos) << phrase.text();
  }
}

}  // namespace
}  // namespace dravo::proxy
