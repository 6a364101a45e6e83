#include "app/contracts/host_compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/contract/shape.h"

namespace dravo::app {
namespace {

contract::Contract Formed(std::int64_t id, std::string host, std::string_view body) {
  contract::Contract c;
  c.id = id;
  c.key = {std::move(host), "GET", "/x", 200};
  for (int n = 1; n <= 3; ++n) {
    c.Observe({"e" + std::to_string(id) + "-" + std::to_string(n), base::FromUnixMillis(n * 1000),
               "s", contract::Parse(body).value()});
  }
  return c;
}

// Serves fixed contracts as summaries and baselines, counting the builds.
class FakeSource : public contract::HostSource {
 public:
  l10n::Result<std::vector<contract::Contract>> Summaries(const base::Context&) override {
    ++summaries;
    if (during) during();
    if (fail) return std::unexpected(contract::kContractNotFound);
    std::vector<contract::Contract> out = contracts;
    for (auto& c : out) c.fields.clear();
    return out;
  }
  l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>> Baselines(
      const base::Context&, const std::vector<std::int64_t>& ids) override {
    asked = ids;
    std::map<std::int64_t, std::vector<contract::BaselineField>> out;
    for (const auto& c : contracts) {
      if (std::find(ids.begin(), ids.end(), c.id) != ids.end()) out[c.id] = c.fields;
    }
    return out;
  }

  std::vector<contract::Contract> contracts;
  std::vector<std::int64_t> asked;
  std::function<void()> during;
  bool fail = false;
  int summaries = 0;
};

TEST(ContractHosts, BuildsOnceUntilResetAndNeverKeepsABuildThatOverlappedAReset) {
  FakeSource source;
  source.contracts = {Formed(1, "a", R"({"id":1})"), Formed(2, "b", R"({"id":"1"})"),
                      Formed(3, "c", R"({"z":1})")};
  source.contracts[2].key.path_template = "/only-c";
  ContractHosts cache;
  auto first = cache.Get({}, source);
  ASSERT_TRUE(first);
  EXPECT_EQ(source.asked, (std::vector<std::int64_t>{1, 2}));  // only comparable baselines
  EXPECT_EQ((*first)->Differing({"a", "GET", "/x", 200}), std::vector<std::string>{"b"});
  auto again = cache.Get({}, source);
  EXPECT_EQ(source.summaries, 1);
  EXPECT_EQ(again->get(), first->get());

  cache.Reset();
  EXPECT_EQ(cache.Generation(), 1u);
  source.during = [&] { cache.Reset(); };
  auto overlapped = cache.Get({}, source);
  ASSERT_TRUE(overlapped);  // the caller still gets its index
  source.during = nullptr;
  (void)cache.Get({}, source);
  EXPECT_EQ(source.summaries, 3);  // the overlapped build was not kept
  (void)cache.Get({}, source);
  EXPECT_EQ(source.summaries, 3);

  cache.Reset();
  source.fail = true;
  EXPECT_FALSE(cache.Get({}, source));
  source.fail = false;
  EXPECT_TRUE(cache.Get({}, source));
  EXPECT_EQ(source.summaries, 5);  // a failed build leaves the cache empty
}

TEST(HostCases, WithoutAStoreEveryAnswerIsEmpty) {
  HostCases cases({});
  auto marks = cases.Marks({});
  ASSERT_TRUE(marks);
  EXPECT_TRUE(marks->empty());
  auto diff = cases.Diff({}, {"a", "GET", "/x", 200}, "b");
  ASSERT_TRUE(diff);
  EXPECT_FALSE(*diff);
  auto diffs = cases.Diffs({}, {"a", "", "", false});
  ASSERT_TRUE(diffs);
  EXPECT_TRUE(diffs->empty());
  EXPECT_TRUE(cases.Peers({}, "a")->empty());
}

}  // namespace
}  // namespace dravo::app
