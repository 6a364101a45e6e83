#pragma once

// The catalogue of the monitoring room, in three parts over what they share: monitors made from
// requests, collections, exchanges, recorded traffic and chains (`Making`); the monitors and
// folders (`Monitors`); pausing, folder settings and stands (`Settings`). Each use needs the open
// workspace (the no-workspace error without one); changes reload the schedule. The other parts
// of the room include this header, not the ones beside it.

#include "app/monitoring/catalogue/catalogue_core.h"
#include "app/monitoring/catalogue/monitor_making.h"
#include "app/monitoring/catalogue/monitor_settings.h"
#include "app/monitoring/catalogue/monitor_tree.h"
#include "app/monitoring/checks/monitoring_checks.h"

namespace dravo::app {

class MonitoringCatalogue {
 public:
  explicit MonitoringCatalogue(PartDeps part)
      : core_(std::move(part)), making_(core_), tree_(core_), settings_(core_, tree_) {}
  // The parts hold on to the core.
  MonitoringCatalogue(const MonitoringCatalogue&) = delete;
  MonitoringCatalogue& operator=(const MonitoringCatalogue&) = delete;

  MonitorMaking& Making() { return making_; }
  MonitorTree& Monitors() { return tree_; }
  MonitorSettings& Settings() { return settings_; }

 private:
  CatalogueCore core_;
  MonitorMaking making_;
  MonitorTree tree_;
  MonitorSettings settings_;
};

}  // namespace dravo::app
