#pragma once

#include "l10n/error.h"

namespace dravo::relay {

// Reads of a request body after the upstream server answered and the body was let go.
extern const l10n::Error kServerAlreadyResponded;
// A request head over its size limit.
extern const l10n::Error kRequestHeadersTooLarge;

}  // namespace dravo::relay
