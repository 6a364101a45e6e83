#pragma once

// The chaos of an open workspace: its profile files, the active profile, the traffic chaos
// switch and run, and the rules published for the proxy. Every change goes through one procedure
// that takes the change lock, then the state lock; runs that ended or started are recorded and
// the events sent with the change lock alone, so a listener must not start a chaos change.

#include <memory>
#include <string>
#include <string_view>

#include "app/chaos/session_chaos.h"
#include "domain/mocks/match.h"

namespace dravo::app {

// The real chaos of a session.
std::unique_ptr<SessionChaos> NewSessionChaos(const SessionChaosDeps& deps);

// How a rule's match is shown: "All requests" for every request, else "GET /users/*",
// "DELETE /**" or "/users/**" (the method and a blank, the host and the path).
std::string ChaosRuleLabel(const mocks::Match& match);

}  // namespace dravo::app
