#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using contract::Contract;
using contract::Event;
using contract::Key;
using ::testing::ElementsAre;
using testing::kBackground;
using ::testing::UnorderedElementsAre;

base::Time At(int second) { return base::FromUnixMillis(1'700'000'000'000 + second * 1000LL); }

// A contract with one event per entry of `open` (true: open) holding `drifts` drifts each, the
// first `accepted` of them accepted.
Contract WithEvents(Key key, std::vector<bool> open, int drifts = 1, int accepted = 0) {
  Contract c;
  c.key = std::move(key);
  int n = 0;
  for (bool is_open : open) {
    Event e;
    e.server = "s" + std::to_string(n++);
    e.started_at = At(n);
    e.last_seen_at = At(10 + n);
    if (!is_open) e.accepted_at = At(50);
    for (int i = 0; i < drifts; ++i) {
      contract::Drift d;
      d.path = "p" + std::to_string(i);
      d.kind = std::string(contract::kChangeAdded);
      if (i < accepted) d.accepted_at = At(40);
      e.drifts.push_back(d);
    }
    c.events.push_back(e);
  }
  return c;
}

class ContractQueriesTest : public ::testing::Test {
 protected:
  void Save(const std::vector<Contract>& contracts) {
    auto saved = repo_.Save(kBackground, contracts);
    ASSERT_TRUE(saved) << saved.error().Message();
  }

  testing::Store store_;
  ContractRepository repo_{store_.db()};
};

std::vector<std::string> Templates(const std::vector<Contract>& contracts) {
  std::vector<std::string> out;
  for (const auto& c : contracts) out.push_back(c.key.method + " " + c.key.path_template);
  return out;
}

TEST_F(ContractQueriesTest, NodeSelectsTemplatesBelowAPrefixAndSkipsContractsWithoutEvents) {
  Save({WithEvents(Key::Of("h", "GET", "/orders/{id}/items", 200), {true}),
        WithEvents(Key::Of("h", "GET", "/orders", 200), {false}),
        WithEvents(Key::Of("h", "POST", "/orders", 201), {true}),
        WithEvents(Key::Of("h", "GET", "/orders/{id}", 200), {true, false}),
        WithEvents(Key::Of("h", "GET", "/orders-archive", 200), {true}),
        WithEvents(Key::Of("h", "GET", "/quiet", 200), {}),
        WithEvents(Key::Of("other", "GET", "/orders", 200), {true})});
  struct Case {
    contract::Node node;
    std::vector<std::string> want;
  } cases[] = {
      {{"h", "orders/", "", true}, {"GET /orders", "POST /orders"}},
      {{"h", "/orders", "get", false},
       {"GET /orders", "GET /orders/{id}", "GET /orders/{id}/items"}},
      {{"h", "", "", false},
       {"GET /orders", "POST /orders", "GET /orders-archive", "GET /orders/{id}",
        "GET /orders/{id}/items"}},
      {{"h", "/", "POST", false}, {"POST /orders"}},
  };
  for (const auto& c : cases) {
    auto got = repo_.NodeContracts(kBackground, c.node);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Templates(*got), c.want) << c.node.path_template;
  }
  auto one = repo_.NodeContracts(kBackground, {"h", "/orders/{id}", "", true});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  // Every event, open and accepted, newest first.
  ASSERT_EQ(one->front().events.size(), 2u);
  EXPECT_EQ(one->front().events[0].started_at, At(2));
  EXPECT_EQ(one->front().events[0].drifts.size(), 1u);
}

TEST_F(ContractQueriesTest, KeysTalliesAndSequences) {
  Contract matched = WithEvents(Key::Of("b", "GET", "/x", 200), {true, true}, 2, 0);
  matched.last_match.at = At(30);
  matched.events[1].drifts.pop_back();
  Save({matched, WithEvents(Key::Of("b", "GET", "/x", 404), {true}, 3, 1),
        WithEvents(Key::Of("b", "GET", "/x", 500), {false}, 2),
        WithEvents(Key::Of("a", "POST", "/y", 200), {}),
        WithEvents(Key::Of("a", "GET", "/z", 200), {true})});

  auto keys = repo_.Keys(kBackground, "", 200);
  ASSERT_TRUE(keys) << keys.error().Message();
  std::vector<std::string> order;
  for (const auto& k : *keys) order.push_back(k.key.host + k.key.method + k.key.path_template);
  EXPECT_THAT(order, ElementsAre("aGET/z", "aPOST/y", "bGET/x"));
  EXPECT_EQ((*keys)[1].last_seen_at, base::Time{});  // never matched, no events
  EXPECT_EQ((*keys)[0].last_seen_at, At(11));
  EXPECT_EQ((*keys)[2].last_seen_at, At(30));
  auto posts = repo_.Keys(kBackground, "post", 200);
  ASSERT_TRUE(posts);
  ASSERT_EQ(posts->size(), 1u);

  auto tallies = repo_.Tallies(kBackground);
  ASSERT_TRUE(tallies) << tallies.error().Message();
  std::vector<std::string> counts;
  for (const auto& t : *tallies) {
    counts.push_back(t.host + t.method + t.path_template + "=" + std::to_string(t.changes));
  }
  // 2 + 1 open drifts at 200 and 2 of 3 at 404; the accepted event at 500 adds nothing.
  EXPECT_THAT(counts, UnorderedElementsAre("bGET/x=5", "aGET/z=1"));

  std::vector<traffic::Exchange> exchanges;
  for (int i = 0; i < 3; ++i) exchanges.push_back(testing::NewExchange("h", "/a"));
  std::vector<std::string> ids;
  std::map<std::string, std::int64_t> want;
  for (const auto& r : store_.Save(exchanges)) {
    ids.push_back(r.exchange.id.String());
    want[ids.back()] = r.sequence;
  }
  // More ids than one statement carries; unknown ones are absent.
  std::vector<std::string> asked(1001, "gone");
  asked.insert(asked.end(), ids.begin(), ids.end());
  auto seqs = repo_.Sequences(kBackground, asked);
  ASSERT_TRUE(seqs) << seqs.error().Message();
  EXPECT_EQ(*seqs, want);
  EXPECT_TRUE(repo_.Sequences(kBackground, {})->empty());
}

TEST_F(ContractQueriesTest, ServersSplitProxiedJsonResponsesAtTheInstant) {
  std::vector<traffic::Exchange> exchanges;
  for (int i = 0; i < 7; ++i) exchanges.push_back(testing::NewExchange("h", "/users/7", i));
  std::vector<std::string> ids;
  for (const auto& r : store_.Save(exchanges)) ids.push_back(r.exchange.id.String());
  auto set = [&](int i, const std::string& assignment) {
    store_.Sql("UPDATE exchanges SET " + assignment + " WHERE id = '" + ids[i] + "';");
  };
  set(0, "server_address = 'b:443'");
  set(4, "server_address = 'b:443'");
  set(5, "mock_id = 'm1'");
  set(6, "upstream_status_code = 502");
  const Key key = contract::KeyOf(exchanges[0]);
  auto tallies = repo_.Servers(kBackground, key, exchanges[2].started_at);
  ASSERT_TRUE(tallies) << tallies.error().Message();
  ASSERT_EQ(tallies->size(), 2u);
  // 1, 2 and 3 from the first server; 2 starts at the instant and counts as after.
  EXPECT_EQ((*tallies)[0].server, exchanges[1].server.address);
  EXPECT_EQ((*tallies)[0].before, 1);
  EXPECT_EQ((*tallies)[0].after, 2);
  EXPECT_EQ((*tallies)[0].last_at, exchanges[3].started_at);
  EXPECT_EQ((*tallies)[1].server, "b:443");
  EXPECT_EQ((*tallies)[1].before, 1);
  EXPECT_EQ((*tallies)[1].after, 1);
  EXPECT_EQ((*tallies)[1].last_at, exchanges[4].started_at);
}

}  // namespace
}  // namespace dravo::sqlite
