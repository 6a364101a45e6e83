#pragma once

// The outline of a chain as monitor views and reports show it: a node for the sign-in and one per
// step.

#include <optional>
#include <vector>

#include "domain/uptime/chain_beat.h"

namespace dravo::uptime {

struct ChainOutline {
  std::optional<ChainNode> sign_in;
  std::vector<ChainNode> steps;
  friend bool operator==(const ChainOutline&, const ChainOutline&) = default;
};

}  // namespace dravo::uptime
