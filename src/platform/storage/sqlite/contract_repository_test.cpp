#include "platform/storage/sqlite/contract_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/contract/errors.h"
#include "platform/storage/sqlite/exchange_test_support.h"
#include "platform/storage/sqlite/migrate.h"

namespace dravo::sqlite {
namespace {

using contract::Contract;
using contract::Drift;
using contract::Event;
using contract::ExchangeMark;
using contract::Key;
using ::testing::ElementsAre;
using testing::kBackground;

base::Time At(int second) { return base::FromUnixMillis(1'700'000'000'000 + second * 1000LL); }

contract::TypeSeen Seen(contract::Types type, int second, std::string example) {
  contract::TypeSeen t;
  t.type = type;
  t.seen = 3;
  t.last_seen_at = At(second);
  t.example = std::move(example);
  return t;
}

contract::BaselineField FieldOf(std::string path, contract::Types types) {
  contract::BaselineField f;
  f.path = std::move(path);
  f.types = types;
  f.required = true;
  f.seen = 3;
  f.observed.push_back(Seen(types, 3, "7"));
  return f;
}

Drift DriftOf(std::string path, std::string_view kind) {
  Drift d;
  d.path = std::move(path);
  d.kind = std::string(kind);
  d.was = contract::kNumber;
  d.now = contract::kString;
  d.seen = 1;
  d.first_after_at = At(4);
  return d;
}

Event EventOf(std::string server, int started, int accepted = 0, std::int64_t id = 0) {
  Event e;
  e.id = id;
  e.server = std::move(server);
  e.started_at = At(started);
  if (accepted > 0) e.accepted_at = At(accepted);
  return e;
}

Contract KeyOnly(Key key) {
  Contract c;
  c.key = std::move(key);
  return c;
}

class ContractStoreTest : public ::testing::Test {
 protected:
  Contract Formed(std::string path = "/users/{id}") {
    Contract c = KeyOnly(Key::Of("api.test", "get", std::move(path), 200));
    c.responses = 3;
    c.formed_at = At(3);
    c.last_match = {.exchange = "x3", .at = At(3), .server = "10.0.0.1:443"};
    // Out of order on purpose: the store reads fields back by path.
    c.fields = {FieldOf("name", contract::kString), FieldOf("id", contract::kNumber)};
    return c;
  }

  std::vector<std::string> Recorded(int n) {
    std::vector<traffic::Exchange> exchanges;
    for (int i = 0; i < n; ++i) exchanges.push_back(testing::NewExchange("api.test", "/users/7"));
    std::vector<std::string> ids;
    for (const auto& r : store_.Save(exchanges)) ids.push_back(r.exchange.id.String());
    return ids;
  }

  std::string Sql(const std::string& script) { return store_.Sql(script); }

  testing::Store store_;
  ContractRepository repo_{store_.db()};
};

TEST_F(ContractStoreTest, SavedContractReadsBackWithItsRowsInStoreOrder) {
  auto ids = Recorded(2);
  Contract c = Formed();
  c.fields[0].observed.push_back(Seen(contract::kNull, 4, "null"));
  Event open = EventOf("10.0.0.1:443", 4);
  open.responses = 2;
  open.drifts = {DriftOf("name", contract::kChangeType), DriftOf("age", contract::kChangeAdded),
                 DriftOf("id", contract::kChangeType), DriftOf("zip", contract::kChangeMissing)};
  open.marks = {{ids[0], 0, 1, {{"name", "type", contract::kNumber, contract::kString}}},
                {ids[1], 0, 1, {{"age", "added", {}, contract::kNumber}}}};
  c.events = {open};

  auto saved = repo_.Save(kBackground, {c});
  ASSERT_TRUE(saved) << saved.error().Message();
  ASSERT_EQ(saved->size(), 1u);
  const Contract& s = saved->front();
  EXPECT_GT(s.id, 0);
  ASSERT_EQ(s.events.size(), 1u);
  const std::int64_t event = s.events[0].id;
  EXPECT_GT(event, 0);
  EXPECT_EQ(s.events[0].key, c.key);
  for (const auto& d : s.events[0].drifts) EXPECT_GT(d.id, 0);

  auto read = repo_.ContractOf(kBackground, c.key);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->id, s.id);
  EXPECT_EQ(read->responses, 3);
  EXPECT_EQ(read->formed_at, At(3));
  EXPECT_EQ(read->last_match, c.last_match);
  EXPECT_EQ(read->version, contract::kModelVersion);
  ASSERT_EQ(read->fields.size(), 2u);
  EXPECT_EQ(read->fields[0].path, "id");
  EXPECT_EQ(read->fields[1].path, "name");
  // Types seen come by type: string (4) before null (32).
  ASSERT_EQ(read->fields[1].observed.size(), 2u);
  EXPECT_EQ(read->fields[1].observed[0].type, contract::kString);
  EXPECT_EQ(read->fields[1].observed[1].example, "null");
  ASSERT_EQ(read->events.size(), 1u);
  std::vector<std::string> order;
  for (const auto& d : read->events[0].drifts) order.push_back(d.kind + ":" + d.path);
  EXPECT_THAT(order, ElementsAre("added:age", "missing:zip", "type:id", "type:name"));
  EXPECT_TRUE(read->events[0].marks.empty());

  // Both marks: the current and the found columns alike, tied to the event.
  EXPECT_EQ(Sql("SELECT contract_drift, contract_found, contract_diff = contract_found_diff, "
                "contract_event_id FROM exchanges WHERE id = '" +
                ids[0] + "';"),
            "1|1|1|" + std::to_string(event));
  EXPECT_EQ(Sql("SELECT contract_diff FROM exchanges WHERE id = '" + ids[1] + "';"),
            R"([{"path":"age","kind":"added","now":["number"]}])");

  // Saving the key again under id 0 updates that row; a field it no longer lists stays.
  Contract again = Formed();
  again.responses = 9;
  again.fields = {FieldOf("id", contract::kNumber | contract::kString)};
  again.events = {read->events[0]};
  again.events[0].drifts = {read->events[0].drifts[3]};
  again.events[0].drifts[0].seen = 5;
  auto resaved = repo_.Save(kBackground, {again});
  ASSERT_TRUE(resaved) << resaved.error().Message();
  EXPECT_EQ(resaved->front().id, s.id);
  EXPECT_EQ(resaved->front().events[0].drifts[0].id, read->events[0].drifts[3].id);
  EXPECT_EQ(Sql("SELECT count(*), sum(responses) FROM contracts;"), "1|9");
  EXPECT_EQ(Sql("SELECT group_concat(path || '=' || types, ',') FROM contract_fields;"),
            "id=12,name=4");
  EXPECT_EQ(Sql("SELECT count(*), max(seen) FROM contract_changes WHERE path = 'name';"), "1|5");
}

TEST_F(ContractStoreTest, ReadsAnswerInKeyOrderAndFixedErrorsForWhatIsMissing) {
  Contract a = Formed("/a"), c = Formed("/c");
  a.events = {EventOf("s1", 5, 6), EventOf("s1", 7), EventOf("s2", 5)};
  auto saved = repo_.Save(kBackground, {a, c});
  ASSERT_TRUE(saved) << saved.error().Message();

  auto loaded = repo_.Load(kBackground, {a.key, Key::Of("api.test", "GET", "/b", 200), c.key});
  ASSERT_TRUE(loaded) << loaded.error().Message();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].key.path_template, "/a");
  EXPECT_EQ((*loaded)[1].key.path_template, "/c");
  // Open events only, newest first.
  ASSERT_EQ((*loaded)[0].events.size(), 2u);
  EXPECT_EQ((*loaded)[0].events[0].started_at, At(7));

  const std::int64_t id = saved->front().id;
  auto history = repo_.History(kBackground, id);
  ASSERT_TRUE(history) << history.error().Message();
  std::vector<std::int64_t> events;
  for (const auto& e : *history) events.push_back(e.id);
  // At(7) first; of the two that started at At(5), the higher id.
  const auto& e = saved->front().events;
  EXPECT_THAT(events, ElementsAre(e[1].id, e[2].id, e[0].id));

  auto one = repo_.EventOf(kBackground, e[0].id);
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(one->key, a.key);
  EXPECT_EQ(one->accepted_at, At(6));
  auto by_id = repo_.ContractByID(kBackground, id);
  ASSERT_TRUE(by_id) << by_id.error().Message();
  EXPECT_EQ(by_id->key, a.key);

  EXPECT_EQ(repo_.ContractOf(kBackground, Key::Of("api.test", "GET", "/b", 200)).error(),
            contract::kContractNotFound);
  EXPECT_EQ(repo_.ContractByID(kBackground, 999).error(), contract::kContractNotFound);
  EXPECT_EQ(repo_.History(kBackground, 999).error(), contract::kContractNotFound);
  EXPECT_EQ(repo_.EventOf(kBackground, 999).error(), contract::kEventNotFound);
}

TEST_F(ContractStoreTest, AFailedSaveStoresNothingOfTheCall) {
  auto first = repo_.Save(kBackground, {Formed("/first")});
  ASSERT_TRUE(first);

  // An event id that matches no row of the contract fails the write instead of leaving drifts
  // and marks that point at nothing.
  Contract other = Formed("/other");
  other.events = {EventOf("s", 4, 0, 4242)};
  other.events[0].drifts = {DriftOf("id", contract::kChangeType)};
  auto failed = repo_.Save(kBackground, {Formed("/new"), other});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::HasSubstr("couldn’t save the contract change"));
  EXPECT_EQ(Sql("SELECT group_concat(template) FROM contracts;"), "/first");
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_changes;"), "0");

  // A second open event of one contract and server is refused; once the first is accepted, a
  // new one opens.
  Contract twice = first->front();
  twice.events = {EventOf("s", 4), EventOf("s", 5)};
  EXPECT_FALSE(repo_.Save(kBackground, {twice}));
  twice.events[0].accepted_at = At(6);
  EXPECT_TRUE(repo_.Save(kBackground, {twice}));
}

TEST_F(ContractStoreTest, UpdateHandsApplyTheKeysAndFlagsTheCheckedExchanges) {
  auto ids = Recorded(1200);
  const Key fresh = Key::Of("api.test", "GET", "/users/{id}", 200);
  std::vector<Contract> seen;
  auto updated = repo_.Update(kBackground, {fresh}, ids, [&](std::vector<Contract> contracts) {
    seen = contracts;
    contracts[0].fields = {FieldOf("id", contract::kNumber)};
    return contracts;
  });
  ASSERT_TRUE(updated) << updated.error().Message();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], KeyOnly(fresh));
  EXPECT_GT(updated->front().id, 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE contract_checked = 1;"), "1200");

  std::vector<std::string> asked = ids;
  asked.push_back("not-recorded");
  auto checked = repo_.CheckedAmong(kBackground, asked);
  ASSERT_TRUE(checked) << checked.error().Message();
  EXPECT_EQ(checked->size(), 1200u);
  EXPECT_FALSE(checked->contains("not-recorded"));

  // A failing apply leaves no flag behind: the flags belong to the same transaction.
  Sql("UPDATE exchanges SET contract_checked = 0;");
  auto broken = repo_.Update(kBackground, {fresh}, ids, [](std::vector<Contract> contracts) {
    contracts[0].events = {EventOf("s", 4, 0, 77)};
    return contracts;
  });
  EXPECT_FALSE(broken);
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE contract_checked = 1;"), "0");
  auto none = repo_.CheckedAmong(kBackground, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ContractStoreTest, MarksAreCutToFiftyPathsAndCountNoFewerThanTheyList) {
  auto ids = Recorded(2);
  std::vector<contract::MarkedPath> seventy;
  for (int i = 0; i < 70; ++i)
    seventy.push_back({"p" + std::to_string(i), "missing", contract::kNumber, {}});
  std::vector<contract::MarkedPath> five(seventy.begin(), seventy.begin() + 5);
  Contract c = Formed();
  c.events = {EventOf("s", 4)};
  c.events[0].marks = {{ids[0], 0, 60, seventy}, {ids[1], 0, 3, five}, {"gone", 0, 1, five}};
  ASSERT_TRUE(repo_.Save(kBackground, {c}));
  EXPECT_EQ(Sql("SELECT contract_drift, json_array_length(contract_diff), "
                "json_extract(contract_diff, '$[49].path') FROM exchanges WHERE id = '" +
                ids[0] + "';"),
            "60|50|p49");
  EXPECT_EQ(Sql("SELECT contract_found FROM exchanges WHERE id = '" + ids[1] + "';"), "5");

  auto text = EncodeMarkText(five);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, ::testing::StartsWith(R"([{"path":"p0","kind":"missing","was":["number"]},)"));
  auto back = DecodeMarkText(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, five);
  EXPECT_FALSE(DecodeMarkText(R"([{"path":"a","kind":"type","was":["integer"]}])"));
}

TEST(ContractMigrationTest, FoundAndCheckedColumnsAreFilledFromEarlierMarks) {
  testing::TempDir dir;
  const auto path = dir.File("workspace.db");
  auto options = DefaultOptions(path);
  options.migrate = false;
  auto db = Database::Open(kBackground, options);
  ASSERT_TRUE(db) << db.error().Message();
  std::vector<base::EmbeddedFile> early;
  for (const auto& file : CompiledMigrations()) {
    auto step = ParseMigrationName(file.name.substr(file.name.rfind('/') + 1));
    if (step && step->version <= 23) early.push_back(file);
  }
  ASSERT_TRUE(db->Migrate(kBackground, early));
  testing::Sqlite3(
      path,
      "INSERT INTO exchanges (id, sequence, origin, scheme, state, method, host, path, "
      "status_class, started_at, contract_drift, contract_diff, contract_event_id) "
      "VALUES ('marked', 1, 'proxy', 'http', 'completed', 'GET', 'h', '/', '2xx', '', "
      "3, '[{\"path\":\"a\"}]', 7), "
      "('matched', 2, 'proxy', 'http', 'completed', 'GET', 'h', '/', '2xx', '', 0, "
      "'[]', 0), "
      "('other', 3, 'proxy', 'http', 'completed', 'GET', 'h', '/', '2xx', '', 0, "
      "'[]', 0);"
      "INSERT INTO contracts (host, method, template, status, last_match_exchange) "
      "VALUES ('h', 'GET', '/', 200, 'matched'), ('h', 'GET', '/x', 200, '');");
  auto migrated = db->Migrate(kBackground);
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(testing::Sqlite3(path,
                             "SELECT id, contract_found, contract_found_diff, contract_checked "
                             "FROM exchanges ORDER BY sequence;"),
            "marked|3|[{\"path\":\"a\"}]|1\nmatched|0|[]|1\nother|0|[]|0\n");
}

}  // namespace
}  // namespace dravo::sqlite
