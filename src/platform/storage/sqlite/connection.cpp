#include "platform/storage/sqlite/connection.h"

#include <sqlite3.h>

#include <climits>

#include "platform/storage/sqlite/database_error.h"
#include "platform/storage/sqlite/library.h"
#include "platform/storage/sqlite/pool.h"

namespace dravo::sqlite {
namespace {

// Statements kept per connection; texts beyond that are prepared for one use. The stores use a
// fixed set of texts, so the bound only matters for texts built with varying parameter counts.
constexpr std::size_t kMaxCachedStatements = 128;

}  // namespace

Connection::Connection(std::shared_ptr<detail::Pool> pool, std::unique_ptr<detail::Conn> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Connection::Connection(Connection&& other) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Connection::~Connection() { Release(); }

void Connection::Release() {
  if (pool_ && conn_) pool_->Put(std::move(conn_));
  pool_.reset();
}

l10n::Result<Statement> Connection::Prepare(std::string_view sql) {
  if (!conn_) return std::unexpected(UsageError("the connection has been given back"));
  if (sql.size() > INT_MAX) return std::unexpected(UsageError("statement too long"));
  sqlite3* db = conn_->db;
  auto& cache = conn_->statements;
  auto found = cache.find(sql);
  if (found != cache.end() && !found->second.in_use) {
    found->second.in_use = true;
    return Statement(db, found->second.stmt, &found->second.in_use, &conn_->context);
  }
  bool cached = found == cache.end() && cache.size() < kMaxCachedStatements;

  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  unsigned flags = cached ? SQLITE_PREPARE_PERSISTENT : 0;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(LibraryError(db, rc));
  if (!stmt) return std::unexpected(UsageError("no statement in the SQL text"));
  // Whatever follows the first statement may only be blanks and comments.
  auto rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (!rest.empty()) {
    sqlite3_stmt* next = nullptr;
    rc = sqlite3_prepare_v3(db, rest.data(), static_cast<int>(rest.size()), 0, &next, nullptr);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) {
      sqlite3_finalize(stmt);
      return std::unexpected(UsageError("more than one statement in the SQL text"));
    }
  }
  if (!cached) return Statement(db, stmt, nullptr, &conn_->context);
  auto& entry = cache.try_emplace(std::string(sql)).first->second;
  entry = detail::CachedStatement{stmt, true};
  return Statement(db, stmt, &entry.in_use, &conn_->context);
}

l10n::Result<void> Connection::ExecScript(std::string_view sql) {
  if (!conn_) return std::unexpected(UsageError("the connection has been given back"));
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(conn_->db, text.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return std::unexpected(RunError(conn_->db, rc, &conn_->context));
  return {};
}

bool Connection::Autocommit() const { return !conn_ || sqlite3_get_autocommit(conn_->db) != 0; }

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::move(other.connection_)), open_(other.open_), turn_(other.turn_) {
  other.open_ = false;
  other.turn_ = false;
}

Transaction::~Transaction() {
  if (open_) (void)Rollback();
  EndTurn();
}

void Transaction::EndTurn() {
  if (!turn_) return;
  turn_ = false;
  auto pool = connection_.pool_;
  // Back in its slot before the next writer looks for it.
  connection_.Release();
  pool->LeaveWriter();
}

l10n::Result<Transaction> Transaction::Begin(Connection connection) {
  if (!connection.conn_) return std::unexpected(UsageError("the connection has been given back"));
  auto pool = connection.pool_;
  const base::Context ctx = connection.conn_->context;
  // Given back first, so that a pool of one connection still has it for readers.
  connection.Release();
  return Begin(pool, ctx);
}

l10n::Result<Transaction> Transaction::Begin(const std::shared_ptr<detail::Pool>& pool,
                                             const base::Context& ctx) {
  if (auto done = ContextError(ctx)) return std::unexpected(*done);
  if (auto entered = pool->EnterWriter(ctx); !entered) return std::unexpected(entered.error());
  auto writer = pool->GetWriter(ctx);
  if (!writer) {
    pool->LeaveWriter();
    return std::unexpected(writer.error());
  }
  Transaction tx(std::move(*writer));
  tx.turn_ = true;
  if (auto begun = tx.connection_.Exec("BEGIN IMMEDIATE"); !begun) {
    tx.open_ = false;
    return std::unexpected(begun.error());
  }
  return tx;
}

l10n::Result<void> Transaction::Commit() {
  if (!open_) return std::unexpected(UsageError("the transaction has already ended"));
  auto committed = connection_.Exec("COMMIT");
  if (!committed) {
    // The library ends the transaction itself after some failures; otherwise it stays open
    // and the destructor rolls it back.
    if (connection_.Autocommit()) {
      open_ = false;
      EndTurn();
    }
    return std::unexpected(committed.error());
  }
  open_ = false;
  EndTurn();
  return {};
}

l10n::Result<void> Transaction::Rollback() {
  if (!open_) return std::unexpected(UsageError("the transaction has already ended"));
  open_ = false;
  if (connection_.Autocommit()) {
    EndTurn();
    return {};
  }
  auto rolled = connection_.Exec("ROLLBACK");
  EndTurn();
  if (!rolled) return std::unexpected(rolled.error());
  return {};
}

}  // namespace dravo::sqlite
