#pragma once

// Monitors drawn from recorded proxy traffic: the endpoints below a node of the traffic page's
// endpoint tree offered as candidates, one monitor made per picked endpoint in folders mirroring
// host and path, and the links that tell the traffic page which endpoints are watched.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/monitoring/catalogue/made_from.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "base/context.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"

namespace dravo::app {

inline const l10n::Error kNoTrafficNode =
    l10n::Error::Sentinel("core.monitoring-traffic.error.no-node");
inline const l10n::Error kNoTrafficEndpoints =
    l10n::Error::Sentinel("core.monitoring-traffic.error.empty");
inline const l10n::Error kNothingSelected =
    l10n::Error::Sentinel("core.monitoring-traffic.error.nothing-selected");
// Checking a method that changes data repeats the change on every check.
inline const l10n::Error kUnsafeUnconfirmed =
    l10n::Error::Sentinel("core.monitoring-traffic.error.unsafe-unconfirmed");

// "existing", "safe", "unsafe" or "unanswered".
using CandidateState = std::string;
inline constexpr std::string_view kCandidateExisting = "existing";
inline constexpr std::string_view kCandidateSafe = "safe";
inline constexpr std::string_view kCandidateUnsafe = "unsafe";
inline constexpr std::string_view kCandidateUnanswered = "unanswered";

inline constexpr int kTrafficPlanIntervalSeconds = 60;

struct TrafficNode {
  std::string host;    // required
  std::string path;    // may be a template; empty for a host node
  std::string method;  // a leaf's; empty for host and path nodes
};

struct MonitorCandidate {
  std::string key;  // upper-case method, a blank, the template: "GET /users/{id}"
  std::string host;
  std::string method;
  std::string template_path;
  std::string name;  // the proposed monitor name
  std::string url;
  CandidateState state;
  std::string monitor_id;  // the watching monitor of an existing one
  traffic::Detail sample;  // the newest recorded exchange; never sent to the front end
};

struct TrafficMonitorPlan {
  int interval_seconds = kTrafficPlanIntervalSeconds;
  std::vector<MonitorCandidate> candidates;

  int Count(std::string_view state) const;
};

struct TrafficMonitorImport {
  std::string folder;  // the node's monitor folder; empty when nothing was created
  std::string monitor_id;
  int created = 0;
  int existing = 0;
  int skipped = 0;
  std::vector<std::string> withheld;  // credential headers of the recordings left out
};

struct MonitorLink {
  std::string id;
  std::string method;  // upper case
  std::string host;
  std::string path_template;
  uptime::Status status;
};

// The catalogue the links read: the running schedule's, or the monitor files alone.
using CatalogSource = std::function<l10n::Result<MonitorSchedule::Catalogue>(const base::Context&)>;

// One link per request monitor, in catalogue order: "paused" for a paused monitor, its status
// in the catalogue, else "unknown".
l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx,
                                             MonitoringWorkspace& workspace,
                                             const CatalogSource& catalog);

l10n::Result<TrafficMonitorPlan> PlanFromTraffic(const base::Context& ctx,
                                                 MonitoringWorkspace& workspace,
                                                 const CatalogSource& catalog,
                                                 const TrafficNode& node);

// Candidates that would send an unsafe method again are made only when `confirm_unsafe`; the
// recordings' credentials never reach the files. Created monitors reload the schedule once.
l10n::Result<TrafficMonitorImport> FromTraffic(
    const base::Context& ctx, const MonitorSources& sources, const CatalogSource& catalog,
    const TrafficNode& node, const std::vector<std::string>& keys, bool confirm_unsafe);

}  // namespace dravo::app
