// Folder stands edited through the engine, the remembered stands choice, and stand runs.

#include "app/monitoring/stands.h"

#include <algorithm>
#include <set>

#include "app/errors.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring_state.h"
#include "domain/apiclient/environment.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

// Marks as chosen the remembered stands that this folder really has. The result follows the
// folder's order, not the choice's: with stands e1 and e2 and a choice of e9 and e2, only e2 is
// chosen.
app::FolderStands WithChosen(vault::MonitorFolderStands read,
                             const std::vector<std::string>& choice) {
  app::FolderStands view;
  // Fills just the base part of the view; the chosen list is the view's own and is built below.
  static_cast<vault::MonitorFolderStands&>(view) = std::move(read);
  for (const uptime::Stand& stand : view.Effective()) {
    if (std::find(choice.begin(), choice.end(), stand.environment_id) != choice.end()) {
      view.chosen.push_back(stand.environment_id);
    }
  }
  return view;
}

}  // namespace

l10n::Result<app::FolderStands> MonitoringEngine::FolderStands(const base::Context& ctx,
                                                               std::string_view folder) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto read = (*open)->Monitors().FolderStands(ctx, folder);
  if (!read) return std::unexpected(read.error());
  return WithChosen(std::move(*read), (*open)->StandsChoice());
}

// Everything that can refuse the file comes before the write: its form first, then the open
// workspace, then the environments. The editor record and the reload follow only a save that
// succeeded.
l10n::Result<app::FolderStands> MonitoringEngine::SaveFolderStands(const base::Context& ctx,
                                                                   std::string_view folder,
                                                                   const uptime::FolderFile& file,
                                                                   std::string_view revision,
                                                                   bool overwrite) {
  const uptime::FolderFile normal = uptime::Normalize(file);
  if (auto valid = uptime::Validate(normal); !valid) return std::unexpected(valid.error());
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // A file without stands skips the listing, so a folder's stands can be removed even when the
  // environments cannot be read.
  if (!normal.stands.empty()) {
    auto environments = (*open)->Environments().List(ctx);
    if (!environments) return std::unexpected(environments.error());
    std::set<std::string> known;
    for (const apiclient::Environment& environment : *environments) {
      known.insert(environment.id.String());
    }
    for (const uptime::Stand& stand : normal.stands) {
      // One unknown environment refuses the whole file; the known stands are not saved without it.
      if (!known.contains(stand.environment_id)) {
        return std::unexpected(kStandEnvironmentUnknown);
      }
    }
  }
  auto saved = (*open)->Monitors().SaveFolderStands(ctx, folder, normal, revision, overwrite);
  if (!saved) return std::unexpected(saved.error());
  // Reads the folder from the saved value, so it has to come before the move in the return.
  RecordEditor(ctx, "monitorFolder", {saved->folder});
  Reload();
  return WithChosen(std::move(*saved), (*open)->StandsChoice());
}

l10n::Result<std::vector<std::string>> MonitoringEngine::StandsChoice() {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return (*open)->StandsChoice();
}

l10n::Result<std::vector<std::string>> MonitoringEngine::SetStandsChoice(
    const std::vector<std::string>& ids) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  if (auto stored = (*open)->SetStandsChoice(ids); !stored) {
    return std::unexpected(stored.error());
  }
  // Returns the cleaned list, which may differ from the ids passed in, so callers should go on
  // with this one.
  return CleanStandsChoice(ids);
}

// Needs a running schedule; an open workspace without one gives kNoWorkspace. The checks come
// first and the differences are counted afterwards, so the counts are taken once the run's own
// answers are in.
l10n::Result<StandRun> MonitoringEngine::CheckStands(const base::Context& ctx,
                                                     const StandRunScope& scope) {
  auto schedule = Current();
  if (!schedule) return std::unexpected(kNoWorkspace);
  // Remembering the choice is a convenience: a failure is logged and the run goes on.
  if (auto remembered = SetStandsChoice(scope.stands); !remembered) {
    deps_.logger.Warn("remember stands choice", {{"error", remembered.error()}});
  }
  StandRun run{.started_at = deps_.now(), .started_by = EditorOf(ctx)};
  std::vector<std::string> monitors = scope.monitors;
  // A folder takes precedence: its monitors replace the ones listed in the scope and are not added
  // to them.
  if (!scope.folder.empty()) {
    auto ids = IDsIn(ctx, scope.folder);
    if (!ids) return std::unexpected(ids.error());
    monitors.clear();
    for (const uptime::MonitorID& id : *ids) monitors.push_back(id.String());
  }
  // An empty folder or list is a finished run with no rows, not an error. It returns before
  // CheckNow, which is never given an empty list of monitors.
  if (monitors.empty()) return run;
  std::vector<uptime::TargetID> ids;
  for (TargetCheck& check : schedule->CheckNow(ctx, monitors, scope.stands)) {
    // The ID is taken before the target is moved into its row.
    ids.push_back(check.target.ID());
    run.rows.push_back(StandRunRow{.target = std::move(check.target),
                                   .scheduled = check.scheduled,
                                   .beat = std::move(check.beat)});
  }
  const std::map<uptime::TargetID, int> counts = schedule->DiffFields(ids);
  for (StandRunRow& row : run.rows) {
    // A target with no count keeps the row's defaults. A count of 0 means no differing fields, so
    // stands_differ is false; a count of 2 sets it to true.
    if (auto it = counts.find(row.target.ID()); it != counts.end()) {
      row.diff_fields = it->second;
      row.stands_differ = it->second > 0;
    }
  }
  // Covers the checks and the counting of differences, as the start was taken before either.
  run.duration = deps_.now() - run.started_at;
  return run;
}

}  // namespace dravo::app
