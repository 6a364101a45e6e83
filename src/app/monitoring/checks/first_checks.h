#pragma once

// When the targets that a start or a reload plans anew are first due: each within its own
// interval and not before a short delay, spread so that they never start in a burst, and a target
// checked before the start on the cadence of its last check.

#include <chrono>
#include <vector>

#include "base/time.h"

namespace dravo::app {

// No first check comes sooner than the delay after the start or reload. First checks lie at most
// the step apart; the step narrows only as far as every target's interval needs.
inline constexpr auto kFirstCheckDelay = std::chrono::seconds(2);
inline constexpr auto kFirstCheckStep = std::chrono::milliseconds(500);

struct FirstCheckTarget {
  std::chrono::seconds interval{};  // from one check of the target to the next
  base::Time last{};                // its last check, zero when there is none to follow
  bool paused = false;              // never due, and takes no place in the spacing
};

// The first due time of each target, in the order given; of targets whose intervals end together
// the one given first comes first. Zero for a paused target.
std::vector<base::Time> PlanFirstChecks(base::Time now,
                                        const std::vector<FirstCheckTarget>& targets);

}  // namespace dravo::app
