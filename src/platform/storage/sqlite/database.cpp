#include "platform/storage/sqlite/database.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/storage/sqlite/database_error.h"
#include "platform/storage/sqlite/library.h"
#include "platform/storage/sqlite/pool.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kOpenDatabase = "platform.sqlite.error.open-database";
constexpr std::string_view kCheckConnection = "platform.sqlite.error.check-connection-database";
constexpr std::string_view kBeginTransaction = "platform.sqlite.error.begin-transaction";
constexpr std::string_view kRollBackTransaction = "platform.sqlite.error.roll-back-transaction";
constexpr std::string_view kCommitTransaction = "platform.sqlite.error.commit-transaction";

bool Unreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/:@!$&'()*+,;=").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The error of a failed open step joined with that of closing the pool again, if any.
l10n::Error Closing(l10n::Error error, detail::Pool& pool) {
  if (auto closed = pool.Close(); !closed) return l10n::Error::Join({error, closed.error()});
  return error;
}

}  // namespace

Options DefaultOptions(std::string path) {
  Options options;
  options.path = std::move(path);
  return options;
}

std::string FileURI(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.empty() || slashed.front() != '/') slashed.insert(slashed.begin(), '/');
  // "file://" and an empty authority, so that a path beginning "//" stays a path.
  std::string uri = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : slashed) {
    if (Unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

Database::Database(std::shared_ptr<detail::Pool> pool, std::string path)
    : pool_(std::move(pool)), path_(std::move(path)) {}

Database::Database(Database&& other) noexcept = default;

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    (void)Close();
    pool_ = std::move(other.pool_);
    path_ = std::move(other.path_);
  }
  return *this;
}

Database::~Database() { (void)Close(); }

#ifndef _WIN32
namespace {

// The database and its side files hold recorded credentials: only their owner may read them. A
// new database starts as an empty private file, and SQLite gives the journal, the write-ahead
// log and its index the mode of the database; files made before are tightened. Existing files
// are changed by name, never opened: closing a descriptor would drop the locks that this
// process's own connections hold on them.
void KeepPrivate(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);  // new: nobody holds a lock on it
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string path = file + suffix;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if ((info.st_mode & 077) != 0) (void)::chmod(path.c_str(), info.st_mode & 0700);
  }
}

}  // namespace
#endif

l10n::Result<Database> Database::Open(const base::Context& ctx, const Options& options) {
  const l10n::Args args{{"path", options.path}};
  std::string file = options.path;
#ifndef _WIN32
  // The URI form needs an absolute path; a relative one is taken from the working folder.
  std::replace(file.begin(), file.end(), '\\', '/');
  if (file.empty() || file.front() != '/') {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) {
      return std::unexpected(l10n::Error::Wrap(l10n::Error::Os("getcwd", "", ec.value()),
                                               std::string(kOpenDatabase), args));
    }
    file = (cwd / file).string();
  }
  KeepPrivate(file);
#endif
  detail::Settings settings;
  settings.uri = FileURI(file);
  settings.max_open = options.max_connections;
  auto busy_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(options.busy_timeout).count();
  settings.busy_timeout_ms = static_cast<int>(std::clamp<std::int64_t>(busy_ms, 0, INT_MAX));
  settings.foreign_keys = options.foreign_keys;
  settings.checkpoint_frames = std::max(1, options.checkpoint_frames);
  auto pool = std::make_shared<detail::Pool>(std::move(settings));

  auto first = pool->OpenFile();
  if (!first) {
    return std::unexpected(l10n::Error::Wrap(first.error(), std::string(kOpenDatabase), args));
  }
  auto checked = pool->Configure(**first);
  if (checked) {
    if (auto done = ContextError(ctx)) checked = std::unexpected(*done);
  }
  if (checked) {
    (*first)->context = ctx;
    checked = pool->Ping(**first);
  }
  if (!checked) {
    (void)(*first)->Close();
    auto error = l10n::Error::Wrap(checked.error(), std::string(kCheckConnection), args);
    return std::unexpected(Closing(std::move(error), *pool));
  }
  pool->Adopt(std::move(*first));

  Database db(pool, options.path);
  if (options.migrate) {
    if (auto migrated = db.Migrate(ctx); !migrated) {
      db.pool_.reset();
      return std::unexpected(Closing(migrated.error(), *pool));
    }
  }
  return db;
}

l10n::Result<Connection> Database::Acquire(const base::Context& ctx) {
  if (!pool_) return std::unexpected(UsageError("the database is closed"));
  return pool_->Get(ctx);
}

l10n::Result<Transaction> Database::Begin(const base::Context& ctx) {
  if (!pool_) return std::unexpected(UsageError("the database is closed"));
  return Transaction::Begin(pool_, ctx);
}

l10n::Result<void> Database::WithTransaction(
    const base::Context& ctx, const std::function<l10n::Result<void>(Transaction&)>& work) {
  auto tx = Begin(ctx);
  if (!tx) return std::unexpected(l10n::Error::Wrap(tx.error(), std::string(kBeginTransaction)));
  if (auto done = work(*tx); !done) {
    if (auto rolled = tx->Rollback(); !rolled) {
      return std::unexpected(l10n::Error::Join(
          {done.error(), l10n::Error::Wrap(rolled.error(), std::string(kRollBackTransaction))}));
    }
    return done;
  }
  if (auto committed = tx->Commit(); !committed) {
    return std::unexpected(l10n::Error::Wrap(committed.error(), std::string(kCommitTransaction)));
  }
  return {};
}

std::int64_t Database::ReleaseMemory() { return pool_ ? pool_->ReleaseMemory() : 0; }

l10n::Result<void> Database::Close() {
  if (!pool_) return {};
  auto pool = std::move(pool_);
  return pool->Close();
}

}  // namespace dravo::sqlite
