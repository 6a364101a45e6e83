#include "platform/storage/sqlite/migrate.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/exchange_test_support.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::kBackground;
using ::testing::MatchesRegex;
using testing::Sqlite3;
using testing::StepsUpTo;
using testing::TempDir;

// The steps of the workspace schema by number.
const std::vector<std::string> kStepNames = {"exchanges",
                                             "exchange_mock",
                                             "exchange_body_files",
                                             "exchange_search",
                                             "exchange_intervention",
                                             "monitoring",
                                             "exchange_stream",
                                             "exchange_messages",
                                             "exchange_client_process",
                                             "exchange_response_set",
                                             "cert_check_runs",
                                             "exchange_response_trailers",
                                             "phrases",
                                             "exchange_chaos",
                                             "exchange_upstream",
                                             "chaos_runs",
                                             "exchange_flag",
                                             "exchange_flag_index",
                                             "exchange_bookmark",
                                             "exchange_path_template",
                                             "exchange_server_address",
                                             "contracts",
                                             "contract_analysis",
                                             "contract_found",
                                             "contract_checked",
                                             "monitor_shapes",
                                             "monitoring_history",
                                             "chains",
                                             "monitoring_insight",
                                             "chain_auth",
                                             "chain_monitors",
                                             "monitor_failures",
                                             "monitor_shape_single_type",
                                             "monitor_cause_denied",
                                             "notification_digests",
                                             "monitor_checks_model",
                                             "model_version",
                                             "embedded_json",
                                             "embedded_json_version",
                                             "exchange_marks",
                                             "exchange_host_index",
                                             "exchange_places",
                                             "exchange_search_documents",
                                             "exchange_row_layout"};

const std::vector<std::string> kExchangeColumns = {"sequence",
                                                   "id",
                                                   "status_code",
                                                   "request_body_size",
                                                   "request_truncated",
                                                   "response_body_size",
                                                   "response_truncated",
                                                   "ttfb_ms",
                                                   "total_ms",
                                                   "dns_ms",
                                                   "connect_ms",
                                                   "tls_ms",
                                                   "upstream_status_code",
                                                   "upstream_body_size",
                                                   "upstream_truncated",
                                                   "stream_messages_in",
                                                   "stream_messages_out",
                                                   "stream_bytes_in",
                                                   "stream_bytes_out",
                                                   "stream_duration_ms",
                                                   "contract_drift",
                                                   "contract_event_id",
                                                   "contract_found",
                                                   "contract_checked",
                                                   "retained",
                                                   "chain_run",
                                                   "chain_step",
                                                   "embedded_json",
                                                   "embedded_json_version",
                                                   "origin",
                                                   "scheme",
                                                   "state",
                                                   "method",
                                                   "status_class",
                                                   "started_at",
                                                   "request_proto",
                                                   "response_proto",
                                                   "request_media_type",
                                                   "request_media_kind",
                                                   "response_media_type",
                                                   "response_media_kind",
                                                   "upstream_proto",
                                                   "upstream_media_type",
                                                   "upstream_media_kind",
                                                   "intervention",
                                                   "bookmark",
                                                   "host",
                                                   "path",
                                                   "path_template",
                                                   "client_address",
                                                   "client_process",
                                                   "server_address",
                                                   "mock_id",
                                                   "mock_name",
                                                   "set_id",
                                                   "set_name",
                                                   "chaos_profile_id",
                                                   "chaos_profile_name",
                                                   "chaos_rule_id",
                                                   "chaos_rule_label",
                                                   "chain_id",
                                                   "chain_name",
                                                   "chain_run_id",
                                                   "request_body_ref",
                                                   "response_body_ref",
                                                   "upstream_body_ref",
                                                   "failure_stage",
                                                   "failure_message",
                                                   "failure_phrase",
                                                   "chaos_effects",
                                                   "contract_diff",
                                                   "contract_found_diff",
                                                   "embedded_json_paths",
                                                   "request_headers",
                                                   "response_headers",
                                                   "response_trailers",
                                                   "upstream_headers",
                                                   "upstream_trailers",
                                                   "request_body",
                                                   "response_body",
                                                   "upstream_body"};

const std::vector<std::string> kTables = {"cert_check_runs",
                                          "chain_runs",
                                          "chaos_runs",
                                          "contract_changes",
                                          "contract_events",
                                          "contract_field_types",
                                          "contract_fields",
                                          "contracts",
                                          "exchange_messages",
                                          "exchange_places",
                                          "exchange_search",
                                          "exchange_sequence",
                                          "exchanges",
                                          "monitor_beats",
                                          "monitor_checks",
                                          "monitor_days",
                                          "monitor_hours",
                                          "monitor_incidents",
                                          "monitor_keys",
                                          "monitor_server_days",
                                          "monitor_server_hours",
                                          "monitor_shapes",
                                          "monitor_terms",
                                          "monitor_unstable",
                                          "monitor_unstable_ready",
                                          "notification_digests",
                                          "schema_migrations"};

const std::vector<std::string> kExchangeIndexes = {"idx_exchanges_bookmark",
                                                   "idx_exchanges_chain_run",
                                                   "idx_exchanges_chaos",
                                                   "idx_exchanges_contract_drift",
                                                   "idx_exchanges_contract_event",
                                                   "idx_exchanges_embedded_json",
                                                   "idx_exchanges_embedded_json_backlog",
                                                   "idx_exchanges_id",
                                                   "idx_exchanges_mock",
                                                   "idx_exchanges_origin",
                                                   "idx_exchanges_path_template",
                                                   "idx_exchanges_path_template_pending",
                                                   "idx_exchanges_started_at",
                                                   "idx_exchanges_status_class"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

Options NoMigration(std::string path) {
  auto options = DefaultOptions(std::move(path));
  options.migrate = false;
  return options;
}

constexpr std::string_view kStamp = "2000-01-01 00:00:00";

TEST(MigrateTest, ANewFileTakesEveryStepAndASecondOpenNone) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  {
    auto db = Database::Open(kBackground, DefaultOptions(path));
    ASSERT_TRUE(db) << db.error().Message();
  }
  std::vector<std::string> recorded;
  for (std::size_t i = 0; i < kStepNames.size(); ++i) {
    recorded.push_back(std::to_string(i + 1) + "|" + kStepNames[i]);
  }
  EXPECT_THAT(
      Lines(Sqlite3(path, "SELECT version, name FROM schema_migrations ORDER BY version;\n")),
      ElementsAreArray(recorded));
  EXPECT_THAT(Sqlite3(path, "SELECT DISTINCT applied_at FROM schema_migrations LIMIT 1;\n"),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"));

  // The schema as the command line sees it.
  EXPECT_EQ(Sqlite3(path, "PRAGMA journal_mode;\n"), "wal\n");
  EXPECT_THAT(Lines(Sqlite3(path,
                            "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                            "'sqlite_%' AND name NOT LIKE 'exchange_search_%' AND name NOT LIKE "
                            "'exchange_places_%' ORDER BY name;\n")),
              ElementsAreArray(kTables));
  EXPECT_THAT(
      Lines(Sqlite3(path, "SELECT name FROM pragma_table_info('exchanges') ORDER BY cid;\n")),
      ElementsAreArray(kExchangeColumns));
  EXPECT_THAT(Lines(Sqlite3(path,
                            "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = "
                            "'exchanges' AND name LIKE 'idx_%' ORDER BY name;\n")),
              ElementsAreArray(kExchangeIndexes));
  EXPECT_EQ(Sqlite3(path, "SELECT id, value FROM exchange_sequence;\n"), "1|0\n");
  EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM exchange_search_docsize;\n"), "0\n");
  EXPECT_THAT(Sqlite3(path, "SELECT sql FROM sqlite_schema WHERE name = 'exchange_search';\n"),
              HasSubstr("unicode61 remove_diacritics 2"));

  Sqlite3(path, "UPDATE schema_migrations SET applied_at = '" + std::string(kStamp) + "';\n");
  {
    auto db = Database::Open(kBackground, DefaultOptions(path));
    ASSERT_TRUE(db) << db.error().Message();
  }
  EXPECT_EQ(
      Sqlite3(path, "SELECT count(*), min(applied_at), max(applied_at) FROM schema_migrations;\n"),
      "44|" + std::string(kStamp) + "|" + std::string(kStamp) + "\n");
}

TEST(MigrateTest, OnlyTheStepsNotRecordedRun) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = Database::Open(kBackground, NoMigration(path));
  ASSERT_TRUE(db) << db.error().Message();
  ASSERT_TRUE(db->Migrate(kBackground, StepsUpTo(39)));
  EXPECT_EQ(Sqlite3(path, "SELECT count(*), max(version) FROM schema_migrations;\n"), "39|39\n");
  EXPECT_EQ(
      Sqlite3(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'idx_exchanges_mock';\n"),
      "0\n");
  Sqlite3(path, "UPDATE schema_migrations SET applied_at = '" + std::string(kStamp) + "';\n");

  // Step 1 would fail if it ran again: its table exists.
  auto migrated = db->Migrate(kBackground);
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(Sqlite3(path, "SELECT version, name FROM schema_migrations WHERE applied_at <> '" +
                              std::string(kStamp) + "';\n"),
            "40|exchange_marks\n41|exchange_host_index\n42|exchange_places\n43|exchange_search_"
            "documents\n44|exchange_row_layout\n");
  EXPECT_EQ(
      Sqlite3(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'idx_exchanges_mock';\n"),
      "1\n");

  // A step numbered below the highest recorded one but not recorded itself still runs.
  Sqlite3(path,
          "DELETE FROM schema_migrations WHERE version = 35; DROP TABLE notification_digests;\n");
  ASSERT_TRUE(db->Migrate(kBackground));
  EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM schema_migrations;\n"), "44\n");
  EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM notification_digests;\n"), "0\n");

  // A version from a later build is left alone.
  Sqlite3(path, "INSERT INTO schema_migrations (version, name) VALUES (45, 'from_later_build');\n");
  db->Close();
  auto reopened = Database::Open(kBackground, DefaultOptions(path));
  ASSERT_TRUE(reopened) << reopened.error().Message();
  EXPECT_EQ(Sqlite3(path, "SELECT count(*), max(version) FROM schema_migrations;\n"), "45|45\n");
}

TEST(MigrateTest, AFailingStepLeavesNothingAndIsTriedAgain) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = Database::Open(kBackground, NoMigration(path));
  ASSERT_TRUE(db) << db.error().Message();
  auto files = StepsUpTo(3);
  files.push_back({"migrations/0004_half_way.sql",
                   "CREATE TABLE half (x INTEGER);\n"
                   "INSERT INTO half VALUES (1);\n"
                   "INSERT INTO no_such_table VALUES (1);\n"});
  files.push_back({"migrations/0005_later.sql", "CREATE TABLE later (x INTEGER);"});

  auto failed = db->Migrate(kBackground, files);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.run-migration");
  EXPECT_EQ(failed.error().Message(),
            "couldn’t run migration 4 (half_way): no such table: no_such_table");
  EXPECT_EQ(Sqlite3(path, "SELECT group_concat(version) FROM schema_migrations;\n"), "1,2,3\n");
  EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM sqlite_schema WHERE name IN ('half', 'later');\n"),
            "0\n");
  EXPECT_EQ(Sqlite3(path,
                    "SELECT count(*) FROM pragma_table_info('exchanges') "
                    "WHERE name = 'request_body_ref';\n"),
            "1\n");

  files[files.size() - 2].data = "CREATE TABLE half (x INTEGER);";
  ASSERT_TRUE(db->Migrate(kBackground, files));
  EXPECT_EQ(Sqlite3(path, "SELECT group_concat(version || ':' || name) FROM schema_migrations;\n"),
            "1:exchanges,2:exchange_mock,3:exchange_body_files,4:half_way,5:later\n");
}

TEST(MigrateTest, LoaderReadsNamesAndRefusesBadOnes) {
  struct Case {
    std::string_view what;
    std::vector<base::EmbeddedFile> files;
    std::string_view key;             // empty: loads
    std::string_view message;         // for a failure
    std::vector<std::string> loaded;  // "version:name" in order
  };
  const Case cases[] = {
      {"no underscore",
       {{"migrations/0001.sql", ""}},
       "platform.sqlite.error.migration-name-must-look-like",
       "migration name 0001.sql must look like 0001_description.sql",
       {}},
      {"not a number",
       {{"migrations/first_step.sql", ""}},
       "platform.sqlite.error.migration-number-not-number",
       "the migration number in first_step.sql isn’t a number: parsing \"first\": invalid syntax",
       {}},
      {"blank number",
       {{"migrations/_step.sql", ""}},
       "platform.sqlite.error.migration-number-not-number",
       "the migration number in _step.sql isn’t a number: parsing \"\": invalid syntax",
       {}},
      {"too large",
       {{"migrations/99999999999999999999_big.sql", ""}},
       "platform.sqlite.error.migration-number-not-number",
       "the migration number in 99999999999999999999_big.sql isn’t a number: parsing "
       "\"99999999999999999999\": value out of range",
       {}},
      {"used twice",
       {{"migrations/001_b.sql", ""}, {"migrations/0001_a.sql", ""}},
       "platform.sqlite.error.migration-number-used-files",
       "migration number 1 is used by files 0001_a.sql and 001_b.sql",
       {}},
      {"no folder",
       {{"other/0001_a.sql", ""}},
       "platform.sqlite.error.read-migrations-folder",
       "couldn’t read the migrations folder: open migrations: file does not exist",
       {}},
      {"entries that are no steps",
       {{"migrations/README.md", ""},
        {"migrations/sub/0002_deeper.sql", ""},
        {"migrations/0003_upper.SQL", ""},
        {"migrations/0001_kept.sql", ""},
        {"migrations/notes.sql.txt", ""},
        {"other/0004_elsewhere.sql", ""}},
       "",
       "",
       {"1:kept"}},
      {"number order, names as written",
       {{"migrations/10_ten.sql", ""},
        {"migrations/9_nine.sql", ""},
        {"migrations/+11_plus.sql", ""},
        {"migrations/0012_.sql", ""},
        {"migrations/0013_two_words.sql", ""},
        {"migrations/-1_minus.sql", ""}},
       "",
       "",
       {"-1:minus", "9:nine", "10:ten", "11:plus", "12:", "13:two_words"}},
  };
  for (const auto& c : cases) {
    auto loaded = LoadMigrations(c.files);
    if (c.key.empty()) {
      ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().Message();
      std::vector<std::string> got;
      for (const auto& m : *loaded) got.push_back(std::to_string(m.version) + ":" + m.name);
      EXPECT_THAT(got, ElementsAreArray(c.loaded)) << c.what;
    } else {
      ASSERT_FALSE(loaded) << c.what;
      EXPECT_EQ(loaded.error().Key(), c.key) << c.what;
      EXPECT_EQ(loaded.error().Message(), c.message) << c.what;
    }
  }

  // The compiled steps are the forty of the schema, with their scripts.
  auto compiled = LoadMigrations(CompiledMigrations());
  ASSERT_TRUE(compiled) << compiled.error().Message();
  ASSERT_EQ(compiled->size(), kStepNames.size());
  for (std::size_t i = 0; i < compiled->size(); ++i) {
    EXPECT_EQ((*compiled)[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ((*compiled)[i].name, kStepNames[i]);
    EXPECT_FALSE((*compiled)[i].script.empty());
  }
}

TEST(MigrateTest, ALoadingFailureRunsNoStep) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = Database::Open(kBackground, NoMigration(path));
  ASSERT_TRUE(db) << db.error().Message();
  auto files = StepsUpTo(2);
  files.push_back({"migrations/0002_again.sql", "CREATE TABLE again (x INTEGER);"});
  auto failed = db->Migrate(kBackground, files);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.migration-number-used-files");
  EXPECT_EQ(Sqlite3(path, "SELECT group_concat(name) FROM sqlite_schema;\n"),
            "schema_migrations\n");
  EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM schema_migrations;\n"), "0\n");
}

// Every column of every row as SQL literals, in a column order that does not depend on the
// table's layout.
std::string EveryValue(const std::string& path) {
  std::vector<std::string> columns = kExchangeColumns;
  std::sort(columns.begin(), columns.end());
  std::vector<std::string> quoted;
  for (const auto& c : columns) quoted.push_back(fmt::format("quote({})", c));
  return Sqlite3(path, fmt::format("SELECT {} FROM exchanges ORDER BY sequence;\n",
                                   fmt::join(quoted, " || '|' || ")));
}

TEST(MigrateTest, ExchangesRebuiltKeyedByNumberKeepEveryValueAndResult) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = Database::Open(kBackground, NoMigration(path));
  ASSERT_TRUE(db) << db.error().Message();
  ASSERT_TRUE(db->Migrate(kBackground, StepsUpTo(43)));
  ExchangeRepository repo(*db);

  auto posted = testing::NewExchange("api.shop.example", "/users/7?x=1");
  posted.request.method = "POST";
  posted.request.body.inline_bytes = R"({"name":"lantern"})";
  posted.request.body.size = 18;
  posted.request.body.media_type = {"application/json", "", traffic::kKindJSON};
  posted.request.body.storage = traffic::kStorageInline;
  auto failed = testing::NewExchange("down.example", "/health", 1);
  failed.response.reset();
  failed.state = traffic::kStateFailed;
  failed.failure = traffic::Failure{"connect", l10n::Phrase::Literal("connection refused")};
  auto large = testing::NewExchange("files.example", "/big.bin", 2);
  large.response->body.storage = traffic::kStorageFile;
  large.response->body.ref = large.id.String() + ".response";
  large.response->body.size = 9'000'000;
  large.response->truncated = true;
  auto uptime = testing::NewExchange("status.example", "/ping", 3);
  uptime.origin = traffic::kOriginUptime;
  auto pending = testing::NewExchange("api.shop.example", "/orders/9", 4);
  pending.state = traffic::kStatePending;
  pending.response.reset();
  auto saved = repo.SaveBatch(kBackground, {posted, failed, large, uptime, pending});
  ASSERT_TRUE(saved) << saved.error().Message();
  ASSERT_TRUE(repo.SetBookmark(kBackground, {failed.id}, traffic::kBookmarkRed));

  auto lists = [&] {
    std::vector<std::vector<traffic::Summary>> out;
    for (std::string_view search : {"", "shop users", "ers/7", "lantern", "refused", "zebra"}) {
      traffic::Filter f;
      f.search = std::string(search);
      auto page = repo.List(kBackground, f);
      EXPECT_TRUE(page) << page.error().Message();
      out.push_back(page ? *page : std::vector<traffic::Summary>{});
    }
    traffic::Filter bookmarked;
    bookmarked.bookmarks.any = true;
    auto page = repo.List(kBackground, bookmarked);
    EXPECT_TRUE(page) << page.error().Message();
    out.push_back(page ? *page : std::vector<traffic::Summary>{});
    return out;
  };
  const std::string values = EveryValue(path);
  ASSERT_THAT(values, HasSubstr("'api.shop.example'|"));
  const auto listed = lists();
  ASSERT_EQ(listed[0].size(), 5u);
  ASSERT_EQ(listed[1].size(), 1u);

  auto migrated = db->Migrate(kBackground);
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(EveryValue(path), values);
  EXPECT_EQ(lists(), listed);
  EXPECT_EQ(Sqlite3(path,
                    "SELECT name FROM pragma_table_info('exchanges') WHERE pk = 1; SELECT "
                    "count(*) FROM sqlite_schema WHERE name = 'idx_exchanges_sequence'; PRAGMA "
                    "integrity_check;\n"),
            "sequence\n0\nok\n");
  for (std::string_view table : {"exchange_search", "exchange_places"}) {
    EXPECT_TRUE(db->Exec(kBackground, fmt::format("INSERT INTO {0} ({0}, rank) VALUES "
                                                  "('integrity-check', 1)",
                                                  table)))
        << table;
  }
  auto detail = repo.Get(kBackground, posted.id);
  ASSERT_TRUE(detail) << detail.error().Message();
  EXPECT_EQ(detail->sequence, 1);
  EXPECT_EQ(detail->request_body, posted.request.body.inline_bytes);

  // Numbering goes on, the pending row is finished in place and an identifier stays unique.
  pending.state = traffic::kStateCompleted;
  pending.response = posted.response;
  auto more = repo.SaveBatch(kBackground, {pending, testing::NewExchange("new.example", "/", 5)});
  ASSERT_TRUE(more) << more.error().Message();
  ASSERT_EQ(more->size(), 2u);
  EXPECT_EQ((*more)[0].sequence, 5);
  EXPECT_EQ((*more)[1].sequence, 6);
  EXPECT_THAT(Sqlite3(path, fmt::format("INSERT INTO exchanges (id, origin, scheme, state, "
                                        "method, status_class, started_at, host, path) SELECT id, "
                                        "origin, scheme, state, method, status_class, started_at, "
                                        "host, path FROM exchanges WHERE sequence = 1;\n")),
              HasSubstr("UNIQUE constraint failed: exchanges.id"));
}

}  // namespace
}  // namespace dravo::sqlite
