#pragma once

// The monitors and folders of the open workspace: the tree with each monitor's address, each
// monitor's entry, saving, moving and deleting them, and the folders. Deletions forget the
// history of every target the monitors had.

#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/catalogue/addresses.h"
#include "app/monitoring/catalogue/catalogue_core.h"
#include "base/context.h"
#include "domain/uptime/node.h"
#include "l10n/error.h"

namespace dravo::app {

class MonitorTree {
 public:
  explicit MonitorTree(CatalogueCore& core) : core_(core) {}

  // Needs a running schedule.
  l10n::Result<AddressedTree> Addressed(const base::Context& ctx);
  l10n::Result<vault::MonitorEntry> Get(const base::Context& ctx, const uptime::MonitorID& id);
  // Refused when the file changed since the entry's revision was read.
  l10n::Result<vault::MonitorEntry> Save(const base::Context& ctx, std::string_view folder,
                                         vault::MonitorEntry entry);
  l10n::Result<vault::MonitorEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                              vault::MonitorEntry entry);
  l10n::Result<void> Delete(const base::Context& ctx, const uptime::MonitorID& id);
  l10n::Result<void> Move(const base::Context& ctx, const uptime::MonitorID& id,
                          std::string_view folder);
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name);
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name);
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                       std::string_view parent);
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder);
  // The monitors in the folder and below it, in listing order; all for the root.
  l10n::Result<std::vector<uptime::MonitorID>> IDsIn(const base::Context& ctx,
                                                     std::string_view folder);

 private:
  l10n::Result<std::string> ReloadedAfter(l10n::Result<std::string> changed);
  // The schedule's targets of the monitors; none without a schedule.
  std::vector<uptime::TargetID> TargetKeys(const std::vector<uptime::MonitorID>& ids) const;
  // Forgets the history of the removed monitors: the given keys and every stored stand key of
  // theirs. Every key is tried; the failures are joined.
  l10n::Result<void> ForgetHistory(const base::Context& ctx, MonitoringWorkspace& workspace,
                                   const std::vector<uptime::MonitorID>& removed,
                                   const std::vector<uptime::TargetID>& keys);

  CatalogueCore& core_;
};

}  // namespace dravo::app
