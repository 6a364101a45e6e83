#include "domain/recorded/discover.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/recorded/fixture_test.h"

namespace dravo::recorded {
namespace {

using testing::At;
using testing::Call;
using testing::kHost;
using testing::WithHeader;
using testing::WithJSON;
using testing::WithQuery;

Plan DiscoverAll(const std::vector<Exchange>& exchanges,
                 std::vector<apiclient::Variable> variables = {}) {
  return Discover(exchanges, {}, variables, {});
}

TEST(Discover, LinksAnIdentifierFromABodyToALaterPath) {
  auto plan = DiscoverAll({Call("a", "POST", At("/users"), 201, R"({"data":{"id":"a7f3c9e1"}})"),
                           Call("b", "GET", At("/users/a7f3c9e1/orders"))});
  ASSERT_FALSE(plan.problem);
  ASSERT_EQ(plan.links.size(), 1u);
  const auto& link = plan.links[0];
  EXPECT_EQ(link.id, "a|body:data.id");
  EXPECT_EQ(link.from, "body");
  EXPECT_EQ(link.path, "data.id");
  EXPECT_EQ(link.variable, "userId");
  EXPECT_EQ(link.value, "a7f3c9e1");
  ASSERT_EQ(link.uses.size(), 1u);
  EXPECT_EQ(link.uses[0].id, "b|path|1");
  EXPECT_EQ(link.uses[0].place, "path");
  EXPECT_EQ(link.uses[0].template_text, "/users/{{userId}}/orders");
  EXPECT_EQ(plan.rows[1].url, At("/users/{{userId}}/orders"));
  EXPECT_EQ(plan.rows[1].name, "GET orders");
  EXPECT_EQ(plan.name, "POST users → GET orders");
  EXPECT_EQ(plan.values, 1);
}

struct RejectCase {
  const char* name;
  std::string response;
  Exchange use;
  const char* reason;
  const char* variable = "";
  std::vector<std::string> paths = {};
};

TEST(Discover, RejectionReasons) {
  auto get = [](const char* query) {
    return WithQuery(Call("b", "GET", At("/search")), "q", query);
  };
  std::vector<RejectCase> cases = {
      {"42", R"({"v":"42"})", get("42"), "short"},
      {"-999.9", R"({"v":-999.9})", get("-999.9"), "short"},
      {"abc", R"({"v":"abc"})", get("abc"), "short"},
      {"active", R"({"v":"active"})", get("active"), "common"},
      {"en-US", R"({"v":"en-US"})", get("en-US"), "common"},
      {"ru_RU", R"({"v":"ru_RU"})", get("ru_RU"), "common"},
      {"date", R"({"v":"2024-05-01T10:00:00Z"})", get("2024-05-01T10:00:00Z"), "date"},
      {"host", R"({"v":"api.example.com"})", get("api.example.com"), "host"},
      {"https", R"({"v":"https"})", get("https"), "host"},
      {"environment", R"({"v":"tenant-77"})", get("tenant-77"), "environment", "tenant"},
      {"ambiguous",
       R"({"a":"x9y8z7","b":"x9y8z7","c":"x9y8z7","d":"x9y8z7","e":"x9y8z7"})",
       get("x9y8z7"),
       "ambiguous",
       "",
       {"a", "b", "c"}},
      {"word after type", R"({"type":"orders"})", Call("b", "GET", At("/shop/orders")), "common"},
  };
  for (const auto& c : cases) {
    auto plan = DiscoverAll({Call("a", "GET", At("/source"), 200, c.response), c.use},
                            {{"tenant", "tenant-77", true, false}});
    ASSERT_EQ(plan.rejected.size(), 1u) << c.name;
    EXPECT_TRUE(plan.links.empty()) << c.name;
    const auto& r = plan.rejected[0];
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(r.source, 1) << c.name;
    EXPECT_EQ(r.step, 2) << c.name;
    EXPECT_EQ(r.variable, c.variable) << c.name;
    EXPECT_EQ(r.paths, c.paths) << c.name;
  }
}

TEST(Discover, ValuesThatAreLinked) {
  struct Case {
    const char* name;
    std::string response;
    Exchange use;
  } cases[] = {
      {"1000 is not short", R"({"n":1000})", WithQuery(Call("b", "GET", At("/s")), "n", "1000")},
      {"date in a path", R"({"d":"2024-05-01T10:00:00Z"})",
       Call("b", "GET", At("/days/2024-05-01T10:00:00Z"))},
      {"word after slug", R"({"slug":"orders"})", Call("b", "GET", At("/shop/orders"))},
      {"word after orderId", R"({"orderId":"orders"})", Call("b", "GET", At("/shop/orders"))},
  };
  for (const auto& c : cases) {
    auto plan = DiscoverAll({Call("a", "GET", At("/source"), 200, c.response), c.use});
    EXPECT_TRUE(plan.rejected.empty()) << c.name;
    EXPECT_EQ(plan.links.size(), 1u) << c.name;
  }
}

TEST(Discover, AValueInThreeEndpointsIsCommon) {
  auto plan = DiscoverAll({Call("a", "GET", At("/a"), 200, R"({"v":"shared-1"})"),
                           Call("b", "GET", At("/b"), 200, R"({"v":"shared-1"})"),
                           Call("c", "GET", At("/c"), 200, R"({"v":"shared-1"})"),
                           WithQuery(Call("d", "GET", At("/d")), "q", "shared-1")});
  ASSERT_EQ(plan.rejected.size(), 1u);
  EXPECT_EQ(plan.rejected[0].reason, "common");
}

TEST(Discover, OriginIsTheLatestStepBeforeTheFirstUse) {
  auto plan = DiscoverAll({Call("s1", "GET", At("/one"), 200, R"({"ref":"other-1"})"),
                           Call("s2", "GET", At("/two"), 200, R"({"ref":"k3y-55"})"),
                           WithQuery(Call("s3", "GET", At("/three")), "r", "k3y-55"),
                           Call("s4", "GET", At("/four"), 200, R"({"ref":"k3y-55"})"),
                           WithQuery(Call("s5", "GET", At("/five")), "r", "k3y-55")});
  ASSERT_EQ(plan.links.size(), 1u);
  EXPECT_EQ(plan.links[0].step, 2);
  ASSERT_EQ(plan.links[0].uses.size(), 2u);
  EXPECT_EQ(plan.links[0].uses[1].step, 5);
}

TEST(Discover, ResponsesThatGiveNoValues) {
  for (auto [status, body] :
       {std::pair{302, R"({"id":"a7f3c9e1"})"}, std::pair{500, R"({"id":"a7f3c9e1"})"},
        std::pair{200, R"({"id":"a7f3c9e1"} trailing)"}}) {
    auto plan = DiscoverAll(
        {Call("a", "POST", At("/users"), status, body), Call("b", "GET", At("/users/a7f3c9e1"))});
    EXPECT_TRUE(plan.links.empty()) << status;
    EXPECT_TRUE(plan.rejected.empty()) << status;
    EXPECT_EQ(plan.values, 0) << status;
  }
}

TEST(Discover, StepsAndProblems) {
  auto image = Call("img", "GET", At("/logo.png"));
  image.content_type = "image/png";
  auto plan = Discover({image}, {}, {}, {});
  ASSERT_TRUE(plan.problem);
  EXPECT_EQ(plan.problem->code, "noSteps");
  EXPECT_EQ(plan.rows[0].service, "image");
  plan = Discover({image}, {{"img", true}}, {}, {});
  EXPECT_FALSE(plan.problem);
  EXPECT_EQ(plan.rows[0].step, 1);
  plan = Discover({Call("a", "GET", At("/x"))}, {{"a", false}}, {}, {});
  EXPECT_EQ(plan.problem->code, "noSteps");

  std::vector<Exchange> many;
  for (int i = 0; i < 51; ++i) {
    many.push_back(Call("e" + std::to_string(i), "GET", At("/x"), 200, R"({"id":"abcdef12"})"));
  }
  plan = Discover(many, {}, {}, {});
  ASSERT_TRUE(plan.problem);
  EXPECT_EQ(plan.problem->code, "tooManySteps");
  EXPECT_EQ(plan.problem->message.args().at("max"), l10n::Arg(50.0));
  EXPECT_TRUE(plan.links.empty());
  EXPECT_EQ(plan.rows.size(), 51u);
  EXPECT_EQ(plan.Steps(), 0);
  EXPECT_EQ(plan.rows[50].step, 51);

  std::string big = "[";
  for (int i = 0; i < 20001; ++i) big += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
  plan = Discover({Call("a", "GET", At("/x"), 200, big + "]")}, {}, {}, {});
  ASSERT_TRUE(plan.problem);
  EXPECT_EQ(plan.problem->code, "tooManyValues");
  EXPECT_EQ(plan.addresses.size(), 1u);
}

TEST(Discover, ClassifiesServiceTraffic) {
  struct Case {
    const char* method;
    const char* url;
    const char* type;
    const char* reason;
  } cases[] = {{"head", "/x", "application/json", "head"},
               {"OPTIONS", "/x", "application/json", "preflight"},
               {"GET", "/f", "application/font-woff2", "font"},
               {"GET", "/s", "text/css; charset=utf-8", "style"},
               {"GET", "/j", "application/javascript", "script"},
               {"GET", "/v", "video/mp4", "media"},
               {"GET", "/x", "application/json", ""}};
  for (const auto& c : cases) {
    auto exchange = Call("a", c.method, At(c.url));
    exchange.content_type = c.type;
    EXPECT_EQ(Classify(exchange, {"api.example.com"}), c.reason) << c.type;
  }
  auto tracker = Call("t", "GET", "https://tracker.example.net/p");
  tracker.content_type = "text/plain";
  EXPECT_EQ(Classify(tracker, {"api.example.com"}), "analytics");
}

TEST(Discover, SecretLinksCarryNoValues) {
  auto login = Call("a", "POST", At("/login"), 200, R"({"token":"eyJhbGciOi.abc"})");
  login.headers["Set-Cookie"] = {"sid=9f8e7d6c5b; Path=/; HttpOnly"};
  auto keyed = Call("k", "GET", At("/key"), 200, R"({"key":"k-7788aa"})");
  auto use =
      WithHeader(WithHeader(Call("b", "GET", At("/me")), "Authorization", "Bearer eyJhbGciOi.abc"),
                 "Cookie", "sid=9f8e7d6c5b");
  use = WithHeader(use, "X-Auth", "Bearer k-7788aa");
  use.request.headers.back().key = "Authorization";
  auto plan = DiscoverAll({login, keyed, use});
  ASSERT_EQ(plan.links.size(), 3u);
  for (const auto& link : plan.links) {
    EXPECT_TRUE(link.secret) << link.id;
    EXPECT_EQ(link.value, "") << link.id;
    for (const auto& u : link.uses) EXPECT_EQ(u.was, "") << u.id;
  }
  EXPECT_EQ(plan.links[0].path, "token");
  EXPECT_EQ(plan.links[0].variable, "token");
  EXPECT_EQ(plan.links[0].uses[0].template_text, "Bearer {{token}}");
  EXPECT_EQ(plan.links[1].from, "cookie");
  EXPECT_EQ(plan.links[1].variable, "sid");
  EXPECT_EQ(plan.links[2].path, "key");
}

TEST(Discover, LinksInSourceThenResponseOrder) {
  auto plan = DiscoverAll(
      {Call("a", "GET", At("/a"), 200, R"({"first":"aaaa-1111","second":"bbbb-2222"})"),
       WithQuery(WithQuery(Call("b", "GET", At("/b")), "s", "bbbb-2222"), "f", "aaaa-1111")});
  ASSERT_EQ(plan.links.size(), 2u);
  EXPECT_EQ(plan.links[0].path, "first");
  EXPECT_EQ(plan.links[1].path, "second");
}

TEST(Discover, SuggestsSignInAndRefresh) {
  const char* answer =
      R"({"access_token":"at-000111222","refresh_token":"rt-333444555","expires_in":3600})";
  auto refresh = WithJSON(Call("r", "POST", At("/token"), 200,
                               R"({"access_token":"at-999888777","refresh_token":"rt-666"})"),
                          R"({"refresh_token":"rt-333444555"})");
  auto plan = DiscoverAll({Call("s", "POST", At("/login"), 200, answer), refresh});
  ASSERT_TRUE(plan.auth);
  EXPECT_EQ(plan.auth->sign_in, 1);
  EXPECT_EQ(plan.auth->refresh, 2);
  EXPECT_EQ(plan.auth->token_path, "access_token");
  EXPECT_EQ(plan.auth->refresh_path, "refresh_token");
  EXPECT_EQ(plan.auth->refresh_variable, "refreshToken");
  EXPECT_EQ(plan.auth->token_variable, "token");
  EXPECT_EQ(plan.auth->expires_path, "expires_in");

  plan = DiscoverAll(
      {Call("s", "POST", At("/login"), 200, R"({"access_token":"at-000111222"})"), refresh});
  EXPECT_FALSE(plan.auth);
}

}  // namespace
}  // namespace dravo::recorded
