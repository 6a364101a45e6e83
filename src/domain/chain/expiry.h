#pragma once

#include <string_view>

#include "base/time.h"

namespace dravo::chain {

// The expiry a sign-in response tells, from the text at its expiry path: a count of seconds from
// `now`, Unix seconds from 10^9, Unix milliseconds from 10^12, or an RFC 3339 instant. The zero
// time when the text tells none (empty, zero, negative, unreadable). Instants past the range of
// base::Time are its last instant.
base::Time ExpiryOf(std::string_view text, base::Time now);

}  // namespace dravo::chain
