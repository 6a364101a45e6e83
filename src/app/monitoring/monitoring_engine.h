#pragma once

// The monitoring room's owner: it outlives workspaces and runs the schedule of the open one,
// holds the requester all checks go through and the notifier of alerts, publishes live updates, and
// hands out its parts as the session hands out its subsystems: `Catalogue()`, `Insight()` and
// `Archives()`.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/monitoring/archives/monitoring_archives.h"
#include "app/monitoring/catalogue/monitoring_catalogue.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "app/monitoring/insight/monitoring_insight.h"
#include "app/monitoring/monitoring.h"
#include "app/shared/monitor_changes.h"
#include "base/event_hub.h"
#include "domain/alert/alert.h"
#include "platform/watch/change.h"
#include "requester/executor.h"

namespace dravo::app {

using Notifier = alert::Notifier;

// The most of a response body a check keeps.
inline constexpr std::int64_t kCheckBodyLimit = 1 << 20;

class MonitoringEngine final : public Monitoring {
 public:
  explicit MonitoringEngine(MonitoringDeps deps);
  ~MonitoringEngine() override;

  void Start(const base::Context& ctx, std::shared_ptr<MonitoringWorkspace> core) override;
  void Stop() override;
  void Reload() override;

  // Live updates of the targets go out as `MonitoringUpdate` on the runtime's hub, from many
  // threads at once; alerts go to the notifier.
  void SetNotifier(Notifier notifier);
  void Wake();
  // Every target of the open workspace; empty without one.
  std::vector<MonitorState> States();
  // Checks the monitors' targets now (every target for none) and gives the recorded checks by
  // target id; the no-workspace error without an open workspace.
  l10n::Result<std::vector<uptime::Beat>> CheckNow(const base::Context& ctx,
                                                   const std::vector<std::string>& monitors);
  l10n::Result<void> AcceptShape(const base::Context& ctx, const uptime::TargetID& id);

  const requester::Executor& Executor() const { return executor_; }

  MonitoringCatalogue& Catalogue() { return catalogue_; }
  MonitoringInsight& Insight() { return insight_; }
  MonitoringArchives& Archives() { return archives_; }

 private:
  PartDeps Part();
  std::shared_ptr<MonitorSchedule> Current() const;
  void Publish(const MonitoringUpdate& update);
  void Alert(const alert::Alert& alert);

  MonitoringDeps deps_;
  requester::Executor executor_;
  MonitoringCatalogue catalogue_;
  MonitoringInsight insight_;
  MonitoringArchives archives_;
  mutable std::mutex mu_;  // guards the members below
  std::shared_ptr<MonitorSchedule> active_;
  Notifier notify_;
  base::Subscription files_;
};

MonitoringRoom NewMonitoring(const MonitoringDeps& deps);

}  // namespace dravo::app
