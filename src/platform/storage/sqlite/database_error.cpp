/*
 * Turns SQLite result codes and ended contexts into error values; RunError chooses between the
 * two, and IsBusy later finds the primary code again in the error chain.
 */
#include "platform/storage/sqlite/database_error.h"

#include <sqlite3.h>

#include "platform/storage/sqlite/library.h"

namespace dravo::sqlite {

const l10n::Error kCanceled = l10n::Error::Plain("context canceled");
const l10n::Error kDeadlineExceeded = l10n::Error::Plain("context deadline exceeded");

std::optional<l10n::Error> ContextError(const base::Context& ctx) {
  // Tested first, so a context both stopped and past its deadline gives kCanceled.
  if (ctx.Cancelled()) return kCanceled;
  if (ctx.Expired()) return kDeadlineExceeded;
  return std::nullopt;
}

l10n::Error MakeDatabaseError(int code, int extended_code, std::string message) {
  return l10n::Error::WithDetail<DatabaseError>(
      DatabaseError{code, extended_code, std::move(message)},
      [](const DatabaseError& e) { return e.message; });
}

bool IsBusy(const l10n::Error& error) {
  const auto* failure = error.Find<DatabaseError>();
  return failure && (failure->code == SQLITE_BUSY || failure->code == SQLITE_LOCKED);
}

l10n::Error LibraryError(sqlite3* db, int rc) {
  // The connection's message belongs to its latest failure; otherwise the code's fixed text.
  bool latest = db && sqlite3_extended_errcode(db) == rc;
  std::string message = latest ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) gives 5,
  // SQLITE_BUSY, which IsBusy compares.
  return MakeDatabaseError(rc & 0xff, rc, std::move(message));
}

l10n::Error RunError(sqlite3* db, int rc, const base::Context* ctx) {
  // An interrupt without a context, or with one that has not ended, stays a library error.
  if ((rc & 0xff) == SQLITE_INTERRUPT && ctx) {
    if (auto done = ContextError(*ctx)) return *done;
  }
  return LibraryError(db, rc);
}

l10n::Error UsageError(std::string_view what) {
  return l10n::Error::Plain("sqlite: " + std::string(what));
}

}  // namespace dravo::sqlite
