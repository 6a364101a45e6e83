#pragma once

#include "l10n/error.h"

namespace dravo::apiclient {

// A relative path that climbs out of a store's root; every store that resolves user paths
// returns this same value.
extern const l10n::Error kOutsideRoot;

}  // namespace dravo::apiclient
