#pragma once

// The live events of the runtime, published on its hub (`Runtime::Events()`). Each event is a
// view of data owned by the publisher, valid for the call: a listener copies what it keeps.
// Listeners run on the publishing thread (a proxy, recorder or worker thread), with no lock of
// the runtime held. An event that carries a room's own types is declared beside that room (the
// recorder's, the breakpoints', the proxy chaos', the contracts'); the others are here.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"
#include "platform/watch/change.h"

namespace dravo::app {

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
