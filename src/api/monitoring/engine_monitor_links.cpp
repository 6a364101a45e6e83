/*
 * Asks the monitoring engine for its monitor links and rebuilds each one, field by field, as the
 * API's own link type, so callers depend on that type alone; an engine error passes through
 * unchanged.
 */
#include "api/monitoring/engine_monitor_links.h"

#include <utility>

#include "app/monitoring/monitoring_engine.h"

namespace dravo::api {

l10n::Result<std::vector<MonitorLink>> EngineMonitorLinks::Links(const base::Context& ctx) {
  auto links = engine_.Catalogue().Making().Links(ctx);
  if (!links) return std::unexpected(links.error());
  std::vector<MonitorLink> out;
  out.reserve(links->size());
  // The list is local to this call, so its strings are moved, not copied.
  for (app::MonitorLink& link : *links) {
    out.push_back({.id = std::move(link.id),
                   .method = std::move(link.method),
                   .host = std::move(link.host),
                   .path_template = std::move(link.path_template),
                   .status = std::move(link.status)});
  }
  return out;
}

}  // namespace dravo::api
