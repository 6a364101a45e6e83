#pragma once

// One monitor file of the workspace's "monitors/uptime" tree: the monitor's settings at the top
// level of the object, then the chain a chain monitor runs or the request a request monitor
// sends. Defaults are left out of the file ("slowMs", "certificateDays", "ignoreShape",
// "paused"), so hand-written files stay short and diffs small.

#include <string>
#include <string_view>

#include "base/json.h"
#include "domain/apiclient/request.h"
#include "domain/uptime/monitor.h"
#include "l10n/error.h"

namespace dravo::vault {

inline constexpr std::string_view kMonitorSuffix = ".monitor.json";

struct MonitorEntry : uptime::Monitor {
  std::string chain;           // chain monitors: the chain each check runs
  apiclient::Request request;  // request monitors: the request each check sends
  // Not stored: the file's folder below the monitors root ("/" separated), and the revision of
  // the bytes read or written.
  std::string folder;
  std::string revision;

  bool IsChain() const { return !chain.empty(); }
  friend bool operator==(const MonitorEntry&, const MonitorEntry&) = default;
};

// The monitor normalised; a chain monitor loses any request and assertions, a request monitor's
// request is normalised and named after the monitor.
MonitorEntry Normalize(MonitorEntry entry);
// The monitor's first problem, then a request monitor's request's.
l10n::Result<void> Validate(const MonitorEntry& entry);

void JsonEncode(base::json::Writer& w, const MonitorEntry& entry);
void JsonDecode(const base::json::Node& n, MonitorEntry& entry, base::json::Decoder& d);

}  // namespace dravo::vault
