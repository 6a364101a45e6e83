#include "app/contracts/body_models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/contracts/test_support.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

const base::Context kBackground;

contract::KeySeen Seen(std::string host, std::string method, std::string path_template,
                       std::int64_t at = 0) {
  return {{std::move(host), std::move(method), std::move(path_template), 200},
          base::FromUnixMillis(at)};
}

TEST(BodyModel, BlankAndBrokenBodiesHaveProblems) {
  EXPECT_EQ(ModelOfBody(" \n\t ").problem->code, "empty");
  EXPECT_EQ(ModelOfBody("").problem->code, "empty");
  BodyModel broken = ModelOfBody("{\n  \"a\": 1,\n  \"b\": \n");
  ASSERT_TRUE(broken.problem);
  EXPECT_EQ(broken.problem->code, "invalid");
  EXPECT_EQ(broken.problem->at.line, 3);
  EXPECT_TRUE(broken.fields.empty());
  BodyModel fine = ModelOfBody(R"({"a":{"b":1}})");
  EXPECT_FALSE(fine.problem);
  EXPECT_EQ(fine.fields.size(), 2u);
  EXPECT_FALSE(fine.contract);
}

TEST(BodyModel, PicksTheContractThatFitsTheReference) {
  struct Case {
    std::string name;
    std::vector<contract::KeySeen> keys;
    ModelRef ref;
    std::optional<std::string> host;  // the chosen key's host, none for no choice
  } cases[] = {
      {"latest host wins",
       {Seen("a.test", "GET", "/users/{id}", 1), Seen("b.test", "GET", "/users/{id}", 2)},
       {"", "GET", "/users/42", 200},
       "b.test"},
      {"exact after * beats covered templates",
       {Seen("a.test", "GET", "/users/list"), Seen("b.test", "GET", "/users/{id}")},
       {"", "GET", "/users/*", 200},
       "b.test"},
      {"** over two templates is ambiguous",
       {Seen("a.test", "GET", "/users/{id}"), Seen("a.test", "GET", "/users/{id}/orders")},
       {"", "", "/users/**", 200},
       std::nullopt},
      {"two methods without a method is ambiguous",
       {Seen("a.test", "GET", "/users/{id}"), Seen("a.test", "POST", "/users/{id}")},
       {"", "", "/users/7", 200},
       std::nullopt},
      {"host without port matches any port",
       {Seen("API.test:8443", "GET", "/users/{id}")},
       {"api.test", "GET", "/users/7", 200},
       "API.test:8443"},
      {"host with port must match it",
       {Seen("api.test", "GET", "/users/{id}")},
       {"api.test:8443", "GET", "/users/7", 200},
       std::nullopt},
      {"host with port ignoring case",
       {Seen("API.TEST:8443", "GET", "/users/{id}")},
       {"api.test:8443", "get", "/users/7", 200},
       "API.TEST:8443"},
  };
  for (const Case& c : cases) {
    auto key = PickContract(c.keys, c.ref);
    EXPECT_EQ(key.has_value(), c.host.has_value()) << c.name;
    if (key && c.host) {
      EXPECT_EQ(key->host, *c.host) << c.name;
    }
  }
  EXPECT_EQ(ExactTemplate("/users/*/orders/**"), "/users/{id}/orders/**");
  EXPECT_EQ(BareHost(" [::1]:9000 "), "::1");
  EXPECT_EQ(BareHost("Api.Test."), "api.test");
}

TEST(BodyModel, JsonBodiesBySniffing) {
  EXPECT_TRUE(JsonBody("application/json", "x"));
  EXPECT_TRUE(JsonBody("text/plain", " \n[1]"));
  EXPECT_FALSE(JsonBody("text/plain", "hello"));
  EXPECT_FALSE(JsonBody("image/png", "[1]"));
}

class BodyModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db =
        sqlite::Database::Open(kBackground, sqlite::DefaultOptions(dir_.File("workspace.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    exchanges_.emplace(*db_);
    contracts_.emplace(*db_);
  }

  BodyModels Models() {
    return BodyModels({.contracts = &*contracts_,
                       .exchanges = &*exchanges_,
                       .open = [this](const BodySource& s) { return OpenBody(bodies_, s); }});
  }

  // A contract of GET api.test:8080/users/{id} 200 from the answers.
  void Learn(const std::vector<traffic::Exchange>& answers) {
    ASSERT_TRUE(exchanges_->SaveBatch(kBackground, answers));
    const auto key = contract::KeyOf(answers[0]);
    auto done = contracts_->Update(kBackground, {key}, {}, [&](std::vector<contract::Contract> cs) {
      for (const auto& a : answers) {
        (void)cs[0].Observe({a.id.String(), a.started_at, a.server.address,
                             contract::Parse(a.response->body.inline_bytes).value()});
      }
      return cs;
    });
    ASSERT_TRUE(done) << done.error().Message();
  }

  ::dravo::testing::TempDir dir_;
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::ExchangeRepository> exchanges_;
  std::optional<sqlite::ContractRepository> contracts_;
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
};

TEST_F(BodyModelsTest, CheckShowsWhatTheBodyLacksAgainstAFormedContract) {
  std::vector<traffic::Exchange> answers;
  for (int i = 0; i < 3; ++i) answers.push_back(JSONExchange(R"({"id":1,"name":"a"})"));
  Learn(answers);
  // A mock of GET /users/* answering without "name".
  auto checked =
      Models().Check(kBackground, ModelOfBody(R"({"id":2})"), {"", "GET", "/users/*", 200});
  ASSERT_TRUE(checked) << checked.error().Message();
  ASSERT_TRUE(checked->contract);
  ASSERT_EQ(checked->drifts.size(), 1u);
  EXPECT_EQ(checked->drifts[0].path, "name");
  EXPECT_EQ(checked->drifts[0].kind, "missing");
  bool missing_row = false;
  for (const auto& f : checked->fields) missing_row |= f.path == "name" && !f.present;
  EXPECT_TRUE(missing_row);

  // The recorded response is checked; its request side never is.
  auto response = Models().OfExchange(kBackground, answers[0].id.String(), "response");
  ASSERT_TRUE(response && *response);
  EXPECT_TRUE((*response)->contract);
  EXPECT_TRUE((*response)->drifts.empty());
  auto unknown = Models().OfExchange(kBackground, answers[0].id.String(), "upstream");
  EXPECT_FALSE(unknown);
}

TEST_F(BodyModelsTest, MockBodyFilesAreSniffedAndChecked) {
  std::vector<traffic::Exchange> answers;
  for (int i = 0; i < 3; ++i) answers.push_back(JSONExchange(R"({"id":1,"name":"a"})"));
  Learn(answers);
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name)) << text;
    return dir_.File(name);
  };
  mocks::Rule rule;
  rule.match.method = "GET";
  rule.match.path = "/users/*";
  rule.response.status = 200;
  rule.response.body_file = write("user.json", R"({"id":2})");
  auto model = Models().OfRule(kBackground, rule);
  ASSERT_TRUE(model) << model.error().Message();
  ASSERT_TRUE(*model);
  ASSERT_TRUE((*model)->contract);
  bool missing_row = false;
  for (const auto& f : (*model)->fields) missing_row |= f.path == "name" && !f.present;
  EXPECT_TRUE(missing_row);

  struct Case {
    std::string name;
    std::string text;
    bool modelled;
  } cases[] =
      {
          {"list.json", "[1]", true},       {"list.txt", " [1]", true},
          {"note.txt", "hello", false},     {"empty.json", "", false},
          {"broken.json", "{\"a\":", true},  // a model with the problem, not an error
      };
  for (const Case& c : cases) {
    rule.response.body_file = write(c.name, c.text);
    auto got = Models().OfRule(kBackground, rule);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->has_value(), c.modelled) << c.name;
  }
  rule.response.body_file = dir_.File("gone.json");
  auto gone = Models().OfRule(kBackground, rule);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

TEST_F(BodyModelsTest, AFormingContractGivesRowsButNoDrifts) {
  Learn({JSONExchange(R"({"id":1,"name":"a"})")});
  auto checked =
      Models().Check(kBackground, ModelOfBody(R"({"id":2})"), {"", "GET", "/users/7", 200});
  ASSERT_TRUE(checked);
  ASSERT_TRUE(checked->contract);
  EXPECT_FALSE(checked->contract->Formed());
  EXPECT_TRUE(checked->drifts.empty());
  EXPECT_FALSE(checked->fields.empty());
}

}  // namespace
}  // namespace dravo::app
