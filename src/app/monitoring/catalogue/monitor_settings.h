#pragma once

// What is set on many monitors at once: pausing, the settings of a folder's monitors, the stands
// of folders, the remembered stands choice and stand runs, and a stand's response model beside
// its reference stand's.

#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/catalogue/catalogue_core.h"
#include "app/monitoring/catalogue/folder_settings.h"
#include "app/monitoring/catalogue/monitor_tree.h"
#include "app/monitoring/catalogue/stands.h"
#include "base/context.h"
#include "domain/uptime/settings.h"
#include "l10n/error.h"

namespace dravo::app {

class MonitorSettings {
 public:
  // A stand run of a folder takes its monitors from the tree.
  MonitorSettings(CatalogueCore& core, MonitorTree& tree)
      : core_(core), tree_(tree), deps_(core.Deps()) {}

  // Monitors already in the wanted state are not written.
  l10n::Result<void> SetPaused(const base::Context& ctx, const std::vector<uptime::MonitorID>& ids,
                               bool paused);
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

 private:
  CatalogueCore& core_;
  MonitorTree& tree_;
  const MonitoringDeps& deps_;
};

}  // namespace dravo::app
