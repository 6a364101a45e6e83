#include "proxy/upstream_error.h"

#include <gtest/gtest.h>

#include "proxy/guard/client_guard.h"

namespace dravo::proxy {
namespace {

TEST(UpstreamError, DescriptionsFirstMatchWins) {
  NetFailure certificate;
  certificate.kind = NetFailure::Kind::kCertificate;
  certificate.detail = "unable to get local issuer certificate";
  struct Case {
    l10n::Error error;
    std::string key;
    std::string text;
  };
  std::vector<Case> cases = {
      {NetError(certificate), "proxy.failure.untrusted-certificate",
       "the server presented a certificate that can’t be trusted"},
      {FromCode(asio::error::host_not_found, "dial", "nosuch.test"), "proxy.host-not-found",
       "host nosuch.test not found"},
      {TimedOut("dial tcp", "10.0.0.1:80"), "proxy.failure.timeout",
       "the server didn’t respond in time"},
      {FromCode(asio::error::connection_refused, "dial", "tcp 127.0.0.1:1"), "proxy.connect-server",
       "couldn’t connect to the server: connect: connection refused"},
      {FromCode(asio::error::connection_reset, "read", "tcp 127.0.0.1:1"), "proxy.connect-server",
       "couldn’t connect to the server: read: connection reset by peer"},
      {FromCode(http::error::partial_message, "read", "x"), "", "unexpected EOF"},
      {FromCode(http::error::end_of_stream, "read", "x"), "", "EOF"},
      {Cancelled(), "", "context canceled"},
      {guard::kDevicesCannotReachComputer, "",
       "devices on the network can’t reach this computer’s addresses through the proxy"},
  };
  for (const Case& c : cases) {
    l10n::Phrase phrase = DescribeUpstreamError(c.error);
    EXPECT_EQ(phrase.key(), c.key) << c.text;
    EXPECT_EQ(phrase.String(), c.text);
  }
}

}  // namespace
}  // namespace dravo::proxy
