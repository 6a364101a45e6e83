#include "platform/storage/sqlite/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/storage/sqlite/database_error.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

const base::Context kBackground;

using ::testing::HasSubstr;
using testing::Sqlite3;
using testing::TempDir;
using testing::WriteLockHolder;
using namespace std::chrono_literals;

Database MustOpen(const Options& options) {
  auto db = Database::Open(kBackground, options);
  if (!db) ADD_FAILURE() << db.error().Message();
  return std::move(*db);
}

// A statement that never ends on its own, and its first step with the context's stop requested
// from another thread after 100 ms.
constexpr std::string_view kEndless =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

l10n::Result<bool> StepStopped(Statement& endless, std::stop_source& source) {
  auto stopper = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  auto row = endless.Step();
  stopper.get();
  return row;
}

std::int64_t Single(Database& db, std::string_view sql) {
  auto connection = db.Acquire(kBackground);
  EXPECT_TRUE(connection) << connection.error().Message();
  auto statement = connection->Prepare(sql);
  EXPECT_TRUE(statement) << statement.error().Message();
  auto row = statement->Step();
  EXPECT_TRUE(row && *row) << sql;
  return statement->Int(0);
}

TEST(FileURITest, NamesThePathAsAFileURI) {
  struct Case {
    std::string_view path;
    std::string_view uri;
  };
  const Case cases[] = {
      {R"(C:\w\x\workspace.db)", "file:///C:/w/x/workspace.db"},
      {"/srv/w/workspace.db", "file:///srv/w/workspace.db"},
      {"/srv/my work/Проект/ü.db",
       "file:///srv/my%20work/%D0%9F%D1%80%D0%BE%D0%B5%D0%BA%D1%82/%C3%BC.db"},
      // Characters that would end the path or start an escape in a URI.
      {"/srv/a?b#c%d.db", "file:///srv/a%3Fb%23c%25d.db"},
      {"//server/share/w.db", "file:////server/share/w.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileURI(c.path), c.uri) << c.path;
}

TEST(DatabaseTest, ConnectionsRunTheirSettings) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = MustOpen(DefaultOptions(path));
  EXPECT_EQ(db.Path(), path);

  // Every connection of the pool, not only the first, applies the settings.
  std::vector<Connection> leases;
  auto expect_settings = [](Connection& connection, const std::string& which) {
    for (auto [pragma, want] : {std::pair{"PRAGMA journal_mode", "wal"},
                                {"PRAGMA busy_timeout", "5000"},
                                {"PRAGMA foreign_keys", "1"},
                                {"PRAGMA synchronous", "1"},
                                {"PRAGMA cache_size", "-65536"},
                                {"PRAGMA mmap_size", "2147418112"},
                                {"PRAGMA page_size", "8192"}}) {
      auto statement = connection.Prepare(pragma);
      ASSERT_TRUE(statement) << statement.error().Message();
      ASSERT_TRUE(statement->Step().value_or(false));
      EXPECT_EQ(statement->Text(0), want) << pragma << " on " << which;
    }
  };
  for (int i = 0; i < 4; ++i) {
    auto connection = db.Acquire(kBackground);
    ASSERT_TRUE(connection) << connection.error().Message();
    expect_settings(*connection, "connection " + std::to_string(i));
    leases.push_back(std::move(*connection));
  }
  leases.clear();
  // So does the connection the transactions run on.
  auto tx = db.Begin(kBackground);
  ASSERT_TRUE(tx) << tx.error().Message();
  expect_settings(tx->connection(), "the writer");
  ASSERT_TRUE(tx->Commit());

  // The command line sees the file in write-ahead mode.
  EXPECT_EQ(Sqlite3(path, "PRAGMA journal_mode;\n"), "wal\n");

  // A file made with smaller pages keeps them and opens as before.
  const auto older = dir.File("older.db");
  Sqlite3(older, "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; CREATE TABLE t (x);\n");
  auto opened = MustOpen(DefaultOptions(older));
  EXPECT_EQ(Sqlite3(older, "PRAGMA page_size; PRAGMA integrity_check;\n"), "4096\nok\n");
}

TEST(DatabaseTest, TheLogIsCopiedIntoTheFileAfterItsMark) {
  // Pages reach the file only by a checkpoint. Past the mark a thread of the database copies
  // them after the commit; past four times the mark the committing writer does before it returns.
  TempDir dir;
  auto fill = [](Database& db, int pages) {
    // One page of 8 KiB per row.
    ASSERT_TRUE(db.Exec(kBackground,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < ?) INSERT INTO blobs SELECT randomblob(7000) FROM n",
                        static_cast<std::int64_t>(pages)));
  };
  auto file_size = [](const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  };
  constexpr int kMark = 64;
  for (int pages : {90, 300}) {
    SCOPED_TRACE(pages);
    const auto path = dir.File(std::to_string(pages) + ".db");
    Options options = DefaultOptions(path);
    options.migrate = false;
    options.checkpoint_frames = kMark;
    auto db = MustOpen(options);
    ASSERT_TRUE(db.Exec(kBackground, "CREATE TABLE blobs (b BLOB)"));
    fill(db, pages);
    const std::uintmax_t copied = static_cast<std::uintmax_t>(pages) * 7000;
    if (pages >= 4 * kMark) {
      EXPECT_GE(file_size(path), copied);
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (file_size(path) < copied && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(file_size(path), copied);
  }
}

TEST(DatabaseTest, FilesAreReadableByTheOwnerAlone) {
  TempDir dir;
  const std::string file = (dir.path() / "workspace.db").string();
  auto mode = [](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0u;
    return static_cast<unsigned>(st.st_mode & 0777);
  };
  {
    auto db = MustOpen(DefaultOptions(file));
    ASSERT_TRUE(db.Exec(kBackground, "UPDATE exchange_sequence SET value = ?", 7));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(file + "-wal"), 0600u);
    EXPECT_EQ(mode(file + "-shm"), 0600u);
  }
  // Files made readable for everyone before are tightened at the next open.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  std::ofstream(file + "-journal").close();
  ASSERT_EQ(::chmod((file + "-journal").c_str(), 0644), 0);
  auto db = MustOpen(DefaultOptions(file));
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(file + "-wal"), 0600u);
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 7);
}

TEST(DatabaseTest, PathFormsNameTheSameFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sub folder" / "Проект №1");
  const std::string named = (dir.path() / "sub folder" / "Проект №1" / "work #1 ü?.db").string();
  {
    auto db = MustOpen(DefaultOptions(named));
    ASSERT_TRUE(db.Exec(kBackground, "UPDATE exchange_sequence SET value = ?", 7));
  }
  EXPECT_TRUE(std::filesystem::exists(named));
  EXPECT_EQ(Sqlite3(named, "SELECT value FROM exchange_sequence;\n"), "7\n");

  // The same file written with backslashes.
  std::string backslashed = named;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  auto db = MustOpen(DefaultOptions(backslashed));
  EXPECT_EQ(db.Path(), backslashed);
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 7);
}

TEST(DatabaseTest, OpenFailuresNameThePathAndReturnNoDatabase) {
  TempDir dir;
  const auto garbage = dir.File("garbage.db");
  std::ofstream(garbage) << std::string(8192, 'x');
  struct Case {
    std::string path;
    std::string_view key;
    std::string_view text;
  };
  const Case cases[] = {
      {dir.File("missing/workspace.db"), "platform.sqlite.error.open-database",
       "couldn’t open the database "},
      {garbage, "platform.sqlite.error.check-connection-database",
       "couldn’t check the connection to the database "},
  };
  for (const auto& c : cases) {
    auto db = Database::Open(kBackground, DefaultOptions(c.path));
    ASSERT_FALSE(db) << c.path;
    EXPECT_EQ(db.error().Key(), c.key);
    EXPECT_THAT(db.error().Message(), HasSubstr(std::string(c.text) + c.path + ": "));
    ASSERT_NE(db.error().Cause(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(DatabaseTest, FailedMigrationAtOpenClosesAndKeepsCommittedSteps) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  // A table in the way of the second step's column.
  Sqlite3(path,
          "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
          "applied_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
          "CREATE TABLE exchanges (id TEXT PRIMARY KEY, mock_id TEXT);\n"
          "INSERT INTO schema_migrations (version, name) VALUES (1, 'exchanges');\n");
  auto db = Database::Open(kBackground, DefaultOptions(path));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Key(), "platform.sqlite.error.run-migration");
  EXPECT_THAT(
      db.error().Message(),
      HasSubstr("couldn’t run migration 2 (exchange_mock): duplicate column name: mock_id"));
  EXPECT_EQ(Sqlite3(path, "SELECT group_concat(version) FROM schema_migrations;\n"), "1\n");
  // Every connection is closed again: an exclusive lock is free to take.
  int status = -1;
  Sqlite3(path, "PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;\nCOMMIT;\n", &status);
  EXPECT_EQ(status, 0);
}

TEST(DatabaseTest, TransactionCommitsOrLeavesNoTrace) {
  TempDir dir;
  auto db = MustOpen(DefaultOptions(dir.File("workspace.db")));
  const auto kRefused = l10n::Error::Sentinel("test.refused");

  auto failed = db.WithTransaction(kBackground, [&](Transaction& tx) -> l10n::Result<void> {
    if (auto r = tx.Exec("UPDATE exchange_sequence SET value = ?", 41); !r)
      return std::unexpected(r.error());
    if (auto r = tx.Exec("INSERT INTO cert_check_runs (set_id, checked_at, version, report) "
                         "VALUES (?, ?, ?, ?)",
                         "set", 1, 1, "{}");
        !r) {
      return std::unexpected(r.error());
    }
    return std::unexpected(kRefused);
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kRefused);  // work's own error, not a rollback message
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 0);
  EXPECT_EQ(Single(db, "SELECT count(*) FROM cert_check_runs"), 0);

  auto done = db.WithTransaction(kBackground, [&](Transaction& tx) -> l10n::Result<void> {
    auto r = tx.Exec("UPDATE exchange_sequence SET value = value + ?", 3);
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 3);

  // A store's failing statement comes back as it is too.
  auto bad = db.WithTransaction(kBackground, [&](Transaction& tx) -> l10n::Result<void> {
    auto r = tx.Exec("INSERT INTO exchange_sequence (id, value) VALUES (?, ?)", 2, 0);
    if (!r) return std::unexpected(l10n::Error::Wrap(r.error(), "test.write"));
    return {};
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Key(), "test.write");
  EXPECT_THAT(bad.error().Message(), HasSubstr("CHECK constraint failed"));
}

TEST(DatabaseTest, ValuesAreBoundNotSpliced) {
  TempDir dir;
  auto db = MustOpen(DefaultOptions(dir.File("workspace.db")));
  const std::string hostile = "x'); DROP TABLE exchanges; --";
  const std::string bytes("\0\x01\xff", 3);
  ASSERT_TRUE(
      db.Exec(kBackground,
              "INSERT INTO exchange_messages (exchange_id, sequence, direction, kind, size, "
              "offset_ms, body) VALUES (?, ?, ?, ?, ?, ?, ?)",
              hostile, 1, "in", "text", std::int64_t{1} << 40, 2.5, Blob{bytes}));
  ASSERT_TRUE(
      db.Exec(kBackground,
              "INSERT INTO exchange_messages (exchange_id, sequence, direction, kind, body) "
              "VALUES (?, ?, ?, ?, ?)",
              "e2", 1, "out", "ping", std::optional<std::string>()));
  auto connection = db.Acquire(kBackground);
  ASSERT_TRUE(connection);
  auto rows = connection->Prepare(
      "SELECT exchange_id, size, offset_ms, body, typeof(body) FROM exchange_messages ORDER BY "
      "rowid");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->Step().value_or(false));
  EXPECT_EQ(rows->Text(0), hostile);
  EXPECT_EQ(rows->Int(1), std::int64_t{1} << 40);
  EXPECT_EQ(rows->Real(2), 2.5);
  EXPECT_EQ(rows->Bytes(3), bytes);
  EXPECT_EQ(rows->Text(4), "blob");
  ASSERT_TRUE(rows->Step().value_or(false));
  EXPECT_TRUE(rows->IsNull(3));
  EXPECT_FALSE(rows->Step().value_or(true));
  EXPECT_EQ(Single(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'exchanges'"), 1);

  // A second statement of the same text while the first is still open.
  auto again = connection->Prepare(
      "SELECT exchange_id, size, offset_ms, body, typeof(body) FROM exchange_messages ORDER BY "
      "rowid");
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->Step().value_or(false));
  EXPECT_EQ(again->Text(0), hostile);

  // One text holds one statement.
  auto two = connection->Prepare("SELECT 1; SELECT 2");
  EXPECT_FALSE(two);
  auto bad_bind = connection->Prepare("SELECT ?");
  ASSERT_TRUE(bad_bind);
  bad_bind->Bind(2, 1);
  EXPECT_FALSE(bad_bind->Step());
}

TEST(DatabaseTest, TheLogStartsOverWhileWritersCommitWithoutPause) {
  // The log starts over only on a writer that begins once it is copied whole: with writers
  // committing back to back the copies beside them never get there, and the log would grow
  // without end. Each start over counts up the checkpoint number in the log's header.
  TempDir dir;
  const auto path = dir.File("busy.db");
  Options options = DefaultOptions(path);
  options.migrate = false;
  options.checkpoint_frames = 32;
  // A turn that waits out a slow sync on a loaded machine is not what this test is about.
  options.busy_timeout = 60s;
  auto db = MustOpen(options);
  ASSERT_TRUE(db.Exec(kBackground, "CREATE TABLE rows (id INTEGER PRIMARY KEY, b BLOB)"));
  auto log_number = [&] {
    std::ifstream log(path + "-wal", std::ios::binary);
    char header[16] = {};
    log.read(header, sizeof header);
    return std::string(header + 12, 4);
  };
  const std::string first = log_number();

  std::atomic<bool> over = false;
  std::atomic<std::int64_t> committed = 0;
  std::atomic<int> failures = 0;
  std::mutex failure_mu;
  std::string failure;
  auto writer = [&] {
    while (!over) {
      auto done = db.WithTransaction(kBackground, [](Transaction& tx) -> l10n::Result<void> {
        if (auto r = tx.Exec("INSERT INTO rows (b) VALUES (randomblob(3000))"); !r) {
          return std::unexpected(r.error());
        }
        return {};
      });
      if (done) {
        ++committed;
      } else {
        std::lock_guard lock(failure_mu);
        failure = done.error().Message();
        ++failures;
        return;
      }
    }
  };
  std::jthread one(writer);
  std::jthread two(writer);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (log_number() == first && failures == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  const bool started_over = log_number() != first;
  over = true;
  one.join();
  two.join();
  EXPECT_TRUE(started_over) << committed << " commits";
  EXPECT_EQ(failures, 0) << failure;
  EXPECT_EQ(Single(db, "SELECT count(*) FROM rows"), committed.load());
  EXPECT_EQ(Single(db, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"),
            1);
}

TEST(DatabaseTest, WritersOfOneDatabaseTakeTurns) {
  TempDir dir;
  Options options = DefaultOptions(dir.File("workspace.db"));
  options.busy_timeout = 100ms;
  auto db = MustOpen(options);
  auto held = db.Begin(kBackground);
  ASSERT_TRUE(held) << held.error().Message();

  // A writer that waits past the busy timeout fails as the library would, and so does one whose
  // context ends first; neither keeps a place in the line.
  auto waited = db.Begin(kBackground);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(IsBusy(waited.error())) << waited.error().Message();
  auto late = db.Begin(kBackground.WithTimeout(30ms));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(kDeadlineExceeded)) << late.error().Message();

  // The next writer begins at once when the turn is given back, by commit or by dropping it.
  ASSERT_TRUE(held->Exec("UPDATE exchange_sequence SET value = 6"));
  ASSERT_TRUE(held->Commit());
  auto next = db.Begin(kBackground);
  ASSERT_TRUE(next) << next.error().Message();
  next = std::unexpected(l10n::Error::Plain("dropped"));
  auto last = db.WithTransaction(kBackground, [](Transaction& tx) -> l10n::Result<void> {
    auto r = tx.Exec("UPDATE exchange_sequence SET value = value + 1");
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(last) << last.error().Message();
  auto value = db.Acquire(kBackground);
  ASSERT_TRUE(value);
  auto read = value->Prepare("SELECT value FROM exchange_sequence");
  ASSERT_TRUE(read && read->Step().value_or(false));
  EXPECT_EQ(read->Int(0), 7);
}

TEST(DatabaseTest, TransactionsOfEveryWriterRunOnOneConnection) {
  // Temporary tables and triggers belong to the connection that made them: a trigger made in one
  // transaction sees the writes of every later one only when they run on the same connection,
  // whose page cache and statements they then share.
  TempDir dir;
  Options options = DefaultOptions(dir.File("workspace.db"));
  options.migrate = false;
  auto db = MustOpen(options);
  auto run = [&](std::string_view sql) {
    return db.WithTransaction(kBackground, [&](Transaction& tx) -> l10n::Result<void> {
      if (auto r = tx.ExecScript(sql); !r) return std::unexpected(r.error());
      return {};
    });
  };
  ASSERT_TRUE(run("CREATE TABLE a (x); CREATE TABLE b (x)"));
  ASSERT_TRUE(
      run("CREATE TEMP TABLE seen (store TEXT);"
          "CREATE TEMP TRIGGER seen_a AFTER INSERT ON main.a BEGIN "
          "INSERT INTO seen VALUES ('a'); END;"
          "CREATE TEMP TRIGGER seen_b AFTER INSERT ON main.b BEGIN "
          "INSERT INTO seen VALUES ('b'); END;"));

  // Two stores writing at once from threads of their own, one of them with a lease of its own.
  constexpr int kEach = 50;
  auto store_a = std::async(std::launch::async, [&] {
    for (int i = 0; i < kEach; ++i) {
      if (!run("INSERT INTO a VALUES (1)")) return false;
    }
    return true;
  });
  auto store_b = std::async(std::launch::async, [&] {
    for (int i = 0; i < kEach; ++i) {
      auto lease = db.Acquire(kBackground);
      if (!lease) return false;
      auto tx = Transaction::Begin(std::move(*lease));
      if (!tx || !tx->Exec("INSERT INTO b VALUES (1)") || !tx->Commit()) return false;
    }
    return true;
  });
  ASSERT_TRUE(store_a.get());
  ASSERT_TRUE(store_b.get());

  auto tx = db.Begin(kBackground);
  ASSERT_TRUE(tx) << tx.error().Message();
  auto counted = tx->Prepare("SELECT count(*) FILTER (WHERE store = 'a'), count(*) FROM seen");
  ASSERT_TRUE(counted) << counted.error().Message();
  ASSERT_TRUE(counted->Step().value_or(false));
  EXPECT_EQ(counted->Int(0), kEach);
  EXPECT_EQ(counted->Int(1), 2 * kEach);
  // Readers' connections are others.
  auto reader = db.Acquire(kBackground);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Prepare("SELECT count(*) FROM seen"));
}

TEST(DatabaseTest, AReaderGoesOnWhileAWriterHoldsItsTurn) {
  // With a pool of one connection for leases, the transaction holds none of them.
  TempDir dir;
  Options options = DefaultOptions(dir.File("workspace.db"));
  options.max_connections = 1;
  options.busy_timeout = 100ms;
  auto db = MustOpen(options);
  auto held = db.Begin(kBackground);
  ASSERT_TRUE(held) << held.error().Message();
  ASSERT_TRUE(held->Exec("UPDATE exchange_sequence SET value = 9"));

  auto reader = db.Acquire(kBackground.WithTimeout(2s));
  ASSERT_TRUE(reader) << reader.error().Message();
  auto read = reader->Prepare("SELECT value FROM exchange_sequence");
  ASSERT_TRUE(read && read->Step().value_or(false));
  EXPECT_EQ(read->Int(0), 0);  // not yet committed
  read->Reset();
  // A second writer still waits for the turn, whether or not it holds a lease.
  auto second = Transaction::Begin(std::move(*reader));
  ASSERT_FALSE(second);
  EXPECT_TRUE(IsBusy(second.error())) << second.error().Message();

  ASSERT_TRUE(held->Commit());
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 9);
}

TEST(DatabaseTest, CancellingAWriterInterruptsItAndTheNextWriterGoesOn) {
  TempDir dir;
  auto db = MustOpen(DefaultOptions(dir.File("workspace.db")));
  // Begun on the pool's own connection or from a lease, the transaction takes the context it was
  // begun with.
  for (bool from_lease : {false, true}) {
    SCOPED_TRACE(from_lease);
    std::stop_source source;
    const base::Context ctx(source.get_token());
    auto begin = [&]() -> l10n::Result<Transaction> {
      if (!from_lease) return db.Begin(ctx);
      auto lease = db.Acquire(ctx);
      if (!lease) return std::unexpected(lease.error());
      return Transaction::Begin(std::move(*lease));
    };
    auto tx = begin();
    ASSERT_TRUE(tx) << tx.error().Message();
    ASSERT_TRUE(tx->Exec("UPDATE exchange_sequence SET value = 3"));
    auto endless = tx->Prepare(kEndless);
    ASSERT_TRUE(endless);
    auto row = StepStopped(*endless, source);
    ASSERT_FALSE(row);
    EXPECT_TRUE(row.error().Is(kCanceled)) << row.error().Message();
  }

  // The next writer gets the connection with its own context: a statement of many steps runs to
  // its end, and nothing of the interrupted ones was kept.
  auto done = db.WithTransaction(kBackground, [](Transaction& tx) -> l10n::Result<void> {
    auto r = tx.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "UPDATE exchange_sequence SET value = value + (SELECT count(*) FROM n)");
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 100000);
}

TEST(DatabaseTest, AWriterWaitsForACompetingWriter) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = MustOpen(DefaultOptions(path));

  WriteLockHolder holder(path);
  auto started = std::chrono::steady_clock::now();
  auto released = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    holder.Release();
  });
  auto done = db.WithTransaction(kBackground, [](Transaction& tx) -> l10n::Result<void> {
    auto r = tx.Exec("UPDATE exchange_sequence SET value = 5");
    if (!r) return std::unexpected(r.error());
    return {};
  });
  released.get();
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  EXPECT_EQ(Sqlite3(path, "SELECT value FROM exchange_sequence;\n"), "5\n");
}

TEST(DatabaseTest, AWriterGivesUpAfterTheBusyTimeout) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto options = DefaultOptions(path);
  options.busy_timeout = 400ms;
  auto db = MustOpen(options);

  WriteLockHolder holder(path);
  bool called = false;
  auto started = std::chrono::steady_clock::now();
  auto result = db.WithTransaction(kBackground, [&](Transaction&) -> l10n::Result<void> {
    called = true;
    return {};
  });
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_FALSE(called);
  EXPECT_EQ(result.error().Key(), "platform.sqlite.error.begin-transaction");
  EXPECT_EQ(result.error().Message(), "couldn’t begin a transaction: database is locked");
  EXPECT_TRUE(IsBusy(result.error()));
  EXPECT_GE(waited, 350ms);

  // A single statement outside a transaction waits and fails the same way.
  auto single = db.Exec(kBackground, "UPDATE exchange_sequence SET value = 1");
  ASSERT_FALSE(single);
  EXPECT_TRUE(IsBusy(single.error()));

  // Readers go on beside the writer.
  EXPECT_EQ(Single(db, "SELECT value FROM exchange_sequence"), 0);
}

TEST(DatabaseTest, ThePoolOpensAtMostItsLimit) {
  TempDir dir;
  auto options = DefaultOptions(dir.File("workspace.db"));
  options.max_connections = 2;
  auto db = MustOpen(options);
  auto first = db.Acquire(kBackground);
  auto second = db.Acquire(kBackground);
  ASSERT_TRUE(first && second);

  std::atomic<bool> got{false};
  auto third = std::async(std::launch::async, [&] {
    auto c = db.Acquire(kBackground);
    got = true;
    return c.has_value();
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(got);
  { auto given_back = std::move(*first); }
  EXPECT_TRUE(third.get());

  // A pool of one connection still migrates and runs transactions.
  TempDir other;
  auto single = DefaultOptions(other.File("workspace.db"));
  single.max_connections = 1;
  auto small = MustOpen(single);
  EXPECT_TRUE(
      small.WithTransaction(kBackground, [](Transaction&) -> l10n::Result<void> { return {}; }));
}

TEST(DatabaseTest, TheContextBoundsWaitsAndStatements) {
  TempDir dir;
  auto options = DefaultOptions(dir.File("workspace.db"));
  options.max_connections = 1;
  auto db = MustOpen(options);

  std::stop_source stopped;
  stopped.request_stop();
  auto refused = db.Acquire(base::Context(stopped.get_token()));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kCanceled));
  auto not_begun = db.WithTransaction(base::Context(stopped.get_token()),
                                      [](Transaction&) -> l10n::Result<void> { return {}; });
  ASSERT_FALSE(not_begun);
  EXPECT_EQ(not_begun.error().Key(), "platform.sqlite.error.begin-transaction");
  EXPECT_TRUE(not_begun.error().Is(kCanceled));

  {
    // The wait for the pool's only connection ends at the deadline or at a stop.
    auto held = db.Acquire(kBackground);
    ASSERT_TRUE(held);
    auto timed_out = db.Acquire(kBackground.WithTimeout(100ms));
    ASSERT_FALSE(timed_out);
    EXPECT_TRUE(timed_out.error().Is(kDeadlineExceeded));
    std::stop_source source;
    auto waiting = std::async(std::launch::async,
                              [&] { return db.Acquire(base::Context(source.get_token())); });
    std::this_thread::sleep_for(50ms);
    source.request_stop();
    auto stopped_wait = waiting.get();
    ASSERT_FALSE(stopped_wait);
    EXPECT_TRUE(stopped_wait.error().Is(kCanceled));
  }

  // A statement that would never end is interrupted when its lease's context ends.
  std::stop_source source;
  {
    auto lease = db.Acquire(base::Context(source.get_token()));
    ASSERT_TRUE(lease);
    auto endless = lease->Prepare(kEndless);
    ASSERT_TRUE(endless);
    auto row = StepStopped(*endless, source);
    ASSERT_FALSE(row);
    EXPECT_TRUE(row.error().Is(kCanceled));
  }
  // The connection serves the next lease as usual.
  EXPECT_EQ(Single(db, "SELECT count(*) FROM schema_migrations"), 44);
}

TEST(DatabaseTest, ForeignKeysFollowTheOption) {
  for (bool foreign_keys : {true, false}) {
    TempDir dir;
    auto options = DefaultOptions(dir.File("workspace.db"));
    options.foreign_keys = foreign_keys;
    auto db = MustOpen(options);
    auto filled = db.WithTransaction(kBackground, [](Transaction& tx) -> l10n::Result<void> {
      for (const char* sql : {
               "INSERT INTO contracts (id, host, method, template, status) "
               "VALUES (1, 'h', 'GET', '/a', 200)",
               "INSERT INTO contract_fields (contract_id, path) VALUES (1, 'a')",
               "INSERT INTO contract_field_types (contract_id, path, type) VALUES (1, 'a', 2)",
               "INSERT INTO contract_events (id, contract_id, started_at) VALUES (5, 1, 0)",
               "INSERT INTO contract_changes (event_id, path, kind) VALUES (5, 'a', 'added')",
           }) {
        if (auto r = tx.Exec(sql); !r) return std::unexpected(r.error());
      }
      return {};
    });
    ASSERT_TRUE(filled) << filled.error().Message();
    ASSERT_TRUE(db.Exec(kBackground, "DELETE FROM contracts WHERE id = ?", 1));
    std::int64_t left = Single(db,
                               "SELECT (SELECT count(*) FROM contract_fields) + "
                               "(SELECT count(*) FROM contract_field_types) + "
                               "(SELECT count(*) FROM contract_events) + "
                               "(SELECT count(*) FROM contract_changes)");
    EXPECT_EQ(left, foreign_keys ? 0 : 4) << "foreign keys " << foreign_keys;
  }
}

TEST(DatabaseTest, ReleasingMemoryEmptiesTheIdleConnectionsCachesAndLosesNothing) {
  TempDir dir;
  auto options = DefaultOptions(dir.File("workspace.db"));
  options.migrate = false;
  auto db = MustOpen(options);
  constexpr std::int64_t kRows = 20000;
  constexpr std::int64_t kMiB = 1 << 20;
  {
    auto lease = db.Acquire(kBackground);
    ASSERT_TRUE(lease) << lease.error().Message();
    // About 4 MiB of rows, whose pages stay in this connection's cache after the commit.
    ASSERT_TRUE(lease->ExecScript(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, blob BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO t SELECT i, randomblob(200) FROM n;"));
    // A connection on lease keeps its cache.
    EXPECT_LT(db.ReleaseMemory(), kMiB);
  }
  const auto filled = db.ReleaseMemory();
  EXPECT_GT(filled, 3 * kMiB);
  EXPECT_LT(db.ReleaseMemory(), filled / 8);
  EXPECT_EQ(Single(db, "SELECT count(*) FROM t"), kRows);
  EXPECT_EQ(Single(db, "SELECT count(*) FROM t WHERE length(blob) = 200"), kRows);

  // The writer connection's cache, once its transaction has ended, goes the same way.
  db.ReleaseMemory();
  auto rewritten = db.WithTransaction(kBackground, [](Transaction& tx) -> l10n::Result<void> {
    if (auto r = tx.Exec("UPDATE t SET blob = randomblob(200)"); !r) {
      return std::unexpected(r.error());
    }
    return {};
  });
  ASSERT_TRUE(rewritten) << rewritten.error().Message();
  const auto written = db.ReleaseMemory();
  EXPECT_GT(written, 3 * kMiB);
  EXPECT_LT(db.ReleaseMemory(), written / 8);
  EXPECT_EQ(Single(db, "SELECT count(*) FROM t WHERE length(blob) = 200"), kRows);
  EXPECT_TRUE(db.Close());
  EXPECT_EQ(db.ReleaseMemory(), 0);
}

TEST(DatabaseTest, AClosedDatabaseRefusesWork) {
  TempDir dir;
  const auto path = dir.File("workspace.db");
  auto db = MustOpen(DefaultOptions(path));
  auto lease = db.Acquire(kBackground);
  ASSERT_TRUE(lease);
  auto writer = db.Begin(kBackground);
  ASSERT_TRUE(writer);
  // A lease kept past the close can no longer begin: transactions run on the pool's connection.
  auto later = db.Acquire(kBackground);
  ASSERT_TRUE(later);
  EXPECT_TRUE(db.Close());
  EXPECT_FALSE(db.Acquire(kBackground));
  auto tx = db.WithTransaction(kBackground, [](Transaction&) -> l10n::Result<void> { return {}; });
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error().Key(), "platform.sqlite.error.begin-transaction");
  // The lease and the transaction still work until they end, and then their connections close.
  EXPECT_TRUE(lease->Exec("SELECT 1"));
  ASSERT_TRUE(writer->Exec("UPDATE exchange_sequence SET value = 4"));
  ASSERT_TRUE(writer->Commit());
  EXPECT_FALSE(Transaction::Begin(std::move(*later)));
  { auto given_back = std::move(*lease); }
  // The last connection to close removes the log, having copied it into the file.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_EQ(Sqlite3(path, "SELECT value FROM exchange_sequence;\n"), "4\n");
}

}  // namespace
}  // namespace dravo::sqlite
