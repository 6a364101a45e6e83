#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAre;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;

traffic::Response Answer(int status, traffic::Kind kind, std::string body) {
  traffic::Response r;
  r.status_code = status;
  r.proto = "HTTP/1.1";
  r.body.inline_bytes = std::move(body);
  r.body.size = static_cast<std::int64_t>(r.body.inline_bytes.size());
  r.body.media_type.kind = std::move(kind);
  return r;
}

// Exchanges that each filter below tells apart, saved in this order (sequence = index + 1).
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct Row {
      std::string label;
      std::function<traffic::Exchange()> make;
    };
    auto plain = [](std::string host, std::string target) {
      return [=] { return NewExchange(host, target); };
    };
    const std::vector<Row> rows = {
        {"users", plain("api.example.com", "/users")},
        {"users-query", plain("api.example.com", "/users?x=1")},
        {"user7", plain("api.example.com", "/users/7")},
        {"user7-slash", plain("api.example.com", "/users/7/")},
        {"usersettings", plain("api.example.com", "/usersettings")},
        {"post-users-page",
         [] {
           auto e = NewExchange("api.example.com", "/users/?page=2");
           e.request.method = "POST";
           return e;
         }},
        {"off", plain("shop.example", "/50%25_off")},
        {"off-below", plain("shop.example", "/50%25_off/deeper")},
        {"off-lookalike", plain("shop.example", "/50abc25-off/x")},
        {"root", plain("api.example.com", "/")},
        {"client",
         [] {
           auto e = NewExchange("client.example", "/client/find");
           e.origin = traffic::kOriginClient;
           e.request.headers["X-Purpose"] = {"searchable"};
           e.response = Answer(200, traffic::kKindText, "Crème brûlée au café");
           return e;
         }},
        {"mock",
         [] {
           auto e = NewExchange("mock.example", "/m");
           e.mock = {"m1", "Mock one", "s1", "Set one"};
           return e;
         }},
        {"chaos",
         [] {
           auto e = NewExchange("api.example.com", "/c");
           e.chaos.rule_id = "c1";
           e.response = Answer(503, traffic::kKindEmpty, "");
           return e;
         }},
        {"drift", plain("drift.example", "/d")},
        {"red", plain("api.example.com", "/r")},
        {"blue", plain("api.example.com", "/b")},
        {"notfound",
         [] {
           auto e = NewExchange("api.example.com", "/missing");
           e.response = Answer(404, traffic::kKindEmpty, "");
           return e;
         }},
        {"failed",
         [] {
           auto e = NewExchange("api.example.com", "/fail");
           e.state = traffic::kStateFailed;
           e.response.reset();
           return e;
         }},
        {"chain",
         [] {
           auto e = NewExchange("api.example.com", "/chain");
           e.chain = {"ch1", "Chain", "run-1", 1, 2};
           return e;
         }},
        {"paused",
         [] {
           auto e = NewExchange("api.example.com", "/p");
           e.intervention = traffic::kInterventionPaused;
           return e;
         }},
        {"legacy", plain("api.example.com", "/legacy/5/")},
        {"user8-orders", plain("api.example.com", "/users/8/orders")},
        {"embedded", plain("api.example.com", "/e")},
    };
    std::vector<traffic::Exchange> batch;
    for (const auto& row : rows) {
      labels_.push_back(row.label);
      batch.push_back(row.make());
    }
    ASSERT_EQ(store_.Save(batch).size(), rows.size());
    ASSERT_TRUE(
        store_.repo().SetBookmark(kBackground, {batch[Index("red")].id}, traffic::kBookmarkRed));
    ASSERT_TRUE(
        store_.repo().SetBookmark(kBackground, {batch[Index("blue")].id}, traffic::kBookmarkBlue));
    store_.Sql(
        "UPDATE exchanges SET contract_drift = 1, contract_diff = "
        "'[{\"path\":\"a\",\"kind\":\"type\",\"was\":[\"string\"],\"now\":[\"number\"]}]' "
        "WHERE path = '/d';"
        "UPDATE exchanges SET path_template = '' WHERE path = '/legacy/5/';"
        "UPDATE exchanges SET embedded_json = 2, embedded_json_paths = '[\"a\",\"b.c\"]' "
        "WHERE path = '/e';");
  }

  std::size_t Index(std::string_view label) const {
    return static_cast<std::size_t>(std::find(labels_.begin(), labels_.end(), label) -
                                    labels_.begin());
  }

  // The labels a filter lists, newest first.
  std::vector<std::string> Labels(const traffic::Filter& filter) {
    std::vector<std::string> out;
    for (auto sequence : store_.Listed(filter)) out.push_back(labels_[sequence - 1]);
    return out;
  }

  // The labels in newest-first order: all of them but the excluded.
  std::vector<std::string> AllBut(std::initializer_list<std::string_view> excluded) const {
    std::vector<std::string> out;
    for (auto it = labels_.rbegin(); it != labels_.rend(); ++it) {
      if (std::find(excluded.begin(), excluded.end(), *it) == excluded.end()) out.push_back(*it);
    }
    return out;
  }

  std::vector<std::string> Newest(std::vector<std::string> labels) const {
    std::sort(labels.begin(), labels.end(),
              [&](const auto& a, const auto& b) { return Index(a) > Index(b); });
    return labels;
  }

  Store store_;
  std::vector<std::string> labels_;
};

TEST_F(ListTest, EveryFilterFindsItsRows) {
  auto with = [](auto change) {
    traffic::Filter f;
    change(f);
    return f;
  };
  struct Case {
    std::string what;
    traffic::Filter filter;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"no filter", {}, AllBut({})},
      {"origin", with([](auto& f) { f.origin = traffic::kOriginClient; }), {"client"}},
      {"host or path in any case",
       with([](auto& f) { f.search = "Users"; }),
       {"users", "users-query", "user7", "user7-slash", "usersettings", "post-users-page",
        "user8-orders"}},
      {"a prefix of a header value", with([](auto& f) { f.search = "sear"; }), {"client"}},
      {"two words without their diacritics",
       with([](auto& f) { f.search = "creme BRULEE"; }),
       {"client"}},
      {"a typed diacritic", with([](auto& f) { f.search = "brûl"; }), {"client"}},
      {"punctuation alone searches host and path", with([](auto& f) { f.search = "%"; }),
       AllBut({})},
      {"quotes stay inside the bound values", with([](auto& f) { f.search = "x' OR '1'='1"; }), {}},
      {"methods in any case",
       with([](auto& f) {
         f.methods = {"Post", "delete"};
       }),
       {"post-users-page"}},
      {"status classes",
       with([](auto& f) {
         f.status_classes = {traffic::kStatusClientError, traffic::kStatusFailed};
       }),
       {"notfound", "failed"}},
      {"host",
       with([](auto& f) { f.host = "shop.example"; }),
       {"off", "off-below", "off-lookalike"}},
      {"a path and everything below it",
       with([](auto& f) { f.path = "/users/"; }),
       {"users", "users-query", "user7", "user7-slash", "post-users-page", "user8-orders"}},
      {"an exact path",
       with([](auto& f) {
         f.path = "/users/";
         f.path_exact = true;
       }),
       {"users", "users-query", "post-users-page"}},
      {"LIKE characters in a path are literal",
       with([](auto& f) { f.path = "/50%25_off"; }),
       {"off", "off-below"}},
      {"the root path without exact adds nothing", with([](auto& f) { f.path = "/"; }), AllBut({})},
      {"the exact root path",
       with([](auto& f) {
         f.path = "";
         f.path_exact = true;
       }),
       {"root"}},
      {"a template and those below it",
       with([](auto& f) { f.path_template = "users/{id}"; }),
       {"user7", "user7-slash", "user8-orders"}},
      {"an exact template",
       with([](auto& f) {
         f.path_template = "/users/{id}/";
         f.path_exact = true;
       }),
       {"user7", "user7-slash"}},
      {"a row without template is judged by its path",
       with([](auto& f) { f.path_template = "/legacy"; }),
       {"legacy"}},
      {"the root template adds nothing", with([](auto& f) { f.path_template = "/"; }), AllBut({})},
      {"status code", with([](auto& f) { f.status_code = 404; }), {"notfound"}},
      {"server answers only", with([](auto& f) { f.server_only = true; }),
       AllBut({"mock", "chaos", "failed", "paused"})},
      {"one shown mark", with([](auto& f) { f.marks.only = {traffic::kMarkMock}; }), {"mock"}},
      {"shown marks combine with or",
       with([](auto& f) {
         f.marks.only = {traffic::kMarkMock, traffic::kMarkDrift};
       }),
       {"mock", "drift"}},
      {"embedded JSON mark",
       with([](auto& f) { f.marks.only = {traffic::kMarkEmbeddedJSON}; }),
       {"embedded"}},
      {"hidden marks", with([](auto& f) { f.marks.hide = {traffic::kMarkChaos}; }),
       AllBut({"chaos"})},
      {"chain run", with([](auto& f) { f.chain_run = "run-1"; }), {"chain"}},
      {"any bookmark", with([](auto& f) { f.bookmarks.any = true; }), {"red", "blue"}},
      {"bookmark colours",
       with([](auto& f) { f.bookmarks.colors = {traffic::kBookmarkRed}; }),
       {"red"}},
      {"several conditions together",
       with([](auto& f) {
         f.host = "api.example.com";
         f.search = "users";
         f.methods = {"GET"};
         f.path = "/users";
       }),
       {"users", "users-query", "user7", "user7-slash", "user8-orders"}},
  };
  for (const auto& c : cases) {
    auto want = Newest(c.want);
    EXPECT_EQ(Labels(c.filter), want) << c.what;
    auto counted = c.filter;
    counted.before_sequence = 3;  // Total ignores the page cursor
    auto total = store_.repo().Total(kBackground, counted);
    ASSERT_TRUE(total) << total.error().Message();
    EXPECT_EQ(*total, static_cast<std::int64_t>(want.size())) << c.what;
  }
}

TEST_F(ListTest, RowsCarryTheirStoredFields) {
  auto rows = store_.repo().List(kBackground, {});
  ASSERT_TRUE(rows) << rows.error().Message();
  auto row = [&](std::string_view label) { return (*rows)[rows->size() - 1 - Index(label)]; };
  auto mock = row("mock");
  EXPECT_EQ(mock.mock, (traffic::MockRef{"m1", "Mock one", "s1", "Set one"}));
  EXPECT_EQ(mock.started_at, testing::BaseTime());
  EXPECT_EQ(mock.total_ms, 12.25);
  EXPECT_EQ(mock.response_kind, traffic::kKindJSON);
  EXPECT_EQ(row("drift").drift.count, 1);
  EXPECT_EQ(row("drift").drift.paths,
            (std::vector<traffic::DriftPath>{{"a", "type", {"string"}, {"number"}}}));
  EXPECT_EQ(row("embedded").embedded_json, (traffic::EmbeddedJSON{2, {"a", "b.c"}}));
  EXPECT_EQ(row("red").bookmark, traffic::kBookmarkRed);
  EXPECT_EQ(row("chain").chain, (traffic::ChainRef{"ch1", "Chain", "run-1", 1, 2}));
  EXPECT_EQ(row("users-query").path, "/users?x=1");
  EXPECT_EQ(row("failed").status_class, traffic::kStatusFailed);
}

TEST(ListLimitTest, LimitsAndCursors) {
  Store store;
  for (int b = 0; b < 11; ++b) {
    std::vector<traffic::Exchange> batch;
    for (int i = 0; i < 100; ++i) batch.push_back(NewExchange("a.example", "/n"));
    store.Save(batch);
  }
  struct Case {
    int limit;
    std::size_t rows;
  };
  for (auto [limit, rows] :
       {Case{0, 200}, Case{-5, 200}, Case{1, 1}, Case{1000, 1000}, Case{1001, 200}}) {
    traffic::Filter f;
    f.limit = limit;
    auto listed = store.Listed(f);
    EXPECT_EQ(listed.size(), rows) << limit;
    EXPECT_EQ(listed.front(), 1100) << limit;
    EXPECT_TRUE(std::is_sorted(listed.rbegin(), listed.rend())) << limit;
  }
  traffic::Filter window;
  window.after_sequence = 10;
  window.before_sequence = 20;
  EXPECT_THAT(store.Listed(window), ElementsAre(19, 18, 17, 16, 15, 14, 13, 12, 11));
  window.before_sequence = 0;
  window.through_sequence = 13;
  EXPECT_THAT(store.Listed(window), ElementsAre(13, 12, 11));
  window.after_sequence = -4;
  window.limit = 2;
  EXPECT_THAT(store.Listed(window), ElementsAre(13, 12));
}

TEST(ListRowTest, StreamsOnlyOnUpgradesAndEmbeddedPathsOnlyWhenCounted) {
  Store store;
  auto socket = NewExchange("ws.example", "/socket");
  socket.response = Answer(101, traffic::kKindEmpty, "");
  auto plain = NewExchange("ws.example", "/plain");
  store.Save({socket, plain});
  for (const auto& e : {socket, plain}) {
    ASSERT_TRUE(store.repo().SaveStream(kBackground, e.id, {5, 6, 700, 800, 9, 2'500'000}));
  }
  store.Sql("UPDATE exchanges SET embedded_json_paths = 'not json';");
  auto rows = store.repo().List(kBackground, {});
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_FALSE((*rows)[0].stream);
  ASSERT_TRUE((*rows)[1].stream);
  // The duration comes back in whole nanoseconds; drops are not stored.
  EXPECT_EQ(*(*rows)[1].stream, (traffic::Stream{5, 6, 700, 800, 0, 2'500'000}));

  store.Sql("UPDATE exchanges SET embedded_json = 2 WHERE path = '/plain';");
  auto failed = store.repo().List(kBackground, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.read-embedded-json");

  store.Sql(
      "UPDATE exchanges SET embedded_json = 0, started_at = 'yesterday' WHERE path = '/plain';");
  failed = store.repo().List(kBackground, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.parse-time-exchange");
  EXPECT_EQ(failed.error().GetArgs().at("exchange").Plain(), plain.id.String());
  // A value of the wrong type is the driver's own complaint.
  store.Sql("UPDATE exchanges SET started_at = '2025-03-05T07:08:09Z', status_code = 'many';");
  failed = store.repo().List(kBackground, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "");
}

TEST(ListRowTest, AnUnreadableContractMarkListsTheRowUnmarkedAndIsReported) {
  Store store;
  auto good = NewExchange("api.example", "/good");
  auto bad = NewExchange("api.example", "/bad");
  store.Save({good, bad});
  store.Sql(
      "UPDATE exchanges SET contract_drift = 1, contract_event_id = 3, contract_diff = "
      "'[{\"path\":\"a\",\"kind\":\"type\"}]' WHERE path = '/good';"
      "UPDATE exchanges SET contract_drift = 2, contract_event_id = 3, contract_diff = 'broken' "
      "WHERE path = '/bad';");
  std::vector<std::string> reported;
  store.repo().OnUnreadableMark([&](const traffic::ID& id, const l10n::Error& error) {
    reported.push_back(id.String() + " " + std::string(error.Key()));
  });
  auto rows = store.repo().List(kBackground, {});
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].drift, traffic::ContractDrift{});
  EXPECT_EQ((*rows)[1].drift.count, 1);
  EXPECT_THAT(reported, ElementsAre(bad.id.String() + " platform.sqlite.error.read-contract-mark"));
}

TEST(EndpointsTest, GroupsByTemplateWithTheLatestPathAndTime) {
  Store store;
  auto at = [](std::string host, std::string target, std::string time, int status = 200) {
    auto e = NewExchange(host, target);
    e.started_at = *base::ParseTime(time);
    e.response->status_code = status;
    return e;
  };
  // The later one within the second is saved first, so neither the save order nor the text of
  // the times can pick it by accident.
  store.Save({
      at("api.example.com", "/users/2", "2025-03-05T07:08:09.5Z", 500),
      at("api.example.com", "/users/1", "2025-03-05T07:08:09Z"),
      at("api.example.com", "/users/3/", "2025-03-05T07:08:08Z", 404),
      at("api.example.com", "/items?x=1", "2025-03-05T07:00:00Z"),
      at("b.example", "/a", "2025-03-05T07:00:00Z"),
      at("a.example", "/z", "2025-03-05T07:00:00Z"),
      at("api.example.com", "/legacy/5/?q", "2025-03-05T06:00:00Z"),
      at("api.example.com", "/", "2025-03-05T06:00:00Z"),
  });
  store.Sql(
      "UPDATE exchanges SET path_template = '' WHERE host = 'api.example.com' AND "
      "(path LIKE '/legacy%' OR path = '/');");
  traffic::Filter filter;
  filter.before_sequence = 2;  // ignored
  auto endpoints = store.repo().Endpoints(kBackground, filter);
  ASSERT_TRUE(endpoints) << endpoints.error().Message();
  std::vector<std::string> got;
  for (const auto& e : *endpoints) {
    got.push_back(e.host + " " + e.endpoint_template + " " + e.method + " " + e.path + " " +
                  std::to_string(e.count) + "/" + std::to_string(e.failures) + " " +
                  base::FormatTime(e.last_at));
    EXPECT_TRUE(e.status_class.empty());
  }
  EXPECT_THAT(got,
              ElementsAre("api.example.com /users/{id} GET /users/2 3/2 2025-03-05T07:08:09.5Z",
                          "a.example /z GET /z 1/0 2025-03-05T07:00:00Z",
                          "api.example.com / GET / 1/0 2025-03-05T06:00:00Z",
                          "api.example.com /items GET /items 1/0 2025-03-05T07:00:00Z",
                          "api.example.com /legacy/5 GET /legacy/5/ 1/0 2025-03-05T06:00:00Z",
                          "b.example /a GET /a 1/0 2025-03-05T07:00:00Z"));

  filter.host = "b.example";
  EXPECT_EQ(store.repo().Endpoints(kBackground, filter).value().size(), 1u);
}

// The sequences a built list statement selects on the store's database.
std::vector<std::int64_t> Sequences(Store& store, const ListQuery& query) {
  std::vector<std::int64_t> out;
  auto connection = store.db().Acquire(kBackground);
  EXPECT_TRUE(connection);
  if (!connection) return out;
  auto statement = connection->Prepare(query.sql);
  EXPECT_TRUE(statement) << statement.error().Message();
  if (!statement) return out;
  BindValues(*statement, query.args);
  while (statement->Step().value_or(false)) out.push_back(statement->Int(1));
  return out;
}

TEST(SearchPlanTest, TheIndexesFindWhatAScanFindsThroughEveryWrite) {
  Store store;
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 30; ++i) {
    batch.push_back(NewExchange(i % 3 == 0 ? "cdn.Static.example" : "api.shop.example",
                                fmt::format("/{}/{}?page={}", i % 2 ? "users" : "orders", i, i % 4),
                                i));
  }
  batch[7].state = traffic::kStatePending;
  store.Save(batch);
  batch[7].state = traffic::kStateCompleted;
  store.Save({batch[7]});
  auto deleted =
      store.repo().Delete(kBackground, {batch[4].id, batch[9].id}, traffic::kOriginProxy);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  ASSERT_TRUE(store.repo().PruneOldest(kBackground, 2));
  ASSERT_EQ(store.Int("SELECT count(*) FROM exchanges"), 26);
  // Both indexes hold exactly what the rows hold after inserts, an update, deletes and pruning.
  EXPECT_EQ(store.IndexCheck(), "ok");

  for (std::string search : {"users", "STATIC", "rs/1", "_dn", "%", "page=3", "s/2", "zz", "é"}) {
    for (int limit : {3, 200}) {
      SCOPED_TRACE(search + " limit " + std::to_string(limit));
      traffic::Filter f;
      f.search = search;
      f.limit = limit;
      auto conditions = BuildConditions(f, SearchPlan::kScan);
      ListQuery scanned{
          fmt::format("SELECT id, sequence FROM exchanges{} ORDER BY sequence DESC LIMIT ?",
                      conditions.Where()),
          conditions.args};
      scanned.args.emplace_back(std::int64_t{limit});
      auto expected = Sequences(store, scanned);
      auto indexed = BuildListQuery(f);
      indexed.sql.replace(indexed.sql.find(kSummaryColumns), kSummaryColumns.size(),
                          "id, sequence");
      EXPECT_EQ(Sequences(store, indexed), expected);
      EXPECT_EQ(store.Listed(f), expected);
      // A cursor below the newest rows, through the recent-rows page as well.
      f.before_sequence = 20;
      auto below = BuildRecentListQuery(f, 5);
      below.sql.replace(below.sql.find(kSummaryColumns), kSummaryColumns.size(), "id, sequence");
      auto recent = Sequences(store, below);
      for (auto sequence : recent) EXPECT_TRUE(sequence < 20 && sequence >= 15) << sequence;
      auto page = store.Listed(f);
      if (recent.size() == static_cast<std::size_t>(limit)) {
        EXPECT_EQ(page, recent);
      }
      for (auto sequence : page) EXPECT_LT(sequence, 20);
    }
  }
  ASSERT_TRUE(store.repo().Clear(kBackground, traffic::kOriginProxy));
  EXPECT_EQ(store.IndexCheck(), "ok");
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges"), 0);
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_search_docsize"), 0);
}

TEST(SearchPlanTest, ADatabaseFromBeforeTheTrigramIndexGetsOneBuiltOverItsRows) {
  Store store;
  store.Save(
      {NewExchange("api.shop.example", "/users/7"), NewExchange("cdn.example", "/a.png", 1)});
  store.Sql(
      "DROP TRIGGER exchange_places_update; DROP TABLE exchange_places; DELETE FROM "
      "schema_migrations WHERE version = 42;");
  auto migrated = store.db().Migrate(kBackground);
  ASSERT_TRUE(migrated) << migrated.error().Message();
  traffic::Filter f;
  f.search = "ers/7";
  EXPECT_EQ(store.Listed(f), (std::vector<std::int64_t>{1}));
  f.search = "cdn";
  EXPECT_EQ(store.Listed(f), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(store.IndexCheck(), "ok");
}

TEST(SearchPlanTest, ADatabaseWhoseIndexKeptItsOwnCopyGetsOneReadFromTheRows) {
  Store store;
  auto uptime = NewExchange("status.example", "/health", 2);
  uptime.origin = traffic::kOriginUptime;
  store.Save({NewExchange("api.shop.example", "/users/7"), NewExchange("cdn.example", "/a.png", 1),
              uptime});
  // The index as it was: documents copied in, the old header form among them.
  store.Sql(
      "DROP TABLE exchange_search; DROP VIEW exchange_search_documents; CREATE VIRTUAL TABLE "
      "exchange_search USING fts5 (content, tokenize = 'unicode61 remove_diacritics 2'); INSERT "
      "INTO exchange_search (rowid, content) SELECT sequence, method || ' ' || host || path || "
      "char(10) || request_headers FROM exchanges WHERE origin <> 'uptime'; DELETE FROM "
      "schema_migrations WHERE version = 43;");
  auto migrated = store.db().Migrate(kBackground);
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(store.Sql("SELECT count(*) FROM sqlite_schema WHERE name = 'exchange_search_content'; "
                      "SELECT group_concat(id) FROM exchange_search_docsize;"),
            "0\n1,2");
  EXPECT_EQ(store.IndexCheck(), "ok");
  traffic::Filter f;
  f.search = "shop users";
  EXPECT_EQ(store.Listed(f), (std::vector<std::int64_t>{1}));
  f.search = "png";
  EXPECT_EQ(store.Listed(f), (std::vector<std::int64_t>{2}));
  // A full-text search reads no document, so the command line still runs one.
  EXPECT_EQ(store.Sql("SELECT rowid FROM exchange_search WHERE exchange_search MATCH 'cdn';"), "2");
}

TEST(ConditionsTest, EscapesLikeAndCountsPlaceholders) {
  EXPECT_EQ(EscapeLike(R"(a\b%c_d)"), R"(a\\b\%c\_d)");
  EXPECT_EQ(Placeholders(0), "");
  EXPECT_EQ(Placeholders(3), "?,?,?");
  traffic::Filter f;
  f.search = "%";
  f.bookmarks.colors = {traffic::kBookmarkRed, traffic::kBookmarkBlue};
  f.after_sequence = 4;
  auto c = BuildConditions(f);
  EXPECT_EQ(c.Where(),
            " WHERE sequence IN (SELECT rowid FROM exchange_places WHERE host LIKE ? UNION ALL "
            "SELECT rowid FROM exchange_places WHERE path LIKE ?) AND bookmark <> '' AND "
            "bookmark IN (?,?) AND sequence > ?");
  EXPECT_EQ(c.args, (std::vector<SqlValue>{"%%%", "%%%", "red", "blue", std::int64_t{4}}));
  EXPECT_EQ(BuildConditions(f, SearchPlan::kScan).Where(),
            " WHERE (lower(host) LIKE ? OR lower(path) LIKE ?) AND bookmark <> '' AND bookmark IN "
            "(?,?) AND sequence > ?");
}

}  // namespace
}  // namespace dravo::sqlite
