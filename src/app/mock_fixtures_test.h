#pragma once

// The runtime of the mock server tests: the live session mocks, session chaos and mock servers in
// place of the null stand-ins.

#include <memory>

#include "app/chaos/new_session_chaos.h"
#include "app/mocks/new_session_mocks.h"
#include "app/mockservers/new_mock_servers.h"
#include "app/runtime.h"
#include "app/subsystems.h"

namespace dravo::app::testing {

inline l10n::Result<std::unique_ptr<Runtime>> BootWithMocks() {
  Subsystems subsystems;
  subsystems.session_mocks = [](const SessionMocksDeps& deps) { return NewSessionMocks(deps); };
  subsystems.session_chaos = NewSessionChaos;
  subsystems.mock_servers = [](const MockServersDeps& deps) { return NewMockServers(deps); };
  return Runtime::Bootstrap(false, std::move(subsystems));
}

}  // namespace dravo::app::testing
