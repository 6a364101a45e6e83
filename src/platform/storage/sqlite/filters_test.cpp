/*
 * Checks the SQL conditions built for list marks and bookmarks. Mark conditions are compared as
 * text and then run against four rows, so that a wrong expectation of what the SQL selects shows
 * up as well. Bookmark conditions are compared as text with their bound values, without a
 * database.
 */
#include "platform/storage/sqlite/filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

const base::Context kBackground;

using ::testing::ElementsAreArray;

TEST(FiltersTest, MarkConditions) {
  struct Case {
    std::vector<std::string> shown, hidden;
    std::vector<std::string> conditions;
    std::vector<std::string> ids;  // of the rows below that meet them all
  };
  // Row c carries three marks and decides most cases. Showing mock and hiding drift leaves a,
  // since c has drift 2. Showing drift or embedded JSON finds just c, twice in the union, and
  // hiding mock then drops it, so no row is left.
  const Case cases[] = {
      {{}, {}, {}, {"a", "b", "c", "d"}},
      {{"mock"}, {}, {"mock_id <> ''"}, {"a", "c"}},
      {{"mock", "chaos"},
       {},
       {"+rowid IN (SELECT rowid FROM exchanges WHERE mock_id <> '' UNION ALL "
        "SELECT rowid FROM exchanges WHERE chaos_rule_id <> '')"},
       {"a", "b", "c"}},
      {{"mock"}, {"drift"}, {"mock_id <> ''", "contract_drift = 0"}, {"a"}},
      {{}, {"chaos", "embedded-json"}, {"chaos_rule_id = ''", "embedded_json = 0"}, {"a", "d"}},
      {{"drift", "embedded-json"},
       {"mock"},
       {"+rowid IN (SELECT rowid FROM exchanges WHERE contract_drift > 0 UNION ALL "
        "SELECT rowid FROM exchanges WHERE embedded_json > 0)",
        "mock_id = ''"},
       {}},
  };

  testing::TempDir dir;
  // The inserts below need the `exchanges` table, which has to exist once Open returns, as the
  // test runs no migration itself.
  auto db = Database::Open(kBackground, DefaultOptions(dir.File("workspace.db")));
  ASSERT_TRUE(db) << db.error().Message();
  // a: mock; b: chaos; c: mock, drift and embedded JSON; d: none.
  for (auto [id, seq, mock, chaos, drift, embedded] : {std::tuple{"a", 1, "m", "", 0, 0},
                                                       {"b", 2, "", "r", 0, 0},
                                                       {"c", 3, "m", "", 2, 1},
                                                       {"d", 4, "", "", 0, 0}}) {
    ASSERT_TRUE(db->Exec(
        kBackground,
        "INSERT INTO exchanges (id, sequence, origin, scheme, state, method, host, path, "
        "status_class, started_at, mock_id, chaos_rule_id, contract_drift, embedded_json) "
        "VALUES (?, ?, 'proxy', 'http', 'completed', 'GET', 'h', '/', 'success', '', ?, ?, ?, ?)",
        id, seq, mock, chaos, drift, embedded));
  }
  auto connection = db->Acquire(kBackground);
  ASSERT_TRUE(connection);
  for (const auto& c : cases) {
    auto conditions = MarkConditionsOf(c.shown, c.hidden);
    EXPECT_THAT(conditions, ElementsAreArray(c.conditions));
    std::string sql = "SELECT id FROM exchanges";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      // The first condition opens the WHERE clause and later ones are joined with AND. With no
      // conditions the query has no WHERE and returns all four rows, as the first case expects.
      sql += i ? " AND " : " WHERE ";
      sql += conditions[i];
    }
    // ElementsAreArray compares in order, so the rows need a fixed one.
    sql += " ORDER BY sequence";
    auto rows = connection->Prepare(sql);
    ASSERT_TRUE(rows) << sql << ": " << rows.error().Message();
    std::vector<std::string> ids;
    while (rows->Step().value_or(false)) ids.push_back(rows->Text(0));
    EXPECT_THAT(ids, ElementsAreArray(c.ids)) << sql;
  }
}

TEST(FiltersTest, BookmarkCondition) {
  struct Case {
    bool any;
    std::vector<std::string> colours;
    std::string sql;
    std::vector<std::string> args;
  };
  // `any` wins over the colours: with "red" given too, no value is bound. Otherwise there is one
  // placeholder for each colour, and the values keep the order they were given in.
  const Case cases[] = {
      {false, {}, "", {}},
      {true, {"red"}, "bookmark <> ''", {}},
      {false, {"red"}, "bookmark <> '' AND bookmark IN (?)", {"red"}},
      {false,
       {"green", "red", "blue"},
       "bookmark <> '' AND bookmark IN (?,?,?)",
       {"green", "red", "blue"}},
  };
  for (const auto& c : cases) {
    auto got = BookmarkCondition(c.any, c.colours);
    EXPECT_EQ(got.sql, c.sql);
    EXPECT_THAT(got.args, ElementsAreArray(c.args));
  }
}

}  // namespace
}  // namespace dravo::sqlite
