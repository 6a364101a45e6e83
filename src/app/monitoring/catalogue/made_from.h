#pragma once

// Monitors made from what the workspace already holds: a saved request, a whole collection
// folder, a recorded exchange. A recorded request's credentials never reach a monitor file:
// they are left out, and the result names them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/catalogue/monitor_draft.h"
#include "base/context.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/tree.h"
#include "domain/traffic/vocabulary.h"
#include "l10n/error.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

class MonitoringWorkspace;

// What the use cases need of the monitoring engine.
struct MonitorSources {
  MonitoringWorkspace& workspace;
  // Saves a new monitor the way the catalogue does (the store's revision check, the editor's
  // record), without reloading the schedule.
  std::function<l10n::Result<vault::MonitorEntry>(const base::Context&, std::string_view folder,
                                                  vault::MonitorEntry)>
      save;
  std::function<void()> reload;  // the schedule reads the monitors again
};

// Authorization, Proxy-Authorization, Cookie and headers named like keys, tokens or secrets.
bool CredentialHeader(std::string_view name);
// Leaves the credential headers out; their names, first-seen order, each once.
std::vector<std::string> WithoutCredentials(apiclient::Request& request);

struct MadeMonitor {
  vault::MonitorEntry entry;
  std::vector<std::string> withheld;  // credential headers of the recording left out
};

// Drafted from the request (normalised, given a new id) and saved in `folder`; the schedule
// reloads.
l10n::Result<vault::MonitorEntry> FromRequest(const base::Context& ctx,
                                              const MonitorSources& sources,
                                              std::string_view folder, apiclient::Request request);
l10n::Result<vault::MonitorEntry> FromCollection(const base::Context& ctx,
                                                 const MonitorSources& sources,
                                                 const apiclient::RequestID& id,
                                                 std::string_view folder);
l10n::Result<MadeMonitor> FromExchange(const base::Context& ctx, const MonitorSources& sources,
                                       const traffic::ID& id, std::string_view folder);

struct CollectionImport {
  std::string folder;  // the monitor folder at the root, named after the collection folder
  int created = 0;
};
// One monitor per request below the collection folder, in monitor folders mirroring it; chains
// are left out. What was made before an error stays, and the schedule is reloaded once.
l10n::Result<CollectionImport> FromCollectionFolder(const base::Context& ctx,
                                                    const MonitorSources& sources,
                                                    std::string_view path);

// The first folder node, depth first, whose path is exactly `path`.
const apiclient::Node* FindCollectionFolder(const std::vector<apiclient::Node>& nodes,
                                            std::string_view path);

}  // namespace dravo::app
