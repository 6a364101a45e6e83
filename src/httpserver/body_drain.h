#pragma once

// Reading what is left of a request body into nothing, so that the connection can carry the
// next request.

#include <cstdint>

#include "httpserver/body_source.h"
#include "l10n/error.h"

namespace dravo::httpserver {

// Reads and drops at most `limit` bytes of `body`, up to its end; the read's error.
Task<l10n::Result<void>> Discard(BodySource& body, std::int64_t limit);

}  // namespace dravo::httpserver
