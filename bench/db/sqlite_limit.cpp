#include "bench/db/sqlite_limit.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <vector>

#include "platform/storage/sqlite/search_function.h"

namespace dravo::bench {
namespace {

// The settings every connection of the store's pool runs, in the same order.
constexpr const char* kSettings[] = {
    "PRAGMA page_size = 8192",       "PRAGMA journal_mode = WAL",
    "PRAGMA busy_timeout = 5000",    "PRAGMA foreign_keys = on",
    "PRAGMA synchronous = NORMAL",   "PRAGMA cache_size = -65536",
    "PRAGMA mmap_size = 2147418112", "PRAGMA wal_autocheckpoint = 16384",
};

// A copied row: one value per column.
using Row = std::vector<sqlite3_value*>;

void Free(std::vector<Row>& rows) {
  for (auto& row : rows) {
    for (auto* v : row) sqlite3_value_free(v);
  }
  rows.clear();
}

}  // namespace

struct SqliteLimit::Impl {
  sqlite3* db = nullptr;
  sqlite3_stmt* read_exchanges = nullptr;
  sqlite3_stmt* read_places = nullptr;
  sqlite3_stmt* read_search = nullptr;
  sqlite3_stmt* add_exchange = nullptr;
  sqlite3_stmt* add_place = nullptr;
  sqlite3_stmt* add_search = nullptr;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;

  ~Impl() {
    for (auto* s : {read_exchanges, read_places, read_search, add_exchange, add_place, add_search,
                    count, begin, commit}) {
      sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
  }

  std::string Error() const { return sqlite3_errmsg(db); }

  bool Prepare(const std::string& sql, sqlite3_stmt** into, std::string& error) {
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, into, nullptr) ==
        SQLITE_OK) {
      return true;
    }
    error = fmt::format("{}: {}", sql, Error());
    return false;
  }

  bool Read(sqlite3_stmt* s, std::int64_t first, std::int64_t last, std::vector<Row>& rows,
            std::string& error) {
    sqlite3_bind_int64(s, 1, first);
    sqlite3_bind_int64(s, 2, last);
    const int columns = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      Row row(static_cast<std::size_t>(columns));
      for (int i = 0; i < columns; ++i) {
        row[static_cast<std::size_t>(i)] = sqlite3_value_dup(sqlite3_column_value(s, i));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
      error = Error();
      return false;
    }
    return true;
  }

  bool Run(sqlite3_stmt* s, std::string& error) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    error = Error();
    return false;
  }

  bool Add(sqlite3_stmt* s, const std::vector<Row>& rows, std::string& error) {
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        sqlite3_bind_value(s, static_cast<int>(i) + 1, row[i]);
      }
      if (!Run(s, error)) return false;
    }
    return true;
  }
};

SqliteLimit::SqliteLimit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteLimit::~SqliteLimit() = default;

std::unique_ptr<SqliteLimit> SqliteLimit::Open(const std::string& twin, const std::string& source,
                                               std::string& error) {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(twin.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = impl->db ? impl->Error() : "cannot open " + twin;
    return nullptr;
  }
  for (const char* sql : kSettings) {
    if (sqlite3_exec(impl->db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = fmt::format("{}: {}", sql, impl->Error());
      return nullptr;
    }
  }
  // The search texts are made while copying, never while inserting.
  sqlite::RegisterSearchDocument(impl->db);
  auto attach = fmt::format("ATTACH DATABASE '{}' AS source", source);
  if (sqlite3_exec(impl->db, attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = impl->Error();
    return nullptr;
  }
  if (!impl->Prepare("SELECT * FROM source.exchanges WHERE sequence BETWEEN ?1 AND ?2 "
                     "ORDER BY sequence",
                     &impl->read_exchanges, error) ||
      !impl->Prepare("SELECT rowid, host, path FROM source.exchange_places WHERE rowid BETWEEN "
                     "?1 AND ?2 ORDER BY rowid",
                     &impl->read_places, error) ||
      !impl->Prepare("SELECT sequence, search_document(method, host, path, request_headers, "
                     "request_media_kind, request_body, response_headers, response_media_kind, "
                     "response_body) FROM source.exchanges WHERE origin <> 'uptime' AND sequence "
                     "BETWEEN ?1 AND ?2 ORDER BY sequence",
                     &impl->read_search, error)) {
    return nullptr;
  }
  std::string columns;
  std::string values;
  for (int i = 0; i < sqlite3_column_count(impl->read_exchanges); ++i) {
    columns += fmt::format("{}{}", i ? ", " : "", sqlite3_column_name(impl->read_exchanges, i));
    values += i ? ", ?" : "?";
  }
  if (!impl->Prepare(fmt::format("INSERT INTO main.exchanges ({}) VALUES ({})", columns, values),
                     &impl->add_exchange, error) ||
      !impl->Prepare("INSERT INTO main.exchange_places (rowid, host, path) VALUES (?, ?, ?)",
                     &impl->add_place, error) ||
      !impl->Prepare("INSERT INTO main.exchange_search (rowid, content) VALUES (?, ?)",
                     &impl->add_search, error) ||
      !impl->Prepare("UPDATE main.exchange_sequence SET value = value + ? WHERE id = 1",
                     &impl->count, error) ||
      !impl->Prepare("BEGIN IMMEDIATE", &impl->begin, error) ||
      !impl->Prepare("COMMIT", &impl->commit, error)) {
    return nullptr;
  }
  return std::unique_ptr<SqliteLimit>(new SqliteLimit(std::move(impl)));
}

bool SqliteLimit::Insert(std::string& error) {
  using Clock = std::chrono::steady_clock;
  auto timed = [&](auto&& step) {
    const auto start = Clock::now();
    bool ok = step();
    spent_ += Clock::now() - start;
    return ok;
  };
  if (!timed([&] { return impl_->Run(impl_->begin, error); })) return false;
  bool ok = true;
  for (auto [first, last] : batches_) {
    std::vector<Row> exchanges, places, search;
    ok = impl_->Read(impl_->read_exchanges, first, last, exchanges, error) &&
         impl_->Read(impl_->read_places, first, last, places, error) &&
         impl_->Read(impl_->read_search, first, last, search, error);
    ok = ok && timed([&] {
           sqlite3_bind_int64(impl_->count, 1, last - first + 1);
           return impl_->Run(impl_->count, error) &&
                  impl_->Add(impl_->add_exchange, exchanges, error) &&
                  impl_->Add(impl_->add_place, places, error) &&
                  impl_->Add(impl_->add_search, search, error);
         });
    Free(exchanges);
    Free(places);
    Free(search);
    if (!ok) break;
  }
  if (!ok) {
    sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return timed([&] { return impl_->Run(impl_->commit, error); });
}

}  // namespace dravo::bench
