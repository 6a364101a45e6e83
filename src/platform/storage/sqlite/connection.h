#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/storage/sqlite/statement.h"

namespace dravo::sqlite {

class Database;

namespace detail {
struct Conn;
class Pool;
}  // namespace detail

// A lease of one pooled connection, used by one thread at a time; it goes back to the pool when
// the lease ends. Statements it prepares must end before it does.
class Connection {
 public:
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // A statement from this connection's cache, prepared on first use. The text must hold exactly
  // one statement; a statement that is still in use is prepared afresh.
  l10n::Result<Statement> Prepare(std::string_view sql);
  // Runs one statement with the values bound to its parameters in order; gives the rows changed.
  template <class... A>
  l10n::Result<std::int64_t> Exec(std::string_view sql, const A&... values) {
    auto statement = Prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->BindAll(values...).Run();
  }
  // Runs fixed SQL text of several statements separated by ";". It takes no values.
  l10n::Result<void> ExecScript(std::string_view sql);
  // Whether no transaction is open.
  bool Autocommit() const;

 private:
  friend class detail::Pool;
  friend class Transaction;
  Connection(std::shared_ptr<detail::Pool> pool, std::unique_ptr<detail::Conn> conn);
  void Release();

  std::shared_ptr<detail::Pool> pool_;
  std::unique_ptr<detail::Conn> conn_;
};

// An immediate transaction on the pool's writer connection: it holds the database's write lock
// from its start. Ending it without Commit or Rollback rolls it back; once it ends, its
// connection goes back to the pool and the writer's turn to the next writer.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // Gives the leased connection back and begins with its context, waiting for a competing writer
  // up to the busy timeout (writers of one database take turns in order). The error is the
  // library's own.
  static l10n::Result<Transaction> Begin(Connection connection);

  Connection& connection() { return connection_; }
  l10n::Result<Statement> Prepare(std::string_view sql) { return connection_.Prepare(sql); }
  template <class... A>
  l10n::Result<std::int64_t> Exec(std::string_view sql, const A&... values) {
    return connection_.Exec(sql, values...);
  }
  l10n::Result<void> ExecScript(std::string_view sql) { return connection_.ExecScript(sql); }

  l10n::Result<void> Commit();
  // Rolling back a transaction that the library has already ended is no failure.
  l10n::Result<void> Rollback();

 private:
  friend class Database;
  explicit Transaction(Connection connection) : connection_(std::move(connection)) {}
  // Waits for the writer's turn and begins on the writer connection; the context bounds the wait
  // and every statement of the transaction.
  static l10n::Result<Transaction> Begin(const std::shared_ptr<detail::Pool>& pool,
                                         const base::Context& ctx);
  // Gives the connection back, then the writer's turn to the next one.
  void EndTurn();

  Connection connection_;
  bool open_ = true;
  bool turn_ = false;
};

}  // namespace dravo::sqlite
