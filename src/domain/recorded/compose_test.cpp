#include "domain/recorded/compose.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/recorded/discover.h"
#include "domain/recorded/fixture_test.h"
#include "domain/recorded/json_scan.h"

namespace dravo::recorded {
namespace {

using testing::At;
using testing::Call;
using testing::kHost;
using testing::On;
using testing::WithHeader;
using testing::WithJSON;
using testing::WithQuery;

Choices Counting() {
  Choices choices;
  auto counter = std::make_shared<int>(0);
  choices.new_id = [counter] { return "id-" + std::to_string(++*counter); };
  return choices;
}

Composition ComposeOK(const Plan& plan, Choices choices = Counting()) {
  auto result = Compose(choices, plan);
  EXPECT_TRUE(result.has_value());
  return result ? *result : Composition{};
}

std::vector<Exchange> UserAndOrders() {
  return {Call("a", "POST", At("/users"), 201, R"({"data":{"id":"a7f3c9e1","n":123456}})"),
          WithJSON(Call("b", "POST", At("/users/a7f3c9e1/orders"), 204),
                   R"({"user": "a7f3c9e1", "count": 123456, "note": "keep"})")};
}

TEST(Compose, PathAndBodyUsesBecomePlaceholders) {
  auto exchanges = UserAndOrders();
  auto plan = Discover(exchanges, {}, {}, {});
  auto out = ComposeOK(plan);
  ASSERT_EQ(out.composed.size(), 2u);
  const auto& orders = out.composed[1].request;
  EXPECT_EQ(orders.url, At("/users/{{userId}}/orders"));
  EXPECT_EQ(orders.body.text, R"({"user": "{{userId}}", "count": {{n}}, "note": "keep"})");
  const auto& source = out.composed[0].request;
  ASSERT_EQ(source.captures.size(), 2u);
  EXPECT_EQ(source.captures[0].path, "data.id");
  EXPECT_EQ(source.captures[0].variable, "userId");
  EXPECT_TRUE(source.captures[0].enabled);
  EXPECT_EQ(out.links, 2);
  EXPECT_EQ(out.created.size(), 2u);
  EXPECT_EQ(out.chain.name, "POST users → POST orders");
  EXPECT_EQ(out.chain.save_to, "run");
  EXPECT_EQ(out.chain.id, "id-3");

  // Quoted placeholders keep the body JSON; putting the recorded values back gives it again.
  std::string quoted = orders.body.text;
  for (auto pos = quoted.find("{{n}}"); pos != std::string::npos; pos = quoted.find("{{n}}")) {
    quoted.replace(pos, 5, "123456");
  }
  EXPECT_TRUE(ScanJSON(quoted).json);
  for (auto pos = quoted.find("{{userId}}"); pos != std::string::npos;
       pos = quoted.find("{{userId}}")) {
    quoted.replace(pos, 10, "a7f3c9e1");
  }
  EXPECT_EQ(quoted, exchanges[1].request.body.text);
}

TEST(Compose, SwitchedOffUsesAndLinksStayAsRecorded) {
  auto plan = Discover(UserAndOrders(), {}, {}, {});
  ASSERT_EQ(plan.links.size(), 2u);
  auto choices = Counting();
  choices.off = {plan.links[0].uses[0].id};  // the path use of userId
  auto out = ComposeOK(plan, choices);
  EXPECT_EQ(out.composed[1].request.url, At("/users/a7f3c9e1/orders"));
  // Named after the body member now that no path segment names it.
  EXPECT_NE(out.composed[1].request.body.text.find(R"("user": "{{user}}")"), std::string::npos);

  choices = Counting();
  choices.off = {plan.links[0].id};
  out = ComposeOK(plan, choices);
  EXPECT_EQ(out.composed[1].request.url, At("/users/a7f3c9e1/orders"));
  EXPECT_EQ(out.composed[1].request.body.text.find("{{userId}}"), std::string::npos);
  ASSERT_EQ(out.composed[0].request.captures.size(), 1u);
  EXPECT_EQ(out.composed[0].request.captures[0].variable, "n");
  EXPECT_EQ(out.links, 1);
}

std::vector<Exchange> BearerCalls() {
  return {WithHeader(Call("a", "GET", At("/me")), "Authorization", "Bearer sekret-token-1"),
          WithHeader(Call("b", "GET", At("/you")), "Authorization", "Bearer sekret-token-1")};
}

TEST(Compose, UnlinkedSecrets) {
  auto plan = Discover(BearerCalls(), {}, {}, {});
  auto choices = Counting();
  choices.environment = true;
  auto out = ComposeOK(plan, choices);
  EXPECT_EQ(out.composed[0].request.headers[0].value, "Bearer {{token}}");
  EXPECT_EQ(out.composed[1].request.headers[0].value, "Bearer {{token}}");
  ASSERT_EQ(out.variables.size(), 1u);  // one value, one variable
  EXPECT_EQ(out.variables[0].key, "token");
  EXPECT_EQ(out.variables[0].value, "sekret-token-1");
  EXPECT_TRUE(out.variables[0].secret);
  EXPECT_EQ(out.secrets[0], (Secret{1, "header", "Authorization", "token", false}));
  EXPECT_EQ(out.kept, 0);

  out = ComposeOK(plan);
  EXPECT_EQ(out.composed[0].request.headers[0].value, "Bearer sekret-token-1");
  EXPECT_EQ(out.kept, 2);
  EXPECT_EQ(out.secrets[0], (Secret{1, "header", "Authorization", "", false}));
  EXPECT_TRUE(out.variables.empty());

  plan = Discover(BearerCalls(), {}, {{"apiToken", "sekret-token-1", true, true}}, {});
  out = ComposeOK(plan);
  EXPECT_EQ(out.composed[0].request.headers[0].value, "Bearer {{apiToken}}");
  EXPECT_EQ(out.secrets[0], (Secret{1, "header", "Authorization", "apiToken", true}));
  EXPECT_TRUE(out.variables.empty());
}

TEST(Compose, NewSecretNamesAvoidNamesInUse) {
  auto plan = Discover(BearerCalls(), {}, {{"token", "other", false, false}}, {});
  auto choices = Counting();
  choices.environment = true;
  auto out = ComposeOK(plan, choices);
  ASSERT_EQ(out.variables.size(), 1u);
  EXPECT_EQ(out.variables[0].key, "token2");
}

TEST(Compose, AddressVariables) {
  auto exchanges = UserAndOrders();
  auto plan = Discover(exchanges, {}, {{"baseUrl", "https://api.example.com/", true, false}}, {});
  ASSERT_EQ(plan.addresses.size(), 1u);
  EXPECT_EQ(plan.addresses[0].variable, "baseUrl");
  auto out = ComposeOK(plan);
  EXPECT_EQ(out.composed[0].request.url, "{{baseUrl}}/users");
  EXPECT_EQ(out.composed[1].request.url, "{{baseUrl}}/users/{{userId}}/orders");

  auto choices = Counting();
  choices.addresses = {{kHost, " "}};
  out = ComposeOK(plan, choices);
  EXPECT_EQ(out.composed[0].request.url, At("/users"));
  choices.addresses = {{kHost, "not a name"}};
  out = ComposeOK(plan, choices);
  EXPECT_EQ(out.composed[0].request.url, At("/users"));
}

Existing SavedUser(std::string id) {
  Existing existing;
  existing.request.id = apiclient::RequestID(id);
  existing.request.name = "User";
  existing.request.method = "GET";
  existing.request.url = "{{baseUrl}}/users/{{uid}}";
  existing.folder = "users";
  existing.label = "users/User";
  return existing;
}

TEST(Compose, ReusesSavedRequestsThatFit) {
  std::vector<Exchange> exchanges = {
      Call("a", "POST", At("/users"), 201, R"({"id":"a7f3c9e1"})"),
      Call("b", "GET", At("/users/a7f3c9e1"), 200, R"({"id":"a7f3c9e1","friend":"f00dbabe1"})"),
      Call("c", "GET", At("/users/f00dbabe1"))};
  std::vector<apiclient::Variable> variables = {{"baseUrl", kHost, true, false}};
  auto plan = Discover(exchanges, {}, variables, {SavedUser("r1")});
  EXPECT_EQ(plan.rows[1].reuse, (Reuse{apiclient::RequestID("r1"), "users", "users/User"}));
  auto out = ComposeOK(plan);
  EXPECT_EQ(out.reused, 1);
  EXPECT_EQ(out.created.size(), 1u);
  EXPECT_EQ(out.composed[0].request.captures[0].variable, "uid");
  ASSERT_EQ(out.updated.size(), 1u);  // both reusing steps add to one request
  EXPECT_EQ(out.updated[0].captures.size(), 1u);
  EXPECT_EQ(out.updated[0].captures[0].path, "friend");

  auto body = WithJSON(Call("b", "GET", At("/users/a7f3c9e1")), R"({"user":"a7f3c9e1"})");
  plan = Discover({exchanges[0], body}, {}, variables, {SavedUser("r1")});
  EXPECT_FALSE(plan.rows[1].reuse);
}

TEST(Compose, SignInBlock) {
  const char* answer = R"({"access_token":"at-000111222","refresh_token":"rt-333444555"})";
  std::vector<Exchange> exchanges = {
      Call("s", "POST", At("/login"), 200, answer),
      WithHeader(Call("m", "GET", At("/me")), "Authorization", "Bearer at-000111222"),
      WithJSON(Call("r", "POST", At("/token"), 200, R"({"access_token":"at-999888777"})"),
               R"({"refresh_token":"rt-333444555"})")};
  auto plan = Discover(exchanges, {}, {}, {});
  ASSERT_TRUE(plan.auth);
  auto choices = Counting();
  choices.sign_in = true;
  auto out = ComposeOK(plan, choices);
  ASSERT_TRUE(out.chain.auth);
  EXPECT_EQ(out.chain.auth->sign_in, out.composed[0].request.id);
  EXPECT_EQ(out.chain.auth->refresh, out.composed[2].request.id);
  EXPECT_EQ(out.chain.auth->token_variable, "token");
  EXPECT_EQ(out.chain.auth->refresh_variable, "refreshToken");
  ASSERT_EQ(out.chain.steps.size(), 1u);
  EXPECT_EQ(out.chain.steps[0].request, out.composed[1].request.id);
  EXPECT_EQ(out.created.size(), 3u);

  choices.off = {plan.auth->refresh_link};
  out = ComposeOK(plan, choices);
  EXPECT_FALSE(out.chain.auth);
  EXPECT_EQ(out.chain.steps.size(), 3u);
}

TEST(Compose, Expectations) {
  EXPECT_TRUE(Expectation(0).empty());
  EXPECT_TRUE(Expectation(600).empty());
  auto expect = Expectation(204);
  ASSERT_EQ(expect.size(), 1u);
  EXPECT_EQ(expect[0].kind, "status");
  EXPECT_EQ(expect[0].value, "204");
}

TEST(Compose, RebuildsACookieHeader) {
  auto login = Call("a", "POST", At("/login"));
  login.headers["Set-Cookie"] = {"sid=9f8e7d6c5b; Path=/"};
  auto plan = Discover(
      {login, WithHeader(Call("b", "GET", At("/me")), "Cookie", "a=1; sid=9f8e7d6c5b; broken")}, {},
      {}, {});
  auto out = ComposeOK(plan);
  EXPECT_EQ(out.composed[1].request.headers[0].value, "a=1; sid={{sid}}");
}

TEST(Compose, APlanWithAProblemIsTheError) {
  auto plan = Discover({}, {}, {}, {});
  auto result = Compose(Counting(), plan);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Key(), "domain.chain.traffic.no-steps");
}

}  // namespace
}  // namespace dravo::recorded
