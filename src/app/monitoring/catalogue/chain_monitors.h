#pragma once

// Chain monitors made from saved chains: the chain must be runnable on the active environment
// before a monitor file is written for it.

#include <string>
#include <string_view>

#include "app/monitoring/catalogue/made_from.h"
#include "base/context.h"
#include "domain/chain/chain.h"
#include "l10n/error.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

// A whole chain is slower than one request: checked every 300 s.
inline constexpr int kChainIntervalSeconds = 300;

// An unsaved chain monitor named after the chain, on the environment given.
vault::MonitorEntry ChainDraft(const chain::Chain& chain, const std::string& environment);

// Saved in `folder`; a chain that cannot be planned is refused with the planning error and no
// file is written.
l10n::Result<vault::MonitorEntry> FromChain(const base::Context& ctx, const MonitorSources& sources,
                                            const chain::ID& id, std::string_view folder);

}  // namespace dravo::app
