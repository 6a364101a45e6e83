#pragma once

// One observation of a chain monitor: the chain run through the requester with the variables
// of the target's environment, under a run limit, turned into one observation and one chain
// summary. Monitor runs never write captured values into an environment.

#include <chrono>
#include <functional>

#include "app/monitoring/checks/observe.h"
#include "base/context.h"
#include "base/time.h"
#include "platform/storage/vault/monitor_entry.h"
#include "requester/executor.h"

namespace dravo::chain {
class TokenStore;
}  // namespace dravo::chain
namespace dravo::vault {
class Collections;
class Environments;
}  // namespace dravo::vault

namespace dravo::app {

// The longest a monitor's chain run may take.
inline constexpr std::chrono::seconds kChainRunLimit{300};

// Never fails: a chain that cannot run is an observation with the cause "not-sent". The
// exchange kept is the decisive one: of the step the run broke at, or of the last step. A chain
// that signs in reuses and keeps its token in `tokens` (none: it signs in every time).
Observed ObserveChain(const base::Context& ctx, const requester::Executor& executor,
                      vault::Environments& environments, vault::Collections& collections,
                      base::Time at, const vault::MonitorEntry& monitor,
                      std::chrono::nanoseconds limit = kChainRunLimit,
                      chain::TokenStore* tokens = nullptr);

}  // namespace dravo::app
