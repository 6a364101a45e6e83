#include "app/contracts/contract_cases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/contracts/test_support.h"
#include "domain/contract/errors.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using ::testing::ElementsAre;

const base::Context kBackground;

// The store whose read of a contract by id can be made to fail.
class FlakyContracts final : public sqlite::ContractRepository {
 public:
  using sqlite::ContractRepository::ContractRepository;
  l10n::Result<contract::Contract> ContractByID(const base::Context& ctx,
                                                std::int64_t id) override {
    if (fail_reads) return std::unexpected(l10n::Error::Plain("disk gone"));
    return sqlite::ContractRepository::ContractByID(ctx, id);
  }
  bool fail_reads = false;
};

class ContractCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db =
        sqlite::Database::Open(kBackground, sqlite::DefaultOptions(dir_.File("workspace.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    exchanges_.emplace(*db_);
    contracts_.emplace(*db_);
  }

  ContractCases Cases() {
    return ContractCases({.contracts = &*contracts_,
                          .exchanges = &*exchanges_,
                          .open = [this](const BodySource& s) { return OpenBody(bodies_, s); },
                          .announce = [this](const ContractChange& c) { announced_.push_back(c); },
                          .contracts_changed = {},
                          .now = base::Now,
                          .unavailable = contract::kContractNotFound});
  }

  // Records the answers and observes them into their contract, as the live analysis does.
  void Observe(const std::vector<traffic::Exchange>& answers) {
    ASSERT_TRUE(exchanges_->SaveBatch(kBackground, answers));
    const auto key = contract::KeyOf(answers[0]);
    std::vector<std::string> ids;
    for (const auto& a : answers) ids.push_back(a.id.String());
    auto done =
        contracts_->Update(kBackground, {key}, ids, [&](std::vector<contract::Contract> cs) {
          for (const auto& a : answers) {
            auto shape = contract::Parse(a.response->body.inline_bytes);
            EXPECT_TRUE(shape);
            (void)cs[0].Observe({a.id.String(), a.started_at, a.server.address, *shape});
          }
          return cs;
        });
    ASSERT_TRUE(done) << done.error().Message();
  }

  testing::TempDir dir_;
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::ExchangeRepository> exchanges_;
  std::optional<FlakyContracts> contracts_;
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
  std::vector<ContractChange> announced_;
};

TEST_F(ContractCasesTest, AnAcceptThatCannotBeReadBackIsStillMadeAndAnnounced) {
  Observe({JSONExchange(R"({"id":1})"), JSONExchange(R"({"id":2})"), JSONExchange(R"({"id":3})"),
           JSONExchange(R"({"id":"x"})")});
  auto evidence = Cases().Evidence(kBackground, {"api.test:8080", "/users", "", false});
  ASSERT_TRUE(evidence) << evidence.error().Message();
  ASSERT_EQ(evidence->size(), 1u);
  const auto& event = evidence->front().contract.events.at(0);
  // The last match and the first exchange after the change are both still recorded.
  EXPECT_EQ(evidence->front().sequences.size(), 2u);

  contracts_->fail_reads = true;
  auto accepted = Cases().AcceptEvent(kBackground, event.id);
  ASSERT_TRUE(accepted) << accepted.error().Message();
  EXPECT_EQ(accepted->contract.id, evidence->front().contract.id);
  ASSERT_EQ(announced_.size(), 1u);
  ASSERT_EQ(announced_[0].marks.size(), 1u);
  EXPECT_EQ(announced_[0].marks[0].total, 0);
  contracts_->fail_reads = false;
  auto stored = contracts_->EventOf(kBackground, event.id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Accepted());

  // A refusal changes nothing and tells nobody.
  EXPECT_EQ(Cases().UndoChange(kBackground, event.drifts[0].id).error(), contract::kUndoWholeEvent);
  EXPECT_EQ(announced_.size(), 1u);
}

TEST_F(ContractCasesTest, ResponseModels) {
  traffic::Exchange text = JSONExchange("hello");
  text.response->body.media_type.kind = traffic::kKindText;
  traffic::Exchange broken = JSONExchange(R"({"id":)");
  traffic::Exchange cut = JSONExchange(R"({"id":1,"tags":[]})");
  cut.response->truncated = true;
  ASSERT_TRUE(exchanges_->SaveBatch(kBackground, {text, broken, cut}));
  auto cases = Cases();
  for (const auto& none : {text, broken}) {
    auto model = cases.Model(kBackground, none.id.String());
    ASSERT_TRUE(model) << model.error().Message();
    EXPECT_FALSE(model->has_value()) << none.id.String();
  }
  auto model = cases.Model(kBackground, cut.id.String());
  ASSERT_TRUE(model && *model);
  EXPECT_TRUE((*model)->shape.partial.body);
  EXPECT_FALSE((*model)->contract.has_value());
  EXPECT_FALSE((*model)->analyzed);
  ASSERT_EQ((*model)->fields.size(), 2u);
  EXPECT_EQ((*model)->fields[1].path, "tags");
  EXPECT_FALSE(cases.Model(kBackground, "missing"));
}

TEST(ContractRefsTest, ListEachExchangeOnceAndTheLastMatchAlways) {
  contract::Event e;
  e.first_after_exchange = "a";
  e.last_before_exchange = "";
  contract::Drift d;
  d.first_after_exchange = "a";
  d.last_before_exchange = "b";
  e.drifts = {d};
  EXPECT_THAT(ExchangeRefs({e}), ElementsAre("a", "b"));
  contract::Contract c;
  c.events = {e};
  EXPECT_THAT(ContractRefs({c, c}), ElementsAre("", "a", "b", "", "a", "b"));
}

}  // namespace
}  // namespace dravo::app
