#pragma once

// New monitors: their identifiers and the settings a new request monitor starts with. Whatever
// makes monitors (the catalogue, monitors made from collections or traffic) starts here.

#include <string>

#include "domain/apiclient/request.h"
#include "domain/uptime/monitor.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

// A new random UUID in its canonical text form.
uptime::MonitorID NewMonitorID();

// A GET request with no address, no body or authentication, 30 s and redirects followed.
apiclient::Request BlankRequest(std::string name);

// An unsaved request monitor sending `request` under a new request identifier: named after the
// request ("New monitor" in the current language when it has none), checked every 60 s with one
// retry after 20 s, passing on a status of 200-299, on `environment` (may be empty).
vault::MonitorEntry DraftFor(apiclient::Request request, std::string environment);

}  // namespace dravo::app
