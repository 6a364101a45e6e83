/*
 * Gives engine parts the open workspace, turning an unset callback or a null workspace into one
 * error, and reloads the schedule if one runs.
 */
#include "app/monitoring/checks/monitoring_checks.h"

#include "app/shared/errors.h"

namespace dravo::app {

l10n::Result<std::shared_ptr<MonitoringWorkspace>> PartDeps::OpenWorkspace() const {
  if (!deps.workspace) return std::unexpected(kNoWorkspace);
  auto open = deps.workspace();
  if (open && !*open) return std::unexpected(kNoWorkspace);
  return open;
}

void PartDeps::Reload() const {
  if (!schedule) return;
  if (auto running = schedule()) running->Reload();
}

}  // namespace dravo::app
