#include "domain/mocks/rule.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "domain/mocks/base_url.h"
#include "l10n/lang.h"

namespace dravo::mocks {
namespace {

Rule Make(std::string id, std::string name, std::string path,
          std::vector<Condition> conditions = {}, bool enabled = true) {
  Rule rule = New(std::move(id), std::move(name));
  rule.enabled = enabled;
  rule.match.path = std::move(path);
  rule.match.conditions = std::move(conditions);
  return rule;
}

Request Get(std::string path, Values query = {}) {
  Request request;
  request.method = "GET";
  request.host = "api.example.com:8080";
  request.path = std::move(path);
  request.query = std::move(query);
  return request;
}

std::string Winner(const std::vector<Rule>& rules, const Request& request) {
  auto rule = Select(rules, request);
  return rule ? rule->id : "";
}

TEST(SelectTest, TheMostSpecificRuleWinsWhateverTheOrder) {
  Rule alpha = Make("1", "alpha", "/api/*");
  Rule zeta = Make("2", "zeta", "/api/users");
  EXPECT_EQ(Winner({alpha, zeta}, Get("/api/users")), "2");
  EXPECT_EQ(Winner({zeta, alpha}, Get("/api/users")), "2");
  EXPECT_EQ(Winner({zeta, alpha}, Get("/api/orders")), "1");
  EXPECT_EQ(Winner({zeta, alpha}, Get("/other")), "");
}

TEST(SelectTest, TiesGoByNameThenIDThenListOrder) {
  EXPECT_EQ(Winner({Make("1", "beta", "/a/*"), Make("2", "Alpha", "/a/*")}, Get("/a/b")), "2");
  EXPECT_EQ(Winner({Make("b", "Same", "/a/*"), Make("a", "same", "/a/*")}, Get("/a/b")), "a");
  Rule first = Make("x", "same", "/a/*");
  Rule second = first;
  second.response.status = 201;
  auto chosen = Select({first, second}, Get("/a/b"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->response.status, 200);
}

TEST(SelectTest, FailingConditionsNeverBlockALessSpecificRule) {
  Rule strict = Make("1", "strict", "/a", {{"query", "v", "2"}});
  Rule loose = Make("2", "loose", "/**");
  Rule off = Make("3", "off", "/a", {}, false);
  EXPECT_EQ(Winner({strict, loose, off}, Get("/a", {{"v", {"1"}}})), "2");
  EXPECT_EQ(Winner({strict, loose, off}, Get("/a", {{"v", {"1", "2"}}})), "1");
  EXPECT_EQ(Winner({strict}, Get("/a", {{"V", {"2"}}})), "");
  Rule blank = Make("4", "blank", "/a", {{"query", "v", ""}});
  EXPECT_EQ(Winner({blank}, Get("/a", {{"v", {""}}})), "4");
  EXPECT_EQ(Winner({blank}, Get("/a")), "");
}

TEST(SelectTest, TheBodyIsReadOnceAndOnlyAfterQueryConditionsHeld) {
  int reads = 0;
  Request request = Get("/orders", {{"kind", {"a"}}});
  request.method = "POST";
  request.content_type = "application/json";
  request.body = [&] {
    ++reads;
    return std::string(R"({"order":{"id":7,"tags":["x","y"]}})");
  };
  Rule by_query = Make("1", "q", "/orders", {{"query", "kind", "b"}, {"body", "order.id", "7"}});
  EXPECT_EQ(Winner({by_query}, request), "");
  EXPECT_EQ(reads, 0);
  Rule by_body = Make("2", "b", "/orders", {{"body", "order.tags[1]", "y"}});
  Rule by_id = Make("3", "c", "/orders", {{"body", "order.id", "8"}});
  EXPECT_EQ(Winner({by_query, by_body, by_id}, request), "2");
  EXPECT_EQ(reads, 1);
}

TEST(RuleTest, NewNormalizeAndContentType) {
  Rule rule = New("id", "Users");
  EXPECT_TRUE(rule.enabled);
  EXPECT_EQ(rule.match, (Match{"", "", "/", {}}));
  EXPECT_EQ(rule.response.status, 200);
  EXPECT_EQ(rule.response.ContentType(), "application/json");
  rule.name = "  Users ";
  rule.response.status = 0;
  rule.response.headers = {{" x-a ", " 1 "}, {"  ", "dropped"}, {"content-type", "text/plain"}};
  Rule normal = rule.Normalize();
  EXPECT_EQ(normal.name, "Users");
  EXPECT_EQ(normal.response.status, 200);
  EXPECT_EQ(normal.response.headers,
            (std::vector<Header>{{"x-a", " 1 "}, {"content-type", "text/plain"}}));
  EXPECT_EQ(normal.response.ContentType(), "text/plain");
  auto json = base::json::Marshal(New("i", "n"));
  ASSERT_TRUE(json);
  EXPECT_EQ(
      *json,
      R"({"id":"i","name":"n","enabled":true,"match":{"method":"","host":"","path":"/"},)"
      R"("response":{"status":200,"headers":[{"name":"Content-Type","value":"application/json"}],)"
      R"("delayMs":0}})");
}

TEST(RuleTest, ValidationOrder) {
  l10n::Set("en");
  struct Case {
    const char* what;
    void (*change)(Rule&);
    const l10n::Error* want;
  };
  const Case cases[] = {
      {"valid", [](Rule&) {}, nullptr},
      {"name", [](Rule& r) { r.name = " "; }, &kMockNameEmpty},
      {"name long", [](Rule& r) { r.name = std::string(129, 'n'); }, &kMockNameLong},
      {"name 128 runes",
       [](Rule& r) {
         r.name.clear();
         for (int i = 0; i < 128; ++i) r.name += "я";
       },
       nullptr},
      {"description", [](Rule& r) { r.description = std::string(2001, 'd'); }, &kDescriptionLong},
      {"path before status",
       [](Rule& r) {
         r.match.path = "x";
         r.response.status = 600;
       },
       &kPathInvalid},
      {"status 100", [](Rule& r) { r.response.status = 100; }, &kStatusInvalid},
      {"status 600", [](Rule& r) { r.response.status = 600; }, &kStatusInvalid},
      {"status 599", [](Rule& r) { r.response.status = 599; }, nullptr},
      {"delay -1", [](Rule& r) { r.response.delay_ms = -1; }, &kDelayInvalid},
      {"delay 60001", [](Rule& r) { r.response.delay_ms = 60001; }, &kDelayInvalid},
      {"delay before method",
       [](Rule& r) {
         r.response.delay_ms = 60001;
         r.match.method = "get";
       },
       &kDelayInvalid},
      {"method", [](Rule& r) { r.match.method = "get"; }, &kMethodInvalid},
      {"conditions",
       [](Rule& r) {
         r.match.conditions = {{"cookie", "a", ""}};
       },
       &kConditionSource},
  };
  for (const auto& c : cases) {
    Rule rule = New("id", "Users");
    c.change(rule);
    auto valid = rule.Validate();
    if (!c.want) {
      EXPECT_TRUE(valid) << c.what;
    } else {
      ASSERT_FALSE(valid) << c.what;
      EXPECT_TRUE(valid.error().Is(*c.want)) << c.what << ": " << valid.error().Message();
    }
  }
  EXPECT_EQ(kDelayInvalid.Message(), "response delay must be from 0 to 60,000 ms");
}

TEST(RuleTest, LiftInformational) {
  for (int status : {100, 101, 199}) {
    int lifted = status;
    EXPECT_EQ(LiftInformational(lifted), status);
    EXPECT_EQ(lifted, 200);
  }
  for (int status : {0, 99, 200, 204, 600}) {
    int kept = status;
    EXPECT_FALSE(LiftInformational(kept));
    EXPECT_EQ(kept, status);
  }
}

TEST(BaseURLTest, RewritesAbsoluteURLsOfTheBases) {
  struct Case {
    const char* text;
    const char* want;
  };
  const std::vector<std::string> bases = {" api.example.com ", "", "localhost:8080"};
  const Case cases[] = {
      {"see https://api.example.com/v1/users", "see {{baseUrl}}/v1/users"},
      {"HTTP://API.Example.COM", "{{baseUrl}}"},
      {R"({"next":"https:\/\/api.example.com\/v1?page=2"})",
       R"({"next":"{{baseUrl}}\/v1?page=2"})"},
      {"https://api.example.com.evil.net/x", "https://api.example.com.evil.net/x"},
      {"https://api.example.company/x", "https://api.example.company/x"},
      {"http://api.example.com:443/x", "{{baseUrl}}:443/x"},
      {"a http://localhost:8080/ b https://api.example.com\"", "a {{baseUrl}}/ b {{baseUrl}}\""},
      {"ftp://api.example.com/x", "ftp://api.example.com/x"},
      {"https://api.example.com\u00e9", "https://api.example.com\u00e9"},
      {"https://apixexample.com/", "https://apixexample.com/"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteBaseURLs(c.text, bases), c.want) << c.text;
}

TEST(BaseURLTest, ExpandReplacesEveryPlaceholder) {
  EXPECT_EQ(ExpandBaseURL("{{baseUrl}}/a and {{baseUrl}}/b {{baseUrl", "http://h:1"),
            "http://h:1/a and http://h:1/b {{baseUrl");
  EXPECT_EQ(ExpandBaseURL("none", "x"), "none");
}

}  // namespace
}  // namespace dravo::mocks
