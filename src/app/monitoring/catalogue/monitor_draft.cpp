/*
 * Builds new monitors in memory, with fresh identifiers and starting settings; saving is left to
 * the caller. A blank monitor is a BlankRequest handed to DraftFor.
 */
#include "app/monitoring/catalogue/monitor_draft.h"

#include "base/strings.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/monitor_ids.h"

namespace dravo::app {

uptime::MonitorID NewMonitorID() { return vault::MintMonitorID(); }

apiclient::Request BlankRequest(std::string name) {
  return apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), std::move(name));
}

vault::MonitorEntry DraftFor(apiclient::Request request, std::string environment) {
  vault::MonitorEntry draft;
  draft.id = NewMonitorID();
  // Read before the request is moved into the draft below; a name of blanks only gets the default
  // name.
  draft.name = std::string(base::TrimSpace(request.name));
  if (draft.name.empty()) draft.name = l10n::T("core.monitoring-scenarios.default-name");
  draft.environment_id = std::move(environment);
  draft.interval_seconds = uptime::kDefaultIntervalSeconds;
  draft.retries = 1;
  draft.retry_interval_seconds = uptime::kDefaultRetryIntervalSeconds;
  draft.assertions.push_back({.kind = "status", .target = "", .op = "", .value = "200-299"});
  // Replaces the identifier the request came with, so the monitor's copy does not share one with
  // the saved request it was made from.
  request.id = apiclient::RequestID(traffic::NewID().String());
  draft.request = std::move(request);
  return draft;
}

}  // namespace dravo::app
