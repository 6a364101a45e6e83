// Discovery and composition over mutated selections: recorded traffic comes from any site, so
// no selection may crash them, and each one gives a plan or a problem.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "domain/recorded/compose.h"
#include "domain/recorded/discover.h"
#include "domain/recorded/fixture_test.h"

namespace dravo::recorded {
namespace {

using testing::At;
using testing::Call;
using testing::WithHeader;
using testing::WithJSON;
using testing::WithQuery;

std::vector<Exchange> Seed() {
  auto login = Call("s", "POST", At("/login"), 200,
                    R"({"access_token":"at-000111222","refresh_token":"rt-333444555",)"
                    R"("expires_in":3600,"user":{"id":"a7f3c9e1"}})");
  login.headers["Set-Cookie"] = {"sid=9f8e7d6c5b; Path=/"};
  login.headers["X-Request-Key"] = {"rk-55667788"};
  auto me = WithHeader(Call("m", "GET", At("/users/a7f3c9e1/orders"), 200,
                            R"([{"id":"o-1234567"},{"id":"o-7654321","tags":["x","yyyy"]}])"),
                       "Authorization", "Bearer at-000111222");
  me = WithHeader(me, "Cookie", "a=1; sid=9f8e7d6c5b; broken");
  auto order = WithJSON(Call("o", "PUT", At("/orders/o-1234567"), 204),
                        R"({"user":"a7f3c9e1","key":"rk-55667788","n":[1,2,{"p":"passw0rd!"}]})");
  order = WithQuery(order, "token", "at-000111222");
  auto refresh = WithJSON(Call("r", "POST", At("/token"), 200, R"({"access_token":"at-9"})"),
                          R"({"refresh_token":"rt-333444555"})");
  refresh.request.body.form = {{"password", "pw-12345", true, ""}};
  return {login, me, order, refresh};
}

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  std::size_t Pick(std::size_t n) { return n == 0 ? 0 : random_() % n; }

  void Text(std::string& text) {
    static const char kBytes[] = "{}[]\":,\\/ ?=;%{{}}0123456789abcXYZ\xff\x80\xd0\n";
    switch (Pick(5)) {
      case 0:
        if (!text.empty()) text.erase(Pick(text.size()), 1 + Pick(4));
        break;
      case 1:
        text.insert(Pick(text.size() + 1), 1, kBytes[Pick(sizeof kBytes - 1)]);
        break;
      case 2:
        if (!text.empty()) text[Pick(text.size())] = kBytes[Pick(sizeof kBytes - 1)];
        break;
      case 3:
        text.resize(Pick(text.size() + 1));
        break;
      default:
        text += text.substr(0, Pick(text.size() + 1));
        break;
    }
  }

  void Exchanges(std::vector<Exchange>& exchanges) {
    for (int n = 1 + static_cast<int>(Pick(4)); n > 0; --n) {
      auto& e = exchanges[Pick(exchanges.size())];
      switch (Pick(10)) {
        case 0:
          Text(e.body);
          break;
        case 1:
          Text(e.request.url);
          break;
        case 2:
          Text(e.request.body.text);
          break;
        case 3:
          if (!e.request.headers.empty())
            Text(e.request.headers[Pick(e.request.headers.size())].value);
          break;
        case 4:
          e.status = static_cast<int>(Pick(700));
          break;
        case 5:
          e.request.body.mode = Pick(2) ? "json" : "form";
          break;
        case 6:
          Text(e.content_type);
          break;
        case 7:
          exchanges.push_back(exchanges[Pick(exchanges.size())]);
          break;
        case 8:
          if (exchanges.size() > 1) exchanges.erase(exchanges.begin() + Pick(exchanges.size()));
          return;
        default:
          Text(e.request.method);
          break;
      }
    }
  }

 private:
  std::mt19937 random_;
};

TEST(RecordedMutation, EverySelectionGivesAPlanOrAProblem) {
  Mutator mutate(20261227);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<apiclient::Variable> variables = {{"baseUrl", "https://api.example.com", true, false},
                                                {"pw", "pw-12345", true, true}};
  int runs = 0;
  for (; runs < 100000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    auto exchanges = Seed();
    mutate.Exchanges(exchanges);
    std::map<std::string, bool> include;
    if (mutate.Pick(4) == 0) include[exchanges[mutate.Pick(exchanges.size())].key] = mutate.Pick(2);
    auto plan = Discover(exchanges, include, variables, {});
    Choices choices;
    choices.environment = mutate.Pick(2);
    choices.sign_in = mutate.Pick(2);
    choices.new_id = [n = 0]() mutable { return "id-" + std::to_string(++n); };
    for (const auto& link : plan.links) {
      if (mutate.Pick(3) == 0) choices.off.insert(link.id);
      for (const auto& use : link.uses) {
        if (mutate.Pick(3) == 0) choices.off.insert(use.id);
      }
    }
    auto composed = Compose(choices, plan);
    ASSERT_EQ(composed.has_value(), !plan.problem) << runs;
    if (composed) {
      ASSERT_EQ(composed->composed.size(), plan.steps.size());
      for (const auto& link : plan.links) {
        if (link.secret) {
          ASSERT_TRUE(link.value.empty());
        }
      }
    }
  }
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace dravo::recorded
