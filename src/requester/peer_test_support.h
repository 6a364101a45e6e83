#pragma once

// The requester's tests take their loopback peers from the shared test support.

#include "testing/loopback.h"
#include "testing/peer.h"

namespace dravo::requester::testing {

using dravo::testing::Accepts;
using dravo::testing::FreePort;
using dravo::testing::Peer;

}  // namespace dravo::requester::testing
