#pragma once

// What the monitoring history is asked for beside single beats.

#include <string>
#include <vector>

#include "base/time.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/target.h"

namespace dravo::uptime {

struct RollupQuery {
  std::vector<TargetID> monitors;  // empty: all
  base::Time from{};
  base::Time to{};  // exclusive; zero: no end
  RollupStep step;
};

// What accepted response-model changes of a target and its recent good checks tell.
struct ShapeEvidence {
  std::vector<std::string> accepted;   // changed paths of accepted changes, duplicates kept
  bool truncated = false;              // an accepted change stored fewer paths than it counted
  std::vector<std::string> exchanges;  // oldest first
};

}  // namespace dravo::uptime
