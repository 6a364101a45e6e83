#pragma once

// The checks of the monitoring room: the schedule of the open workspace, request and chain
// monitors observed through the requester, checks recorded with incidents and alerts, response
// models and live states, the history store and its pruner. The other parts include this
// header, not the ones beside it.

#include <functional>
#include <memory>

#include "app/monitoring/checks/history_pruner.h"
#include "app/monitoring/checks/monitor_state.h"
#include "app/monitoring/checks/monitoring_errors.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/checks/schedule.h"
#include "app/monitoring/checks/stand_diff.h"
#include "app/monitoring/monitoring.h"
#include "l10n/error.h"

namespace dravo::app {

// What the engine hands each of its parts: its dependencies and the schedule running now.
struct PartDeps {
  const MonitoringDeps& deps;
  // The open workspace's schedule; null while none runs.
  std::function<std::shared_ptr<MonitorSchedule>()> schedule;

  // The open workspace; the no-workspace error without one.
  l10n::Result<std::shared_ptr<MonitoringWorkspace>> OpenWorkspace() const;
  // The running schedule reads the monitors again.
  void Reload() const;
};

}  // namespace dravo::app
