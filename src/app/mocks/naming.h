#pragma once

// Names and patterns made from recorded traffic. Their results become file names, folder names
// and mock paths, so every feature that turns traffic into something editable uses these.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::app {

struct SplitTarget {
  std::string path;   // "/" when empty
  std::string query;  // without "?"
};

// Cuts a request target at its first "?"; nothing is decoded or trimmed.
SplitTarget SplitQuery(std::string_view target);
// The non-empty segments of the target's path, as they stand.
std::vector<std::string> PathSegments(std::string_view target);
// "GET users" for "/api/users?x=1", "GET /" for the root; at most 120 characters.
std::string RequestName(std::string_view method, std::string_view target);
// Whether the endpoint's template (or path, without one) holds "{id}".
bool IsTemplated(const traffic::Endpoint& endpoint);
// The mock path pattern of an endpoint: "{id}" segments become "*".
std::string MockPattern(const traffic::Endpoint& endpoint);

// The store's side of the path-template back-fill: fills up to `limit` old exchanges.
using FillPathTemplatesFn = std::function<l10n::Result<int>(const base::Context& ctx, int limit)>;
// Fills templates of old exchanges in batches of 500 until the store runs out or ctx ends.
void FillPathTemplates(const base::Context& ctx, const logging::Logger& logger,
                       const FillPathTemplatesFn& fill);

}  // namespace dravo::app
