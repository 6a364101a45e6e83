#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::sqlite {

// A failure reported by the database library: its primary and extended result codes beside its
// own message. It travels as the cause of this package's localised errors; Find<DatabaseError>()
// recovers it.
struct DatabaseError {
  int code = 0;
  int extended_code = 0;
  std::string message;
};

// The error value of a library failure; its text is the library's message.
l10n::Error MakeDatabaseError(int code, int extended_code, std::string message);

// The failures of a call whose context ended: its caller stopped it, or its deadline passed.
// A statement running at that moment is interrupted and fails with one of these.
extern const l10n::Error kCanceled;
extern const l10n::Error kDeadlineExceeded;

// The matching one of them once the context has ended.
std::optional<l10n::Error> ContextError(const base::Context& ctx);

// Whether the chain holds a library failure because another connection held the database
// (SQLITE_BUSY) or one of its tables (SQLITE_LOCKED).
bool IsBusy(const l10n::Error& error);

}  // namespace dravo::sqlite
