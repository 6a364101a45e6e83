#pragma once

// How long a test waits for a state it expects (a server that listens, a program that ends
// after it was asked to): a loaded machine may take many seconds, and a wait that is met costs
// nothing for having been long.

#include <chrono>

namespace dravo::testing {

inline constexpr std::chrono::seconds kStateDeadline{60};

}  // namespace dravo::testing
