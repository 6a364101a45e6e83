#pragma once

// The catalogue of the monitoring room: the monitors and folders of the open workspace, their
// settings, drafts, folder stands and stand runs, and monitors made from requests, collections,
// exchanges, recorded traffic and chains. The other parts include this header, not the ones
// beside it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/catalogue/addresses.h"
#include "app/monitoring/catalogue/chain_monitors.h"
#include "app/monitoring/catalogue/folder_settings.h"
#include "app/monitoring/catalogue/from_traffic.h"
#include "app/monitoring/catalogue/made_from.h"
#include "app/monitoring/catalogue/monitor_draft.h"
#include "app/monitoring/catalogue/stands.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "base/context.h"
#include "domain/uptime/node.h"
#include "domain/uptime/settings.h"
#include "l10n/error.h"

namespace dravo::app {

// Each use needs the open workspace (the no-workspace error without one); changes reload the
// schedule, deletions forget the history of every target the monitors had.
class MonitoringCatalogue {
 public:
  explicit MonitoringCatalogue(PartDeps part) : part_(std::move(part)), deps_(part_.deps) {}

  l10n::Result<std::vector<uptime::Node>> Tree(const base::Context& ctx);
  l10n::Result<vault::MonitorEntry> Get(const base::Context& ctx, const uptime::MonitorID& id);
  // Unsaved; on the active environment when a workspace is open.
  vault::MonitorEntry Draft(std::string name);
  // Refused when the file changed since the entry's revision was read.
  l10n::Result<vault::MonitorEntry> Save(const base::Context& ctx, std::string_view folder,
                                         vault::MonitorEntry entry);
  l10n::Result<vault::MonitorEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                              vault::MonitorEntry entry);
  l10n::Result<vault::MonitorEntry> FromRequest(const base::Context& ctx, std::string_view folder,
                                                const apiclient::Request& request);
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
  // Monitors already in the wanted state are not written.
  l10n::Result<void> SetPaused(const base::Context& ctx, const std::vector<uptime::MonitorID>& ids,
                               bool paused);
  // The monitors in the folder and below it, in listing order; all for the root.
  l10n::Result<std::vector<uptime::MonitorID>> IDsIn(const base::Context& ctx,
                                                     std::string_view folder);

  l10n::Result<app::FolderSettings> FolderSettings(const base::Context& ctx,
                                                   std::string_view folder, bool nested);
  // `revision` is the folder revision the editor saw; `overwrite` skips its check.
  l10n::Result<FolderUpdate> UpdateFolder(const base::Context& ctx, std::string_view folder,
                                          bool nested, std::string_view revision, bool overwrite,
                                          const uptime::Patch& patch);

  l10n::Result<app::FolderStands> FolderStands(const base::Context& ctx, std::string_view folder);
  // Every stand must name an environment of the workspace.
  l10n::Result<app::FolderStands> SaveFolderStands(const base::Context& ctx,
                                                   std::string_view folder,
                                                   const uptime::FolderFile& file,
                                                   std::string_view revision, bool overwrite);
  l10n::Result<std::vector<std::string>> StandsChoice();
  l10n::Result<std::vector<std::string>> SetStandsChoice(const std::vector<std::string>& ids);
  // Needs a running schedule; waits for every chosen target or the end of `ctx`.
  l10n::Result<StandRun> CheckStands(const base::Context& ctx, const StandRunScope& scope);
  // A stand's response model against its reference stand's: live while monitoring runs,
  // otherwise from the stored models.
  l10n::Result<app::StandDiff> StandDiff(const base::Context& ctx, const uptime::MonitorID& monitor,
                                         const std::string& environment);

  // ---- Monitors made from elsewhere, their addresses and the links to recorded traffic
  // (sources.cpp); they need a running schedule.
  l10n::Result<AddressedTree> Addressed(const base::Context& ctx);
  l10n::Result<vault::MonitorEntry> FromChain(const base::Context& ctx, const chain::ID& id,
                                              std::string_view folder);
  l10n::Result<vault::MonitorEntry> FromCollection(const base::Context& ctx,
                                                   const apiclient::RequestID& id,
                                                   std::string_view folder);
  l10n::Result<MadeMonitor> FromExchange(const base::Context& ctx, const traffic::ID& id,
                                         std::string_view folder);
  l10n::Result<CollectionImport> FromCollectionFolder(const base::Context& ctx,
                                                      std::string_view path);
  l10n::Result<TrafficMonitorPlan> PlanFromTraffic(const base::Context& ctx,
                                                   const TrafficNode& node);
  l10n::Result<TrafficMonitorImport> FromTraffic(const base::Context& ctx, const TrafficNode& node,
                                                 const std::vector<std::string>& keys,
                                                 bool confirm_unsafe);
  l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx);

 private:
  l10n::Result<std::shared_ptr<MonitoringWorkspace>> OpenWorkspace() const {
    return part_.OpenWorkspace();
  }
  void Reload() { part_.Reload(); }
  // The running schedule reads the one monitor again.
  void Update(const uptime::MonitorID& id);
  std::shared_ptr<MonitorSchedule> Current() const { return part_.schedule(); }
  l10n::Result<vault::MonitorEntry> SaveEntry(const base::Context& ctx, std::string_view folder,
                                              vault::MonitorEntry entry, bool overwrite);
  // SaveEntry without the schedule's reload, for callers that save many and reload once.
  l10n::Result<vault::MonitorEntry> StoreEntry(const base::Context& ctx,
                                               MonitoringWorkspace& workspace,
                                               std::string_view folder, vault::MonitorEntry entry,
                                               bool overwrite);
  // What the use cases making monitors from elsewhere save through.
  MonitorSources SourcesOn(MonitoringWorkspace& workspace);
  void RecordEditor(const base::Context& ctx, std::string_view kind,
                    const std::vector<std::string>& ids);
  std::string EditorOf(const base::Context& ctx) const;
  l10n::Result<std::string> ReloadedAfter(l10n::Result<std::string> changed);
  // The schedule's targets of the monitors; none without a schedule.
  std::vector<uptime::TargetID> TargetKeys(const std::vector<uptime::MonitorID>& ids) const;
  // Forgets the history of the removed monitors: the given keys and every stored stand key of
  // theirs. Every key is tried; the failures are joined.
  l10n::Result<void> ForgetHistory(const base::Context& ctx, MonitoringWorkspace& workspace,
                                   const std::vector<uptime::MonitorID>& removed,
                                   const std::vector<uptime::TargetID>& keys);

  PartDeps part_;
  const MonitoringDeps& deps_;
};

}  // namespace dravo::app
