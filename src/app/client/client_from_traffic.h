#pragma once

// Recorded traffic as API-client requests: one exchange at a time, or every endpoint of a host
// and path branch saved as a folder of the collections.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"

namespace dravo::app {

class ClientWorkspace;

inline const l10n::Error kNoBranchNode =
    l10n::Error::Sentinel("core.client-scenarios.error.no-node");
inline const l10n::Error kNoEnvironmentChosen =
    l10n::Error::Sentinel("core.client-scenarios.error.no-environment");

// The recorded query as enabled pairs in their order, repeats kept; nothing when the query does
// not parse (a bad escape or a ";"): the caller then keeps it in the URL as written.
std::vector<apiclient::KeyValue> RecordedQueryPairs(std::string_view query, bool& parsed);

// A fresh, unsaved request from a recorded exchange: hop-by-hop and transport headers left out,
// the others sorted by name, the body by its recorded kind.
apiclient::Request RequestFromDetail(const traffic::Detail& detail);

// Makes the folders for every path segment but the last below `folder`; the innermost one.
using FolderEnsurer =
    std::function<l10n::Result<std::string>(std::string_view parent, std::string_view name)>;
l10n::Result<std::string> EnsureFolders(const FolderEnsurer& ensure, const std::string& folder,
                                        std::string_view request_path);

// Merges `variables` into the environment of that identifier, or into a new one of that name
// when the identifier is blank; the saved environment. Nothing to store gives an empty one.
using VariableMerge = std::function<std::vector<apiclient::Variable>(
    std::vector<apiclient::Variable> current, const std::vector<apiclient::Variable>& added)>;
l10n::Result<apiclient::Environment> StoreVariables(
    const base::Context& ctx, ClientWorkspace& workspace, const std::string& environment_id,
    const std::string& environment_name, const VariableMerge& merge,
    const std::vector<apiclient::Variable>& variables);

}  // namespace dravo::app
