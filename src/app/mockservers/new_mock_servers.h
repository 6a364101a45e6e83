#pragma once

// The mock servers of the open workspace, each an engine on its definition's port serving HTTP
// and HTTPS. Starts and stops never interleave (`lifecycle`); the maps are guarded by a second,
// short mutex (`mu`, taken after `lifecycle`, never across an engine start or stop). Requests
// are answered on the engines' threads from the session's current definitions and take no lock
// of this object.

#include <memory>

#include "app/mockservers/mock_servers.h"

namespace dravo::app {

std::unique_ptr<MockServers> NewMockServers(const MockServersDeps& deps);

}  // namespace dravo::app
