#include "domain/recorded/naming.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace dravo::recorded {
namespace {

Link BodyLink(std::string key, std::string parent) {
  Link link;
  link.from = "body";
  link.key = key;
  link.parent = parent;
  link.path = parent.empty() ? key : parent + "." + key;
  return link;
}

Use UseAt(std::string place, std::string name, std::string before = "") {
  Use use;
  use.place = place;
  use.name = name;
  use.before = before;
  return use;
}

TEST(Naming, Singular) {
  struct Case {
    const char* word;
    const char* singular;
  } cases[] = {{"categories", "category"},
               {"Addresses", "Address"},
               {"boxes", "box"},
               {"branches", "branch"},
               {"wishes", "wish"},
               {"class", "class"},
               {"status", "status"},
               {"users", "user"},
               {"s", "s"},
               {"ies", "ie"},
               {"data", "data"}};
  for (const auto& c : cases) EXPECT_EQ(Singular(c.word), c.singular) << c.word;
}

TEST(Naming, VariableOfALink) {
  struct Case {
    const char* from;
    const char* key;
    const char* parent;
    std::vector<Use> uses;
    const char* name;
  } cases[] = {
      {"body", "access_token", "", {}, "token"},
      {"body", "id_token", "", {}, "token"},
      {"body", "auth-token", "", {}, "token"},
      {"body", "jwt", "data", {}, "token"},
      {"body", "refresh_token", "", {}, "refreshToken"},
      {"header", "X-Auth-Token", "", {}, "token"},
      {"cookie", "SID", "", {}, "sid"},
      {"header", "X-Request-Key", "", {}, "xRequestKey"},
      {"body", "id", "data", {UseAt("query", "id")}, "id"},
      {"body", "id", "order", {}, "orderId"},
      {"body", "id", "orders", {}, "orderId"},
      {"body", "id", "data", {UseAt("path", "/categories/x", "categories")}, "categoryId"},
      {"body", "id", "data", {UseAt("query", "customerId")}, "customerId"},
      {"body", "id", "data", {UseAt("body", "items[0]")}, "id"},
      {"body", "имя", "", {}, "value"},
      {"body", "orderNumber", "", {}, "orderNumber"},
  };
  for (const auto& c : cases) {
    auto link = BodyLink(c.key, c.parent);
    link.from = c.from;
    if (link.from != "body") link.path = c.key;
    EXPECT_EQ(VariableFor(link, c.uses), c.name) << c.key;
  }
}

TEST(Naming, ClaimSharesNamesOnlyBetweenLifetimesThatDoNotOverlap) {
  Names overlapping;
  EXPECT_EQ(overlapping.Claim("token", {0, 3}), "token");
  EXPECT_EQ(overlapping.Claim("token", {1, 4}), "token2");
  EXPECT_EQ(overlapping.Claim("token", {2, 5}), "token3");

  Names handed_over;
  EXPECT_EQ(handed_over.Claim("token", {0, 1}), "token");
  EXPECT_EQ(handed_over.Claim("token", {1, 3}), "token");

  Names reserved;
  reserved.Register("baseUrl", {-1, 10});
  EXPECT_EQ(reserved.Claim("baseUrl", {0, 0}), "baseUrl2");
}

TEST(Naming, SecretBases) {
  struct Case {
    const char* place;
    const char* label;
    const char* prefix;
    const char* base;
  } cases[] = {
      {"header", "Authorization", "Bearer ", "token"},
      {"header", "Authorization", "basic ", "basicAuth"},
      {"header", "X-Api-Key", "", "xApiKey"},
      {"body", "credentials.password", "", "password"},
      {"body", "tokens[0]", "", "tokens"},
      {"cookie", "sid", "", "sid"},
      {"query", "пароль", "", "value"},
  };
  for (const auto& c : cases) {
    Slot slot;
    slot.place = c.place;
    slot.label = c.label;
    slot.prefix = c.prefix;
    EXPECT_EQ(SecretBase(slot), c.base) << c.label;
  }
}

TEST(Naming, StepAndChainNames) {
  struct Case {
    const char* method;
    const char* url;
    const char* name;
  } cases[] = {
      {"get", "https://example.com", "GET /"},
      {"get", "https://example.com/", "GET /"},
      {"GET", "https://example.com/shop/users/42", "GET users/42"},
      {"POST", "https://example.com/orders/{{orderId}}/items", "POST items"},
      {"GET", "https://example.com/orders/{{orderId}}", "GET orders/{{orderId}}"},
      {"GET", "https://example.com/a%20b//", "GET a b"},
      {"GET", "https://example.com/42", "GET 42"},
  };
  for (const auto& c : cases) EXPECT_EQ(StepName(c.method, c.url), c.name) << c.url;

  auto long_name = StepName("GET", "https://example.com/" + std::string(200, 'x'));
  EXPECT_EQ(long_name, "GET " + std::string(124, 'x'));
  auto cyrillic = StepName(
      "GET", "https://example.com/" + std::string(200 / 2, 'x') + std::string(100, ' ') + "я");
  EXPECT_LE(base::utf8::Count(cyrillic), 128u);

  EXPECT_EQ(ChainName({}), "");
  EXPECT_EQ(ChainName({"GET users"}), "GET users");
  EXPECT_EQ(ChainName({"Sign in", "GET x", "GET users"}), "Sign in → GET users");
  auto cut = ChainName({std::string(100, 'a'), std::string(100, 'b')});
  EXPECT_EQ(base::utf8::Count(cut), 128u);
  EXPECT_TRUE(cut.ends_with("b"));
}

}  // namespace
}  // namespace dravo::recorded
