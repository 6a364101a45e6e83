#pragma once

// The connection pool behind Database; internal to this package.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// Looks statement texts up without copying them into a string first.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// One open connection to the file with its statement cache.
struct Conn {
  explicit Conn(sqlite3* handle);
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();
  // Finalizes the cached statements and closes the connection.
  l10n::Result<void> Close();
  // Finalizes the cached statements not in use; they are prepared again when next asked for.
  void FinalizeUnused();

  sqlite3* db;
  std::chrono::steady_clock::time_point opened;
  // The pool's writer connection, which goes back to its own slot instead of the idle list.
  bool writer = false;
  // The context of the current lease; a statement running when it ends is interrupted.
  base::Context context;
  std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> statements;
};

struct Settings {
  std::string uri;
  // Connections for leases, also the most idle ones kept; 0 or less: no limit. The writer
  // connection is one more beside them.
  int max_open = 4;
  int busy_timeout_ms = 5000;
  bool foreign_keys = true;
  int checkpoint_frames = 16384;
  std::chrono::steady_clock::duration max_age = std::chrono::hours(1);
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(Settings settings) : settings_(std::move(settings)) {}
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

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
  // Writers of the pool take turns in the order they come, each holding its turn through its
  // transaction: the library's own wait polls at growing intervals, and a writer that commits
  // again at once would take the lock ahead of one that has waited. Waits no longer than the
  // busy timeout and the context allow, failing as the library does when the lock stays held.
  l10n::Result<void> EnterWriter(const base::Context& ctx);
  void LeaveWriter();
  // The one connection every transaction of the pool runs on, for the writer whose turn has
  // come: its page cache and statements stay warm from one writer to the next, whichever store
  // it writes for, and no commit on another connection drops them. It takes the writer's context
  // and goes back to its slot when given back, which its holder does before leaving the turn.
  l10n::Result<Connection> GetWriter(const base::Context& ctx);

  // Frees the idle connections' page caches and cached statements, the writer connection's too
  // when no one holds it; gives the bytes they held before.
  std::int64_t ReleaseMemory();

  // Closes the idle connections and the writer connection and stops the checkpoint thread;
  // connections on lease close when they come back.
  l10n::Result<void> Close();

 private:
  bool Expired(const Conn& conn) const;
  // Opens and configures a connection.
  l10n::Result<std::unique_ptr<Conn>> OpenConfigured() const;
  // Called by the library after each commit with the frames now in the log.
  static int AfterCommit(void* pool, sqlite3* db, const char* name, int frames);
  void RequestCheckpoint();
  void RunCheckpoints(std::stop_token stop);
  // Copies the log into the file until it is below the mark or no copy gets further; once the
  // copies catch up with the writers, or the log has grown far, the last copy is made in a
  // writer's turn, so that the log starts over.
  void CopyLog(Conn& conn, const std::stop_token& stop);
  void StopCheckpoints();

  const Settings settings_;
  std::mutex mu_;
  std::condition_variable_any returned_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;                  // connections for leases, the writer connection not among them
  std::unique_ptr<Conn> writer_;  // empty while on lease or not yet opened
  bool closed_ = false;

  std::mutex writers_mu_;
  std::condition_variable_any writer_turn_;
  std::deque<std::uint64_t> writers_;
  std::uint64_t next_writer_ = 0;

  std::mutex checkpoint_mu_;
  std::condition_variable_any checkpoint_wanted_;
  std::atomic<bool> checkpoint_requested_ = false;
  std::atomic<bool> copying_ = false;  // the thread is copying the log
  bool checkpoints_stopped_ = false;
  std::jthread checkpointer_;
};

}  // namespace detail
}  // namespace dravo::sqlite
