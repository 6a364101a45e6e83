#include "platform/storage/sqlite/pool.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "platform/storage/sqlite/connection.h"
#include "platform/storage/sqlite/database_error.h"
#include "platform/storage/sqlite/library.h"
#include "platform/storage/sqlite/search_function.h"

namespace dravo::sqlite::detail {
namespace {

// Virtual machine steps between two looks at the lease's context.
constexpr int kProgressSteps = 1000;

// New frames found by a copy of the log few enough that the next copy may hold up the writers.
constexpr int kFramesCopiedInTurn = 512;

// How many times its mark the log may grow before a copy is made in a writer's turn, so that it
// starts over. Each such copy stalls the writers for the sync of the last transaction's pages
// (tens of megabytes under a sustained load): twice the mark had them stall every few
// transactions, a tenth of the time a sustained load spent saving into a large database.
constexpr int kLogMarks = 4;

int Progress(void* conn) { return static_cast<Conn*>(conn)->context.Done() ? 1 : 0; }

}  // namespace

Conn::Conn(sqlite3* handle) : db(handle), opened(std::chrono::steady_clock::now()) {}

Conn::~Conn() { (void)Close(); }

void Conn::FinalizeUnused() {
  std::erase_if(statements, [](auto& entry) {
    if (entry.second.in_use) return false;
    sqlite3_finalize(entry.second.stmt);
    return true;
  });
}

l10n::Result<void> Conn::Close() {
  if (!db) return {};
  for (auto& [sql, cached] : statements) sqlite3_finalize(cached.stmt);
  statements.clear();
  int rc = sqlite3_close(db);
  if (rc != SQLITE_OK) {
    auto error = LibraryError(db, rc);
    sqlite3_close_v2(db);  // frees the handle once whatever still holds it lets go
    db = nullptr;
    return std::unexpected(std::move(error));
  }
  db = nullptr;
  return {};
}

namespace {

// The library's memory statistics take one lock around every allocation of every connection, so
// readers on several threads at once (an insight's, a report's) queue on it; nothing here reads
// them. Set before the library's first use; a library already in use keeps its statistics.
void ConfigureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

l10n::Result<std::unique_ptr<Conn>> Pool::OpenFile() const {
  ConfigureLibrary();
  sqlite3* handle = nullptr;
  // One thread uses a connection at a time (the lease), so the library's own mutex is not needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(settings_.uri.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    auto error = LibraryError(handle, handle ? sqlite3_extended_errcode(handle) : rc);
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(handle, 1);
  return std::make_unique<Conn>(handle);
}

l10n::Result<void> Pool::Configure(Conn& conn) const {
  // Each setting is a statement of its own, in this order: the journal mode first, so that the
  // busy timeout and the rest apply to a connection already in write-ahead mode.
  const std::string settings[] = {
      // Only a new file takes it: pages of 8 KiB leave less of each unused between rows of
      // recorded exchanges, which are a kilobyte or two.
      "PRAGMA page_size = 8192",
      "PRAGMA journal_mode = WAL",
      fmt::format("PRAGMA busy_timeout = {}", settings_.busy_timeout_ms),
      fmt::format("PRAGMA foreign_keys = {}", settings_.foreign_keys ? "on" : "off"),
      "PRAGMA synchronous = NORMAL",
      // Up to 64 MiB of pages per connection, taken only as used: the pages a batch of saved
      // exchanges changes (the index of the random identifiers alone touches thousands) stay in
      // memory until it commits instead of being spilled to the log halfway.
      "PRAGMA cache_size = -65536",
      // The first 2 GiB of the file (the most the system's library maps) are read through a
      // mapping instead of a copy per page read; the mapping is address space, backed by the
      // system's own file cache.
      "PRAGMA mmap_size = 2147418112",
  };
  for (const auto& sql : settings) {
    char* message = nullptr;
    int rc = sqlite3_exec(conn.db, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) return std::unexpected(LibraryError(conn.db, rc));
  }
  if (int rc = RegisterSearchDocument(conn.db); rc != SQLITE_OK) {
    return std::unexpected(LibraryError(conn.db, rc));
  }
  sqlite3_progress_handler(conn.db, kProgressSteps, &Progress, &conn);
  // In place of the library's own checkpoint after the commit that fills the log, which the
  // hook replaces.
  sqlite3_wal_hook(conn.db, &Pool::AfterCommit, const_cast<Pool*>(this));
  return {};
}

int Pool::AfterCommit(void* pool, sqlite3* db, const char* name, int frames) {
  auto* self = static_cast<Pool*>(pool);
  const int mark = self->settings_.checkpoint_frames;
  // While the thread copies, a copy here could only find the log locked or take over the
  // thread's work with the syncs, in the writer's turn.
  if (frames >= kLogMarks * mark && !self->copying_) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (frames >= mark) {
    self->RequestCheckpoint();
  }
  return SQLITE_OK;
}

l10n::Result<void> Pool::EnterWriter(const base::Context& ctx) {
  auto limit = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(std::max(0, settings_.busy_timeout_ms));
  if (ctx.deadline() && *ctx.deadline() < limit) limit = *ctx.deadline();
  std::unique_lock lock(writers_mu_);
  const std::uint64_t me = next_writer_++;
  writers_.push_back(me);
  if (writer_turn_.wait_until(lock, ctx.token(), limit, [&] { return writers_.front() == me; })) {
    return {};
  }
  writers_.erase(std::find(writers_.begin(), writers_.end(), me));
  lock.unlock();
  writer_turn_.notify_all();
  if (auto done = ContextError(ctx)) return std::unexpected(*done);
  return std::unexpected(MakeDatabaseError(SQLITE_BUSY, SQLITE_BUSY, "database is locked"));
}

void Pool::LeaveWriter() {
  {
    std::lock_guard lock(writers_mu_);
    writers_.pop_front();
  }
  writer_turn_.notify_all();
}

void Pool::RequestCheckpoint() {
  // Every commit past the mark lands here until the copy has run: one of them wakes the thread.
  if (checkpoint_requested_.exchange(true)) return;
  std::lock_guard lock(checkpoint_mu_);
  if (checkpoints_stopped_) return;
  if (!checkpointer_.joinable()) {
    checkpointer_ = std::jthread([this](std::stop_token stop) { RunCheckpoints(stop); });
  }
  checkpoint_wanted_.notify_one();
}

void Pool::RunCheckpoints(std::stop_token stop) {
  std::unique_ptr<Conn> conn;
  for (;;) {
    {
      std::unique_lock lock(checkpoint_mu_);
      if (!checkpoint_wanted_.wait(lock, stop, [&] { return checkpoint_requested_.load(); })) {
        break;
      }
    }
    checkpoint_requested_ = false;
    if (!conn) {
      if (auto opened = OpenConfigured()) conn = std::move(*opened);
    }
    // Should the connection not open, the next writer past twice the mark copies the log itself.
    if (conn) {
      copying_ = true;
      CopyLog(*conn, stop);
      copying_ = false;
    }
  }
  if (conn) (void)conn->Close();
}

void Pool::CopyLog(Conn& conn, const std::stop_token& stop) {
  // Passive: it copies what no reader still needs and waits for no one. The log starts over only
  // when a writer begins on a log copied whole, which never happens while writers commit faster
  // than a copy and its syncs take; so the copies go on one after the other, each with the
  // frames that came during the last, until the log is below the mark again or a copy gets no
  // further (a reader still needs the frames). Once a copy found few frames come since the last,
  // or the log has grown to kLogMarks times the mark, the next copy is made in a writer's turn, so
  // that the log starts over: the writers wait for the copy of the frames that came meanwhile.
  int copied_before = -1;
  while (!stop.stop_requested()) {
    int frames = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(conn.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) !=
            SQLITE_OK ||
        frames < settings_.checkpoint_frames || copied == copied_before) {
      return;
    }
    const bool few = copied_before >= 0 && frames - copied_before <= kFramesCopiedInTurn;
    if ((few || frames >= kLogMarks * settings_.checkpoint_frames) &&
        EnterWriter(base::Context(stop))) {
      sqlite3_wal_checkpoint_v2(conn.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      LeaveWriter();
      return;
    }
    copied_before = copied;
  }
}

void Pool::StopCheckpoints() {
  std::jthread thread;
  {
    std::lock_guard lock(checkpoint_mu_);
    checkpoints_stopped_ = true;
    thread = std::move(checkpointer_);
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

Pool::~Pool() { StopCheckpoints(); }

l10n::Result<void> Pool::Ping(Conn& conn) const {
  int rc = sqlite3_exec(conn.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(RunError(conn.db, rc, &conn.context));
  return {};
}

void Pool::Adopt(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard lock(mu_);
    ++open_;
  }
  Put(std::move(conn));
}

bool Pool::Expired(const Conn& conn) const {
  return std::chrono::steady_clock::now() - conn.opened >= settings_.max_age;
}

l10n::Result<std::unique_ptr<Conn>> Pool::OpenConfigured() const {
  auto conn = OpenFile();
  if (!conn) return conn;
  if (auto configured = Configure(**conn); !configured) {
    return std::unexpected(configured.error());
  }
  return conn;
}

l10n::Result<Connection> Pool::Get(const base::Context& ctx) {
  auto lease = [&](std::unique_ptr<Conn> conn) {
    conn->context = ctx;
    return Connection(shared_from_this(), std::move(conn));
  };
  std::unique_lock lock(mu_);
  for (;;) {
    if (auto done = ContextError(ctx)) return std::unexpected(*done);
    if (closed_) return std::unexpected(UsageError("the database is closed"));
    while (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      if (!Expired(*conn)) return lease(std::move(conn));
      --open_;
      lock.unlock();
      (void)conn->Close();
      lock.lock();
    }
    if (settings_.max_open <= 0 || open_ < settings_.max_open) break;
    // Woken by a connection given back, the pool closing, a stop or the deadline.
    auto ready = [&] {
      return closed_ || !idle_.empty() || settings_.max_open <= 0 || open_ < settings_.max_open;
    };
    std::stop_token token = ctx.token();
    if (ctx.deadline()) {
      returned_.wait_until(lock, token, *ctx.deadline(), ready);
    } else {
      returned_.wait(lock, token, ready);
    }
  }
  ++open_;
  lock.unlock();
  auto conn = OpenConfigured();
  if (!conn) {
    lock.lock();
    --open_;
    lock.unlock();
    returned_.notify_one();
    return std::unexpected(conn.error());
  }
  return lease(std::move(*conn));
}

l10n::Result<Connection> Pool::GetWriter(const base::Context& ctx) {
  std::unique_ptr<Conn> conn;
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::unexpected(UsageError("the database is closed"));
    conn = std::move(writer_);
  }
  if (conn && Expired(*conn)) {
    (void)conn->Close();
    conn.reset();
  }
  if (!conn) {
    // Only the writer whose turn it is gets here, so no two open it at once.
    auto opened = OpenConfigured();
    if (!opened) return std::unexpected(opened.error());
    conn = std::move(*opened);
    conn->writer = true;
  }
  conn->context = ctx;
  return Connection(shared_from_this(), std::move(conn));
}

void Pool::Put(std::unique_ptr<Conn> conn) {
  conn->context = base::Context();
  // A transaction left open by its holder must not reach the next one.
  if (conn->db && !sqlite3_get_autocommit(conn->db)) {
    sqlite3_exec(conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::unique_lock lock(mu_);
  const bool usable =
      !closed_ && !Expired(*conn) && conn->db && sqlite3_get_autocommit(conn->db) != 0;
  if (conn->writer) {
    // The slot is taken only if the connection was moved out of its transaction and a later
    // writer opened another.
    if (usable && !writer_) writer_ = std::move(conn);
    lock.unlock();
    if (conn) (void)conn->Close();
    return;
  }
  bool keep =
      usable && (settings_.max_open <= 0 || static_cast<int>(idle_.size()) < settings_.max_open);
  if (keep) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;
  }
  lock.unlock();
  returned_.notify_one();
  if (conn) (void)conn->Close();
}

std::int64_t Pool::ReleaseMemory() {
  // Under the lock, so that no lease or writer takes a connection meanwhile. An idle connection
  // (the writer connection in its slot is one) has no transaction open: every page of its cache
  // is unused, and its statements are prepared again on their next use. Statements grow buffers
  // that stay with them until finalized.
  std::lock_guard lock(mu_);
  std::int64_t held = 0;
  auto release = [&](Conn& conn) {
    for (int status : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_STMT_USED}) {
      int current = 0;
      int highwater = 0;
      if (sqlite3_db_status(conn.db, status, &current, &highwater, 0) == SQLITE_OK) {
        held += current;
      }
    }
    conn.FinalizeUnused();
    sqlite3_db_release_memory(conn.db);
  };
  for (auto& conn : idle_) release(*conn);
  if (writer_) release(*writer_);
  return held;
}

l10n::Result<void> Pool::Close() {
  std::vector<std::unique_ptr<Conn>> idle;
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    idle.swap(idle_);
    open_ -= static_cast<int>(idle.size());
    if (writer_) idle.push_back(std::move(writer_));
  }
  returned_.notify_all();
  StopCheckpoints();
  std::vector<l10n::Error> errors;
  for (auto& conn : idle) {
    if (auto closed = conn->Close(); !closed) errors.push_back(closed.error());
  }
  if (auto joined = l10n::JoinAll(std::move(errors))) return std::unexpected(*joined);
  return {};
}

}  // namespace dravo::sqlite::detail
