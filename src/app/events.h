#pragma once

// The live events of the runtime, published on its hub (`Runtime::Events()`). Each event is a
// view of data owned by the publisher, valid for the call: a listener copies what it keeps.
// Listeners run on the publishing thread (a proxy, recorder or worker thread), with no lock of
// the runtime held; a new event is one more struct here.

#include <cstdint>
#include <string>
#include <vector>

#include "app/breakpoints/paused_exchange.h"
#include "app/chaos/chaos_state.h"
#include "app/hooks/contracts.h"
#include "app/traffic/listeners.h"  // ExchangesRecorded
#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"
#include "platform/watch/change.h"

namespace dravo::app {

// An exchange was held at a breakpoint (`paused`), or the hold `pause` ended (`paused` null).
struct BreakpointHeld {
  const PausedExchange* paused;
  const std::string& pause;
};

// Stream messages saved for an exchange of the open workspace.
struct MessagesSaved {
  const traffic::ID& exchange;
  const std::vector<traffic::Message>& messages;
};

// The totals of a stream, saved when it ended.
struct StreamSaved {
  const traffic::ID& exchange;
  const traffic::Stream& stream;
};

// Files of the workspace changed on disk.
struct WorkspaceFilesChanged {
  const std::string& workspace;
  const watch::Change& change;
};

struct ContractsChanged {
  const std::string& workspace;
  const ContractChange& change;
};

struct ContractChecked {
  const std::string& workspace;
  const ContractCheck& check;
};

// Retention deleted recorded traffic.
struct TrafficPruned {
  const std::string& workspace;
  const traffic::Pruned& pruned;
};

// Environment secrets were masked in these recorded exchanges.
struct HistoryMasked {
  const std::string& workspace;
  const std::vector<traffic::ID>& ids;
};

// The chaos of the proxy changed.
struct ChaosChanged {
  const ChaosState& state;
};

// The chaos of a mock server changed.
struct MockServerChaosChanged {};

// A chaos run started or finished.
struct ChaosRunsChanged {};

// Monitoring history of the workspace was pruned.
struct MonitoringPruned {
  const std::string& workspace;
  std::int64_t checks = 0;
  std::int64_t bytes = 0;
};

}  // namespace dravo::app
