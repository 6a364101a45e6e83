#pragma once

// What one sent request of a chain run or a check saw, from the requester's result, and the
// failure kind of a failure phrase.

#include <string_view>

#include "base/time.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/observation.h"
#include "l10n/phrase.h"
#include "requester/executor.h"

namespace dravo::app {

uptime::Observation ObservationOf(base::Time at, const requester::Result& result);
uptime::Cause FailureCause(const l10n::Phrase& failure);
// The failure kind of an error text that came without a key.
uptime::Cause LiteralCause(std::string_view text);

}  // namespace dravo::app
