#pragma once

// The connection pool behind Database; internal to this package.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dravo::sqlite {

class Connection;

namespace detail {

struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

// One open connection to the file with its statement cache.
struct Conn {
  explicit Conn(sqlite3* handle);
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();
  // Finalizes the cached statements and closes the connection.
  l10n::Result<void> Close();

  sqlite3* db;
  std::chrono::steady_clock::time_point opened;
  // The context of the current lease; a statement running when it ends is interrupted.
  base::Context context;
  std::unordered_map<std::string, CachedStatement> statements;
};

struct Settings {
  std::string uri;
  int max_open = 4;  // also the most idle connections kept; 0 or less: no limit
  int busy_timeout_ms = 5000;
  bool foreign_keys = true;
  std::chrono::steady_clock::duration max_age = std::chrono::hours(1);
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(Settings settings) : settings_(std::move(settings)) {}

  // Opens the file without applying the settings yet.
  l10n::Result<std::unique_ptr<Conn>> OpenFile() const;
  // Applies the connection settings in their fixed order.
  l10n::Result<void> Configure(Conn& conn) const;
  // A statement that reads the file, so that a file that is no database fails here.
  l10n::Result<void> Ping(Conn& conn) const;
  // Takes a connection opened outside Get into the pool's count and its idle list.
  void Adopt(std::unique_ptr<Conn> conn);

  // An idle connection, a new one while fewer than the limit are open, or else the next one
  // given back, waiting no longer than the context lets it.
  l10n::Result<Connection> Get(const base::Context& ctx);
  void Put(std::unique_ptr<Conn> conn);
  // Closes the idle connections; those on lease close when they come back.
  l10n::Result<void> Close();

 private:
  bool Expired(const Conn& conn) const;

  const Settings settings_;
  std::mutex mu_;
  std::condition_variable_any returned_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;
  bool closed_ = false;
};

}  // namespace detail
}  // namespace dravo::sqlite
