#include "platform/metrika/metrika.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "base/json.h"
#include "platform/metrika/capture_server_test.h"

namespace dravo::metrika {
namespace {

using testing::CaptureServer;
using testing::QueryOf;

Visit AVisit() {
  return Visit{.app = "dravo",
               .version = "1.2.3",
               .channel = "stable",
               .os = "Linux",
               .os_version = "6.1.0",
               .arch = "amd64",
               .lang = "en"};
}

std::map<std::string, std::string> MapOf(
    const std::vector<std::pair<std::string, std::string>>& q) {
  return {q.begin(), q.end()};
}

TEST(Metrika, HitsCarryTheirParametersSortedAndNoHeadersOfOurOwn) {
  CaptureServer server;
  Client client(server.URL(), "123456789", "00000000-0000-0000-0000-000000000000");
  const base::Context ctx = base::Context::Background();
  ASSERT_TRUE(
      client.SendPageView(ctx, {"42", "https://example.test/traffic", "Traffic", AVisit()}));
  ASSERT_TRUE(client.SendEvent(ctx, {"42", "active", "", AVisit()}));
  ASSERT_TRUE(client.SendCrash(ctx, {"42", "ui", "app.js:1:2", AVisit()}));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_THAT(r.head, ::testing::Not(::testing::HasSubstr("Content-Type")));
    EXPECT_THAT(r.head, ::testing::Not(::testing::HasSubstr("User-Agent")));
    auto query = QueryOf(r.target);
    std::vector<std::string> keys;
    for (const auto& [k, v] : query) keys.push_back(k);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << r.target;
  }
  auto view = MapOf(QueryOf(requests[0].target));
  EXPECT_EQ(view["t"], "pageview");
  EXPECT_EQ(view["dl"], "https://example.test/traffic");
  EXPECT_EQ(view["dt"], "Traffic");
  EXPECT_EQ(view["tid"], "123456789");
  EXPECT_EQ(view["cid"], "42");
  EXPECT_EQ(view["params"], R"({"app":"dravo","version":"1.2.3","channel":"stable","os":"Linux",)"
                            R"("osVersion":"6.1.0","arch":"amd64","lang":"en"})");
  auto event = MapOf(QueryOf(requests[1].target));
  EXPECT_EQ(event["t"], "event");
  EXPECT_EQ(event["ea"], "active");
  EXPECT_EQ(event.count("dl"), 0u);
  auto crash = MapOf(QueryOf(requests[2].target));
  EXPECT_EQ(crash["ea"], "crash");
  EXPECT_THAT(crash["params"], ::testing::HasSubstr(R"("crash":{"ui":{"app.js:1:2":"1.2.3"}})"));
}

TEST(Metrika, RefusalsBeforeTheNetwork) {
  Client unconfigured("http://127.0.0.1:1/", "", "token");
  const base::Context ctx = base::Context::Background();
  EXPECT_EQ(unconfigured.SendEvent(ctx, {"1", "active", "", AVisit()}).error().Key(),
            "platform.metrika.error.statistics-not-configured-no-counter");
  Client client("http://127.0.0.1:1/", "1", "t");
  struct Case {
    Crash crash;
    std::string key;
  } cases[] = {
      {{"", "ui", "a.js:1:1", AVisit()}, "platform.metrika.error.install-number-must-non-negative"},
      {{"-1", "ui", "a.js:1:1", AVisit()},
       "platform.metrika.error.install-number-must-non-negative"},
      {{"1", "boom", "a.js:1:1", AVisit()}, "platform.metrika.error.unknown-crash-kind"},
      {{"1", "ui", "", AVisit()}, "platform.metrika.error.crash-without-code-location"},
      {{"1", "ui", "a.js:1:1", Visit{}}, "platform.metrika.error.crash-without-version"},
  };
  for (const auto& c : cases) {
    auto sent = client.SendCrash(ctx, c.crash);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Key(), c.key);
  }
  EXPECT_EQ(client.SendPageView(ctx, {"1", "", "", AVisit()}).error().Key(),
            "platform.metrika.error.section-view-without-address");
  EXPECT_EQ(client.SendEvent(ctx, {"1", "", "", AVisit()}).error().Key(),
            "platform.metrika.error.event-without-goal-name");
  Visit big = AVisit();
  big.os_version = std::string(1100, 'x');
  EXPECT_EQ(client.SendEvent(ctx, {"1", "active", "", big}).error().Key(),
            "platform.metrika.error.visit-parameters-longer-than-1");
}

TEST(Metrika, TheURLLimitIsTwoKilobytes) {
  // The endpoint is padded so that the whole address is exactly 2048 or 2049 bytes.
  auto url_of = [](std::size_t pad) {
    Client client("http://127.0.0.1:1/" + std::string(pad, 'a'), "1", "t");
    return client.RequestURL("1", "{}", {});
  };
  auto base = url_of(0);
  ASSERT_TRUE(base);
  const std::size_t fits = 2048 - base->size();
  auto at_limit = url_of(fits);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), 2048u);
  auto over = url_of(fits + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Key(), "platform.metrika.error.statistics-request-url-longer-than");
}

TEST(Metrika, ARefusalCarriesItsStatusAndTheCommentsReason) {
  CaptureServer server(403, "<html><!--   counter is blocked \n --></html>");
  Client client(server.URL(), "1", "secret-token");
  auto sent = client.SendEvent(base::Context::Background(), {"1", "active", "", AVisit()});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Key(), "platform.metrika.statistics-service-responded-2");
  EXPECT_EQ(sent.error().Message(),
            "the statistics service responded with 403: counter is blocked");
  EXPECT_EQ(ReasonOf("no comment"), "");
  EXPECT_EQ(ReasonOf("<!--" + std::string(200, 'r') + "-->").size(), 120u);
  EXPECT_EQ((ServerError{500, ""}).Error().Message(), "the statistics service responded with 500");
}

TEST(Metrika, ATransportFailureNamesNoTokenAndACancelIsTold) {
  Client client("http://127.0.0.1:1/collect", "1", "secret-token");
  auto sent = client.SendEvent(base::Context::Background(), {"1", "active", "", AVisit()});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Key(), "platform.metrika.error.send-statistics");
  EXPECT_THAT(sent.error().Message(), ::testing::Not(::testing::HasSubstr("secret-token")));

  CaptureServer slow;
  slow.Delay(std::chrono::seconds(3));
  Client waiting(slow.URL(), "1", "t");
  std::stop_source stop;
  std::jthread canceller([&] {
    slow.WaitFor(1);
    stop.request_stop();
  });
  auto cancelled =
      waiting.SendEvent(base::Context(stop.get_token()), {"1", "active", "", AVisit()});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().Is(kCanceled));
}

TEST(Metrika, InstallNumbersAndLoopbackEndpoints) {
  auto a = NewClientID();
  auto b = NewClientID();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_GT(std::stoull(*a), 0u);
  EXPECT_LT(std::stoull(*a), 1ull << 63);
  for (std::string ok : {"http://127.0.0.1:8080/collect", "http://127.1.2.3/", "https://[::1]:9/x",
                         "http://localhost:1"}) {
    EXPECT_EQ(LoopbackEndpoint(ok), ok);
  }
  for (std::string bad : {"http://example.com/", "https://mc.yandex.ru/collect",
                          "http://127.0.0.1@example.com/", "http://127.0.0.1.example.com/",
                          "ftp://127.0.0.1/", "http://10.0.0.1/", "http://localhost:x/"}) {
    EXPECT_EQ(LoopbackEndpoint(bad), "") << bad;
  }
}

}  // namespace
}  // namespace dravo::metrika
