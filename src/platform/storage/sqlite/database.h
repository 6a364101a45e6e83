#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/embedded.h"
#include "l10n/error.h"
#include "platform/storage/sqlite/connection.h"
#include "platform/storage/sqlite/statement.h"

namespace dravo::sqlite {

namespace detail {
class Pool;
}  // namespace detail

struct Options {
  std::string path;
  int max_connections = 4;
  std::chrono::nanoseconds busy_timeout = std::chrono::seconds(5);
  bool foreign_keys = true;
  bool migrate = true;
  // Write-ahead log pages after which a thread of the database copies the log into the file,
  // on a connection of its own, so that no writer waits for the copy and its syncs; at four times
  // as many the committing writer copies it itself when that thread is not copying. A large log
  // means a page changed by many transactions in a row is copied once per checkpoint.
  int checkpoint_frames = 16384;
};

Options DefaultOptions(std::string path);

// The file URI that names `path` to the library: backslashes become slashes, a leading "/" is
// added when missing (C:\w\x.db gives file:///C:/w/x.db) and the path is percent-escaped.
std::string FileURI(std::string_view path);

// The workspace database: a small pool of connections to one file, shared by every store of an
// open workspace. Each connection runs in write-ahead mode with a busy timeout, the option's
// foreign keys and synchronous NORMAL; every transaction begins IMMEDIATE, so writers queue at
// the start of a transaction instead of failing at their first write. Transactions run on one
// writer connection beside the max_connections for leases, so that each writer finds the pages
// and statements of the last in its caches.
class Database {
 public:
  // Opens the file, checks it and, with the migrate option, brings its schema up to date.
  // Nothing half-open is returned: every failure after the pool was made closes it again.
  static l10n::Result<Database> Open(const base::Context& ctx, const Options& options);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  ~Database();

  // The path exactly as given to Open.
  const std::string& Path() const { return path_; }

  // A connection of the pool, waiting while all of them are on lease. The context bounds that
  // wait and every statement run on the lease: one running when it ends is interrupted. The wait
  // for a competing writer is bounded by the busy timeout alone.
  l10n::Result<Connection> Acquire(const base::Context& ctx);
  // Runs one statement with the values bound in order; its own transaction, waiting for a
  // competing writer like any other. Gives the rows changed.
  template <class... A>
  l10n::Result<std::int64_t> Exec(const base::Context& ctx, std::string_view sql,
                                  const A&... values) {
    auto connection = Acquire(ctx);
    if (!connection) return std::unexpected(connection.error());
    return connection->Exec(sql, values...);
  }
  // An immediate transaction on the writer connection, once the writer's turn has come; the
  // context bounds that wait and its statements. The error is the library's.
  l10n::Result<Transaction> Begin(const base::Context& ctx);

  // Runs work in one immediate transaction: commits when it succeeds, rolls back when it fails.
  // work's own error comes back unchanged (joined with a failed rollback's).
  l10n::Result<void> WithTransaction(const base::Context& ctx,
                                     const std::function<l10n::Result<void>(Transaction&)>& work);

  // Applies every migration step compiled into the program that the file has not recorded.
  l10n::Result<void> Migrate(const base::Context& ctx);
  // The same over a given list of files ("migrations/<number>_<name>.sql").
  l10n::Result<void> Migrate(const base::Context& ctx, std::span<const base::EmbeddedFile> files);

  // Empties the page caches and statement caches of the idle connections (each fills again as
  // it is used); connections on lease keep theirs. Gives the bytes they held before.
  std::int64_t ReleaseMemory();

  // Closes the idle connections; connections on lease close when they are given back.
  l10n::Result<void> Close();

 private:
  Database(std::shared_ptr<detail::Pool> pool, std::string path);
  l10n::Result<void> Apply(const base::Context& ctx, std::int64_t version, const std::string& name,
                           std::string_view script);

  std::shared_ptr<detail::Pool> pool_;
  std::string path_;
};

}  // namespace dravo::sqlite
