#pragma once

// The uptime monitors of the open workspace with the endpoint each one watches, for the services
// that show monitors beside recorded traffic.

#include <string>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::api {

struct MonitorLink {
  std::string id;
  std::string method;         // upper case
  std::string host;           // lower case, without a default port
  std::string path_template;  // endpoint template; empty when the URL does not resolve
  std::string status;         // "down", "pending", "degraded", "unknown", "up" or "paused"
};

class MonitorLinks {
 public:
  virtual ~MonitorLinks() = default;
  // One link per request monitor; app::kNoWorkspace without an open workspace.
  virtual l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx) = 0;
};

}  // namespace dravo::api
