#pragma once

// Runs one chain from start to end: signs in (reusing, refreshing or obtaining a token), then
// sends each step with its pause, override, repeats, waits and one renewal after a 401, all
// under a limit for the whole run. Every outcome ends up in the run record; nothing is thrown.

#include <chrono>

#include "base/context.h"
#include "chainrun/clock.h"
#include "chainrun/plan.h"
#include "chainrun/sender.h"
#include "domain/chain/run.h"
#include "domain/chain/tokens.h"

namespace dravo::chainrun {

inline constexpr std::chrono::seconds kDefaultLimit{900};

struct Runner {
  Clock* clock = nullptr;
  Sender* sender = nullptr;
  chain::TokenStore* tokens = nullptr;  // none: no token is read or saved
  Duration limit{};                     // zero or less: kDefaultLimit

  // The caller's record gives the identifiers, number, environment and starting values; the
  // listener, when set, is called on this thread for every event. The plan's chain has passed
  // ValidateForRun and has one request per step.
  chain::Run Run(const base::Context& ctx, const Listener& listener, const RunPlan& plan,
                 chain::Run run) const;
};

}  // namespace dravo::chainrun
