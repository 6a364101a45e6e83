#include <gtest/gtest.h>

#include "domain/contract/errors.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using contract::Contract;
using contract::Drift;
using contract::Event;
using contract::Key;
using testing::kBackground;

base::Time At(int second) { return base::FromUnixMillis(1'700'000'000'000 + second * 1000LL); }

contract::BaselineField Field(std::string path, contract::Types types) {
  contract::BaselineField f;
  f.path = std::move(path);
  f.types = types;
  f.required = true;
  f.seen = 3;
  return f;
}

Drift Change(std::string path, std::string_view kind, contract::Types was, contract::Types now) {
  Drift d;
  d.path = std::move(path);
  d.kind = std::string(kind);
  d.was = was;
  d.now = now;
  d.seen = 1;
  return d;
}

contract::MarkedPath Marked(const Drift& d) { return {d.path, d.kind, d.was, d.now}; }

// One formed contract with an open event of three drifts from server s1; exchange a shows all
// three, b only the type change, c none.
class ContractAcceptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<traffic::Exchange> exchanges;
    for (int i = 0; i < 3; ++i) exchanges.push_back(testing::NewExchange("api.test", "/users/7"));
    for (const auto& r : store_.Save(exchanges)) ids_.push_back(r.exchange.id.String());

    Contract c;
    c.key = Key::Of("api.test", "GET", "/users/{id}", 200);
    c.responses = 3;
    c.formed_at = At(3);
    c.fields = {Field("id", contract::kNumber), Field("name", contract::kString),
                Field("zip", contract::kString)};
    Event e;
    e.server = "s1";
    e.started_at = At(5);
    e.drifts = {Change("name", contract::kChangeType, contract::kString, contract::kNumber),
                Change("age", contract::kChangeAdded, {}, contract::kNumber),
                Change("zip", contract::kChangeMissing, contract::kString, {})};
    e.marks = {{ids_[0], 0, 3, {Marked(e.drifts[0]), Marked(e.drifts[1]), Marked(e.drifts[2])}},
               {ids_[1], 0, 1, {Marked(e.drifts[0])}}};
    c.events = {e};
    auto saved = repo_.Save(kBackground, {c});
    ASSERT_TRUE(saved) << saved.error().Message();
    contract_ = saved->front().id;
    event_ = saved->front().events[0].id;
    for (const auto& d : saved->front().events[0].drifts) drift_[d.path] = d.id;
  }

  std::string Sql(const std::string& script) { return store_.Sql(script); }
  // Current count and text, then found count, of an exchange.
  std::string Marks(int i) {
    return Sql("SELECT contract_drift, contract_diff, contract_found FROM exchanges WHERE id = '" +
               ids_[i] + "';");
  }
  std::string Accepted() {
    return Sql(
        "SELECT group_concat(path || '=' || accepted_at, ',') FROM (SELECT path, "
        "accepted_at FROM contract_changes ORDER BY path); SELECT accepted_at FROM "
        "contract_events WHERE id = " +
        std::to_string(event_) + ";");
  }
  std::string FieldRow(const std::string& path) {
    return Sql("SELECT types, required FROM contract_fields WHERE path = '" + path + "';");
  }

  testing::Store store_;
  ContractRepository repo_{store_.db()};
  std::vector<std::string> ids_;
  std::int64_t contract_ = 0;
  std::int64_t event_ = 0;
  std::map<std::string, std::int64_t> drift_;
};

std::string Ms(int second) { return std::to_string(base::UnixMillis(At(second))); }

TEST_F(ContractAcceptTest, AcceptingOneDriftThenTheEventFollowsTheMarks) {
  auto one = repo_.AcceptDrift(kBackground, drift_["name"], At(10));
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(one->contract_id, contract_);
  EXPECT_EQ(one->event_id, event_);
  ASSERT_EQ(one->marks.size(), 2u);
  EXPECT_EQ(Accepted(), "age=0,name=" + Ms(10) + ",zip=0\n0");
  EXPECT_EQ(FieldRow("name"), "12|1");
  // The accepted path leaves the current marks; the found marks stay.
  EXPECT_EQ(
      Marks(0),
      R"(2|[{"path":"age","kind":"added","now":["number"]},{"path":"zip","kind":"missing","was":["string"]}]|3)");
  EXPECT_EQ(Marks(1), "0|[]|1");
  EXPECT_EQ(Marks(2), "0|[]|0");

  auto all = repo_.AcceptEvent(kBackground, event_, At(11));
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(Accepted(), "age=" + Ms(11) + ",name=" + Ms(10) + ",zip=" + Ms(11) + "\n" + Ms(11));
  EXPECT_EQ(FieldRow("age"), "8|0");
  EXPECT_EQ(FieldRow("zip"), "4|0");
  EXPECT_EQ(Marks(0), "0|[]|3");
  for (const auto& m : all->marks) EXPECT_EQ(m.total, 0);

  // Accepting again keeps the event's instant and only refreshes the marks.
  ASSERT_TRUE(repo_.AcceptEvent(kBackground, event_, At(12)));
  EXPECT_EQ(Sql("SELECT accepted_at FROM contract_events;"), Ms(11));

  // Undoing the event takes back what was accepted with it; the earlier drift stays accepted.
  auto undone = repo_.UndoEvent(kBackground, event_);
  ASSERT_TRUE(undone) << undone.error().Message();
  EXPECT_EQ(Accepted(), "age=0,name=" + Ms(10) + ",zip=0\n0");
  EXPECT_EQ(FieldRow("age"), "0|0");
  EXPECT_EQ(FieldRow("zip"), "4|1");
  EXPECT_EQ(FieldRow("name"), "12|1");
  EXPECT_EQ(
      Marks(0),
      R"(2|[{"path":"age","kind":"added","now":["number"]},{"path":"zip","kind":"missing","was":["string"]}]|3)");
  ASSERT_EQ(undone->marks.size(), 2u);

  // The lone drift undoes on its own; the event's exchanges show it again.
  ASSERT_TRUE(repo_.UndoDrift(kBackground, drift_["name"]));
  EXPECT_EQ(FieldRow("name"), "4|1");
  EXPECT_EQ(Marks(1), R"(1|[{"path":"name","kind":"type","was":["string"],"now":["number"]}]|1)");
}

TEST_F(ContractAcceptTest, RefusalsAndUnknownIdsChangeNothing) {
  const std::string before =
      Sql("SELECT group_concat(accepted_at) FROM contract_changes; SELECT group_concat(types) FROM "
          "contract_fields; SELECT group_concat(contract_drift) FROM exchanges;");
  EXPECT_EQ(repo_.AcceptDrift(kBackground, 999, At(10)).error(), contract::kDriftNotFound);
  EXPECT_EQ(repo_.UndoDrift(kBackground, 999).error(), contract::kDriftNotFound);
  EXPECT_EQ(repo_.AcceptEvent(kBackground, 999, At(10)).error(), contract::kEventNotFound);
  EXPECT_EQ(repo_.UndoEvent(kBackground, 999).error(), contract::kEventNotFound);
  EXPECT_EQ(repo_.UndoEvent(kBackground, event_).error(), contract::kUndoNotAccepted);
  EXPECT_EQ(repo_.UndoDrift(kBackground, drift_["age"]).error(), contract::kUndoNotAccepted);
  EXPECT_EQ(Sql("SELECT group_concat(accepted_at) FROM contract_changes; SELECT "
                "group_concat(types) FROM contract_fields; SELECT group_concat(contract_drift) "
                "FROM exchanges;"),
            before);

  ASSERT_TRUE(repo_.AcceptEvent(kBackground, event_, At(10)));
  EXPECT_EQ(repo_.UndoDrift(kBackground, drift_["name"]).error(), contract::kUndoWholeEvent);

  // The same server answers differently again: a new open event blocks the undo.
  auto loaded = repo_.ContractByID(kBackground, contract_);
  ASSERT_TRUE(loaded);
  Event again;
  again.server = "s1";
  again.started_at = At(20);
  again.drifts = {Change("id", contract::kChangeType, contract::kNumber, contract::kString)};
  loaded->events = {again};
  auto saved = repo_.Save(kBackground, {*loaded});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(repo_.UndoEvent(kBackground, event_).error(), contract::kUndoOpenEvent);

  // Accepted later, the new event's change blocks undoing the older event.
  ASSERT_TRUE(repo_.AcceptEvent(kBackground, saved->front().events[0].id, At(30)));
  EXPECT_EQ(repo_.UndoEvent(kBackground, event_).error(), contract::kUndoLater);
  ASSERT_TRUE(repo_.UndoEvent(kBackground, saved->front().events[0].id));
}

TEST_F(ContractAcceptTest, MarkReadersAnswerEmptyForUnknownExchanges) {
  auto found = repo_.FoundMark(kBackground, ids_[0]);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->total, 3);
  EXPECT_EQ(found->event_id, event_);
  EXPECT_EQ(found->paths.size(), 3u);
  auto current = repo_.CurrentMark(kBackground, ids_[1]);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->paths.size(), 1u);

  auto none = repo_.FoundMark(kBackground, "nope");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->exchange.empty());
  EXPECT_EQ(none->total, 0);
  auto checked = repo_.Checked(kBackground, "nope");
  ASSERT_TRUE(checked);
  EXPECT_FALSE(*checked);
  Sql("UPDATE exchanges SET contract_checked = 1 WHERE id = '" + ids_[2] + "';");
  EXPECT_TRUE(repo_.Checked(kBackground, ids_[2]).value_or(false));
}

}  // namespace
}  // namespace dravo::sqlite
