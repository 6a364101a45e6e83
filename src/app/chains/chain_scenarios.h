#pragma once

// The chain use cases of the open workspace. Runs execute on their callers' threads; one chain
// runs at most once at a time in a workspace. Locks: `mu_` may be held while the runtime's read
// lock is taken (the workspace look-up), never the other way, and never while a run executes, a
// history is written or listeners are called.

#include <memory>

#include "app/hooks/chains.h"
#include "chainrun/clock.h"

namespace dravo::app {

// `clock` null: the system clock.
std::unique_ptr<ChainScenarios> NewChainScenarios(const ChainsDeps& deps,
                                                  std::shared_ptr<chainrun::Clock> clock = nullptr);

}  // namespace dravo::app
