#pragma once

// A name lookup that keeps to a context's deadline and cancellation. The system resolver cannot
// be interrupted, so the lookup runs on a worker thread that owns its state: when time runs out
// the caller stops waiting and the worker finishes on its own, touching nothing of the caller's.

#include <string_view>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/network/address.h"
#include "platform/network/dialer.h"

namespace dravo::tlsprobe {

// The host's addresses from `resolver` (empty: the system's), an IP literal standing for itself.
// Every failure carries network::Fault kLookup or kNoSuchHost, except a cancelled context
// (an l10n::ContextEnd); a lookup that outlives the deadline is a kLookup failure ending in "i/o
// timeout".
l10n::Result<std::vector<network::Address>> LookupWithin(const network::Resolver& resolver,
                                                         std::string_view host,
                                                         const base::Context& ctx);

}  // namespace dravo::tlsprobe
