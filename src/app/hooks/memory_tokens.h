#pragma once

// The chain token store of a workspace opened without machine-local state. Chains come later;
// until then it keeps nothing.

#include <memory>

#include "domain/chain/tokens.h"

namespace dravo::app {

std::shared_ptr<chain::TokenStore> NewMemoryTokens();

}  // namespace dravo::app
