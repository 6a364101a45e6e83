#pragma once

// What the page reads and keeps of the open workspace's history beside insight and reports: the
// changed and shaped checks of a target, rollups, and the retention with what it would prune.

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/retention.h"

namespace dravo::app {

// What keeping the history for the chosen retention would delete.
struct RetentionPlan {
  uptime::Retention current{};
  base::Time cutoff{};  // set only when `bounded`
  bool bounded = false;
  uptime::Pruned pruned{};
};

}  // namespace dravo::app
