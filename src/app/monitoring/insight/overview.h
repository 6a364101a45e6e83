#pragma once

// What the monitoring page opens on: live states, recent checks, uptime and latency per target,
// and one card per stand environment; and the statistics of one target.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/monitoring/checks/monitoring_checks.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class MonitoringWorkspace;

struct OverviewStand {
  std::string environment_id{};
  std::string name{};  // the identifier when the environment is missing or unnamed
  bool missing = false;
  std::vector<std::string> folders{};  // whose own stands list it, in walk order
  bool scheduled = false;
  int targets = 0;  // not paused
  int passed = 0;
  int failing = 0;
  uptime::Status status{};  // the worst; "unknown" without targets
  base::Time manual_at{};

  // Counts one target's state.
  void Tally(const MonitorState& state);
  friend bool operator==(const OverviewStand&, const OverviewStand&) = default;
};

struct MonitorOverview {
  std::vector<MonitorState> states{};
  std::map<uptime::TargetID, std::vector<uptime::Beat>> recent{};  // newest first
  std::map<uptime::TargetID, double> uptime{};                     // last 24 hours, 0 to 1
  std::map<uptime::TargetID, double> latency{};                    // ms, newest passing check
  std::vector<OverviewStand> stands{};
};

struct MonitorUptime {
  std::optional<double> day{};
  std::optional<double> week{};
  std::optional<double> month{};
  std::optional<double> year{};
};

struct MonitorStats {
  MonitorUptime uptime{};
  uptime::Latency latency{};
  std::vector<uptime::Point> series{};
  std::vector<uptime::Incident> incidents{};  // newest first
};

// One card per environment listed by a folder's own stands, with the states of its targets.
// Unreadable stands files are logged and count as none.
l10n::Result<std::vector<OverviewStand>> OverviewStands(const base::Context& ctx,
                                                        MonitoringWorkspace& workspace,
                                                        const std::vector<MonitorState>& states,
                                                        const logging::Logger& logger);

}  // namespace dravo::app
