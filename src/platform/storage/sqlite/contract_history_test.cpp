#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using contract::Contract;
using contract::Key;
using contract::Node;
using ::testing::ElementsAre;
using testing::kBackground;

contract::Drift DriftOf(std::string path, std::string_view kind, base::Time accepted = {}) {
  contract::Drift d;
  d.path = std::move(path);
  d.kind = std::string(kind);
  d.accepted_at = accepted;
  return d;
}

contract::BaselineField FieldOf(std::string path, contract::Types types) {
  contract::BaselineField f;
  f.path = std::move(path);
  f.types = types;
  return f;
}

class ContractHistoryStoreTest : public ::testing::Test {
 protected:
  // Saves proxied JSON exchanges of the paths on host h, one second apart; their ids by index.
  std::vector<std::string> Record(const std::vector<std::string>& targets) {
    std::vector<traffic::Exchange> exchanges;
    for (const auto& t : targets) {
      exchanges.push_back(testing::NewExchange("h", t, static_cast<int>(exchanges.size())));
    }
    std::vector<std::string> ids;
    for (const auto& r : store_.Save(exchanges)) {
      ids.push_back(r.exchange.id.String());
      sequences_.push_back(r.sequence);
    }
    return ids;
  }
  void Set(const std::string& id, const std::string& assignment) {
    store_.Sql("UPDATE exchanges SET " + assignment + " WHERE id = '" + id + "';");
  }
  std::vector<std::string> UncheckedPaths(const Node& node) {
    auto page = repo_.Unchecked(kBackground, node, 0, 100);
    EXPECT_TRUE(page) << page.error().Message();
    std::vector<std::string> out;
    for (const auto& d : page.value_or(std::vector<traffic::Detail>{})) out.push_back(d.path);
    return out;
  }

  testing::Store store_;
  ContractRepository repo_{store_.db()};
  std::vector<std::int64_t> sequences_;
};

TEST_F(ContractHistoryStoreTest, ScopeFollowsTheKeyRuleAndTheNode) {
  auto ids = Record({"/users", "/users/7", "/users2/1", "/user", "/mocked", "/chaos", "/held",
                     "/upstream", "/nostatus", "/empty", "/html"});
  Set(ids[4], "mock_id = 'm1'");
  Set(ids[5], "chaos_rule_id = 'c1'");
  Set(ids[6], "intervention = 'request'");
  Set(ids[7], "upstream_status_code = 502");
  Set(ids[8], "status_code = 0");
  Set(ids[9], "response_body_size = 0");
  Set(ids[10], "response_media_kind = 'html'");
  // Keys hold the method in upper case, whatever the client sent.
  Set(ids[1], "method = 'get'");
  struct Case {
    Node node;
    std::vector<std::string> want;
  } cases[] = {
      {{"h", "users/", "", false}, {"/users", "/users/7"}},
      {{"h", "users", "", true}, {"/users"}},
      {{"h", "/", "", true}, {}},
      {{"", "", "get", false}, {"/users", "/users/7", "/users2/1", "/user"}},
      {{"h", "", "POST", false}, {}},
      {{"other", "", "", false}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UncheckedPaths(c.node), c.want) << c.node.host << " " << c.node.path_template;
  }
  // An exchange whose template is not filled yet only falls under a node without a template.
  Set(ids[0], "path_template = ''");
  EXPECT_EQ(UncheckedPaths({"h", "users", "", false}), (std::vector<std::string>{"/users/7"}));
  EXPECT_EQ(UncheckedPaths({"h", "/", "", false}).size(), 4u);
}

TEST_F(ContractHistoryStoreTest, BacklogCountsCheckedAndUncheckedAndReadsTheContract) {
  auto ids = Record({"/a", "/a", "/a", "/a", "/b"});
  Set(ids[0], "contract_checked = 1");
  Set(ids[2], "contract_checked = 1");
  Contract c;
  c.key = Key::Of("h", "GET", "/a", 200);
  c.responses = 2;
  contract::Event open;
  open.server = "s";
  open.drifts = {DriftOf("x", contract::kChangeAdded, testing::BaseTime())};
  c.events = {open};
  ASSERT_TRUE(repo_.Save(kBackground, {c}));

  auto backlog = repo_.Backlog(kBackground, {"h", "", "", false});
  ASSERT_TRUE(backlog) << backlog.error().Message();
  ASSERT_EQ(backlog->size(), 2u);
  const contract::Backlog& a = (*backlog)[0];
  EXPECT_EQ(a.key, c.key);
  EXPECT_EQ(a.total, 4);
  EXPECT_EQ(a.unchecked, 2);
  EXPECT_EQ(a.first_unchecked, sequences_[1]);
  EXPECT_EQ(a.last_checked, sequences_[2]);
  EXPECT_EQ(a.responses, 2);
  EXPECT_TRUE(a.accepted);
  const contract::Backlog& b = (*backlog)[1];
  EXPECT_EQ(b.last_checked, 0);
  EXPECT_EQ(b.first_unchecked, sequences_[4]);
  EXPECT_EQ(b.responses, 0);
  EXPECT_FALSE(b.accepted);

  // Pages by sequence, of one key only.
  auto page = repo_.Responses(kBackground, c.key, sequences_[0], 2);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 2u);
  EXPECT_EQ((*page)[0].id.String(), ids[1]);
  EXPECT_EQ((*page)[1].id.String(), ids[2]);
  auto latest = repo_.LatestChecked(kBackground, c.key);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id.String(), ids[2]);
  auto none = repo_.LatestChecked(kBackground, Key::Of("h", "GET", "/b", 200));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(ContractHistoryStoreTest, RebuildReplacesTheContractAndClearsItsMarks) {
  auto ids = Record({"/a", "/a", "/a", "/a"});
  Contract old;
  old.key = Key::Of("h", "GET", "/a", 200);
  old.responses = 3;
  contract::Event e;
  e.server = "s";
  e.drifts = {DriftOf("x", contract::kChangeAdded)};
  for (int i = 0; i < 3; ++i) e.marks.push_back({ids[i], 0, 1, {{"x", "added", {}, {}}}});
  old.events = {e};
  ASSERT_TRUE(repo_.Save(kBackground, {old}));
  // One of the three was accepted since: its current count is 0, its found count stays.
  Set(ids[2], "contract_drift = 0");

  Contract fresh;
  fresh.id = 99;
  fresh.key = old.key;
  fresh.responses = 4;
  contract::Event again;
  again.id = 7;
  again.server = "s";
  again.marks = {{ids[3], 0, 1, {{"y", "added", {}, {}}}}};
  again.drifts = {DriftOf("y", contract::kChangeAdded)};
  fresh.events = {again};
  auto rebuilt = repo_.Rebuild(kBackground, fresh, ids);
  ASSERT_TRUE(rebuilt) << rebuilt.error().Message();
  EXPECT_THAT(rebuilt->second, ::testing::UnorderedElementsAre(ids[0], ids[1], ids[2]));
  EXPECT_NE(rebuilt->first.id, 99);
  EXPECT_NE(rebuilt->first.events[0].id, 7);
  EXPECT_EQ(store_.Int("SELECT COUNT(*) FROM contracts"), 1);
  EXPECT_EQ(store_.Int("SELECT COUNT(*) FROM contract_changes WHERE path = 'x'"), 0);
  EXPECT_EQ(store_.Int("SELECT COUNT(*) FROM exchanges WHERE contract_found > 0"), 1);
  EXPECT_EQ(store_.Int("SELECT COUNT(*) FROM exchanges WHERE contract_checked = 1"), 4);

  // Without a stored contract nothing is cleared.
  Contract other;
  other.key = Key::Of("h", "GET", "/b", 200);
  auto first = repo_.Rebuild(kBackground, other, {});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->second.empty());
}

TEST_F(ContractHistoryStoreTest, OutstandingCountsEndpointsOverStatuses) {
  auto ids = Record({"/a", "/a", "/a", "/c"});
  Set(ids[1], "contract_drift = 2");
  Set(ids[2], "contract_drift = 1, status_code = 404");
  auto none = repo_.Outstanding(kBackground, {"h", "c", "", false});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->endpoints, 0);
  EXPECT_TRUE(none->first.empty());
  auto found = repo_.Outstanding(kBackground, {"h", "", "", false});
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->endpoints, 1);
  EXPECT_EQ(found->first, ids[1]);
  EXPECT_EQ(found->key, Key::Of("h", "GET", "/a", 200));
}

TEST_F(ContractHistoryStoreTest, MixedListsFieldsOfMoreThanOneRealType) {
  using contract::Types;
  Contract c;
  c.key = Key::Of("h", "GET", "/a", 200);
  auto field = FieldOf;
  c.fields = {field("sn", contract::kString | contract::kNumber),
              field("nj", contract::kNumber | contract::kJson),
              field("sj", contract::kString | contract::kJson),
              field("snull", contract::kString | contract::kNull),
              field("acc", contract::kObject),
              field("acc.v", contract::kBoolean | contract::kNumber)};
  contract::Event e;
  e.server = "s";
  e.drifts = {DriftOf("acc", contract::kChangeType, testing::BaseTime())};
  c.events = {e};
  Contract plain;
  plain.key = Key::Of("h", "GET", "/b", 200);
  plain.fields = {field("x", contract::kNumber)};
  ASSERT_TRUE(repo_.Save(kBackground, {c, plain}));
  auto mixed = repo_.Mixed(kBackground);
  ASSERT_TRUE(mixed) << mixed.error().Message();
  ASSERT_EQ(mixed->size(), 1u);
  EXPECT_THAT(mixed->at(c.key), ElementsAre("nj", "sn"));
}

TEST_F(ContractHistoryStoreTest, OutdatedModelsPageByIdAndRefreshWritesOnlyChanges) {
  std::vector<Contract> contracts;
  for (int i = 0; i < 5; ++i) {
    Contract c;
    c.key = Key::Of("h", "GET", "/p" + std::to_string(i), 200);
    c.version = i == 2 ? 1 : 0;
    c.fields = {FieldOf("", contract::kObject)};
    contracts.push_back(c);
  }
  auto saved = repo_.Save(kBackground, contracts);
  ASSERT_TRUE(saved);
  auto page = repo_.OutdatedModels(kBackground, 0, 2);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 2u);
  EXPECT_EQ((*page)[1].key, contracts[1].key);
  auto next = repo_.OutdatedModels(kBackground, (*page)[1].id, 2);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->size(), 2u);
  EXPECT_EQ((*next)[0].key, contracts[3].key);

  auto unchanged = repo_.RefreshModel(kBackground, contracts[0].key, [](Contract c) {
    c.version = 1;
    return std::pair{c, false};
  });
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(unchanged->second);
  EXPECT_EQ(unchanged->first.version, 1);
  auto changed = repo_.RefreshModel(kBackground, contracts[0].key, [](Contract c) {
    c.version = 1;
    c.fields.push_back(FieldOf("n", contract::kNumber));
    return std::pair{c, true};
  });
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->second);
  EXPECT_EQ(store_.Int("SELECT COUNT(*) FROM contracts WHERE model_version = 0"), 3);
  EXPECT_EQ(store_.Int("SELECT COUNT(*) FROM contract_fields WHERE path = 'n'"), 1);
  auto missing = repo_.RefreshModel(kBackground, Key::Of("h", "GET", "/none", 200), [](Contract c) {
    ADD_FAILURE() << "edit called without a contract";
    return std::pair{c, true};
  });
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->second);
}

TEST_F(ContractHistoryStoreTest, SummariesAndBaselinesForTheHostComparison) {
  Contract a;
  a.key = Key::Of("h", "GET", "/b", 200);
  a.version = 0;
  a.responses = 3;
  a.fields = {FieldOf("", contract::kObject), FieldOf("id", contract::kNumber)};
  a.fields[1].observed = {{contract::kNumber, 3, "x3", "s", testing::BaseTime(), "7"}};
  Contract b;
  b.key = Key::Of("h", "GET", "/a", 200);
  Contract hostless;
  hostless.key = Key::Of("", "GET", "/a", 200);
  auto saved = repo_.Save(kBackground, {a, b, hostless});
  ASSERT_TRUE(saved);
  auto summaries = repo_.Summaries(kBackground);
  ASSERT_TRUE(summaries) << summaries.error().Message();
  ASSERT_EQ(summaries->size(), 2u);
  EXPECT_EQ((*summaries)[0].key, b.key);
  EXPECT_EQ((*summaries)[1].version, 0);
  EXPECT_EQ((*summaries)[1].responses, 3);
  EXPECT_TRUE((*summaries)[1].fields.empty());

  // A type row whose field is gone is dropped; a contract without fields has no entry.
  store_.Sql(
      "PRAGMA foreign_keys = OFF; INSERT INTO contract_field_types (contract_id, path, "
      "type, seen, last_exchange, last_server, last_seen_at, example) VALUES (" +
      std::to_string((*saved)[0].id) + ", 'gone', 8, 1, 'x', 's', 0, '1');");
  std::vector<std::int64_t> ids(1200, (*saved)[1].id);
  ids.push_back((*saved)[0].id);
  auto baselines = repo_.Baselines(kBackground, ids);
  ASSERT_TRUE(baselines) << baselines.error().Message();
  ASSERT_EQ(baselines->size(), 1u);
  const auto& fields = baselines->at((*saved)[0].id);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].path, "id");
  EXPECT_EQ(fields[1].observed, a.fields[1].observed);
}

}  // namespace
}  // namespace dravo::sqlite
