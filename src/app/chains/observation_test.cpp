#include "app/chains/observation.h"

#include <gtest/gtest.h>

namespace dravo::app {
namespace {

TEST(ObservationTest, FailureCauses) {
  struct Case {
    l10n::Phrase phrase;
    std::string_view cause;
  };
  const Case cases[] = {
      {l10n::Phrase::Literal("remote error: tls: bad certificate"), "tls"},
      {l10n::Phrase::Literal("x509: certificate expired"), "tls"},
      {l10n::Phrase::Literal("connection Reset By Peer"), "refused"},
      {l10n::Phrase::Literal("unexpected EOF"), "refused"},
      {l10n::Phrase::Literal("i/o timeout"), "timeout"},
      {l10n::Phrase::Literal("context deadline exceeded"), "timeout"},
      {l10n::Phrase::Literal("something odd"), "unknown"},
      {l10n::Phrase::New("requester.host-not-found"), "dns"},
      {l10n::Phrase::New("requester.untrusted-certificate"), "tls"},
      {l10n::Phrase::New("requester.error.request-canceled"), "unknown"},
      {l10n::Phrase::New("requester.server-did-not-respond-within"), "timeout"},
      {l10n::Phrase::New("platform.egress.error.blocked"), "denied"},
      {l10n::Phrase::New("requester.error.bad-url"), "not-sent"},
      {l10n::Phrase::New("core.other"), "unknown"},
      {l10n::Phrase::New("platform.libcurl.failure.refused"), "refused"},
      {l10n::Phrase::New("platform.libcurl.failure.headers-too-large"), "refused"},
      {l10n::Phrase::New("platform.libcurl.failure.tls"), "tls"},
      {l10n::Phrase::New("platform.libcurl.failure.connect-timeout"), "timeout"},
      {l10n::Phrase::New("platform.libcurl.failure.not-http"), "unknown"},
      {l10n::Phrase::New("requester.answer-stalled", {{"milliseconds", 8000}}), "timeout"},
      // A failed connection names what failed; one recorded before that tells only by its text.
      {l10n::Phrase::New("requester.connect-server",
                         {{"error", "x"}, {"reason", "platform.libcurl.failure.tls"}}),
       "tls"},
      {l10n::Phrase::New("requester.connect-server",
                         {{"error", "x"}, {"reason", "platform.libcurl.failure.connect-timeout"}}),
       "timeout"},
      {l10n::Phrase::New("requester.connect-server",
                         {{"error", "x"}, {"reason", "platform.libcurl.failure.refused"}}),
       "refused"},
      {l10n::Phrase::New("requester.connect-server",
                         {{"error", "remote error: tls: handshake failure"}}),
       "tls"},
      {l10n::Phrase::New("requester.connect-server", {{"error", "dial tcp: refused"}}), "refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCause(c.phrase), c.cause) << c.phrase.key() << " " << c.phrase.text();
  }
}

TEST(ObservationTest, MissingVariablesWinOverTheExchange) {
  requester::Result result;
  result.missing = {"a", "b"};
  result.exchange.failure =
      traffic::Failure{.stage = "connect", .message = l10n::Phrase::Literal("refused")};
  traffic::Response response;
  response.status_code = 404;
  response.body.inline_bytes = "nope";
  response.body.size = 4;
  result.exchange.response = response;
  result.exchange.server.address = "127.0.0.1:9";
  result.unreached_host = "api.test";
  const auto at = base::Now();
  uptime::Observation o = ObservationOf(at, result);
  EXPECT_EQ(o.at, at);
  EXPECT_EQ(o.failure.key(), "core.monitoring.failure.missing-variables");
  EXPECT_EQ(o.failure.args().at("names").Plain(), "a, b");
  EXPECT_EQ(o.cause, "not-sent");
  EXPECT_EQ(o.unreached_host, "");
  EXPECT_EQ(o.status_code, 404);
  EXPECT_EQ(o.body, "nope");
  EXPECT_EQ(o.size, 4);
  EXPECT_EQ(o.server, "127.0.0.1:9");

  result.missing.clear();
  o = ObservationOf(at, result);
  EXPECT_EQ(o.cause, "refused");
  EXPECT_EQ(o.unreached_host, "api.test");
}

}  // namespace
}  // namespace dravo::app
