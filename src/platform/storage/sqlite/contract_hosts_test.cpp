#include <gtest/gtest.h>

#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using testing::kBackground;

contract::Contract With(contract::Key key, std::vector<std::string> paths) {
  contract::Contract c;
  c.key = std::move(key);
  c.responses = 3;
  c.formed_at = base::FromUnixMillis(1'700'000'000'000);
  c.last_match = {"x1", base::FromUnixMillis(1'700'000'001'000), "10.0.0.1:443"};
  for (auto& p : paths) {
    contract::BaselineField f;
    f.path = std::move(p);
    f.types = contract::kNumber;
    c.fields.push_back(std::move(f));
  }
  return c;
}

// The repository as the host comparison's source.
TEST(ContractHostSource, SummariesWithoutFieldsAndBaselinesOfTheAskedIds) {
  testing::Store store;
  ContractRepository repo(store.db());
  auto saved = repo.Save(
      kBackground, {With({"a.test", "GET", "/x", 200}, {"id", "n"}),
                    With({"", "GET", "/x", 200}, {"id"}), With({"b.test", "GET", "/x", 200}, {})});
  ASSERT_TRUE(saved) << saved.error().Message();
  contract::HostSource& source = repo;
  auto summaries = source.Summaries(kBackground);
  ASSERT_TRUE(summaries) << summaries.error().Message();
  ASSERT_EQ(summaries->size(), 2u);  // the contract without a host is left out
  const contract::Contract& a = (*summaries)[0];
  EXPECT_EQ(a.key, (contract::Key{"a.test", "GET", "/x", 200}));
  EXPECT_TRUE(a.fields.empty());
  EXPECT_TRUE(a.Formed());
  EXPECT_EQ(a.last_match, (*saved)[0].last_match);

  auto baselines = source.Baselines(kBackground, {a.id, (*summaries)[1].id});
  ASSERT_TRUE(baselines);
  ASSERT_EQ(baselines->size(), 1u);  // b.test has no fields
  EXPECT_EQ(baselines->at(a.id).size(), 2u);
}

}  // namespace
}  // namespace dravo::sqlite
