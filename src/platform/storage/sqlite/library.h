#pragma once

// Helpers of this package's own sources over the database library; not for other packages.

#include <string_view>

#include "base/context.h"
#include "l10n/error.h"

struct sqlite3;

namespace dravo::sqlite {

// The library's failure `rc` on `db` (which may be null) as an error value.
l10n::Error LibraryError(sqlite3* db, int rc);

// The same for a statement run under a lease's context: an interruption because the context
// ended is that context's error.
l10n::Error RunError(sqlite3* db, int rc, const base::Context* ctx);

// A misuse of this package that the library would not catch, as an error value.
l10n::Error UsageError(std::string_view what);

}  // namespace dravo::sqlite
