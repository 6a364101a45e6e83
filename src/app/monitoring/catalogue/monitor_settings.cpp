// What is set on many monitors at once: pausing, the check settings of a folder's monitors, one
// patch applied to all of them (refused when any changed since the editor read them), the stands
// of folders, the remembered stands choice, stand runs and the stands' response models side by
// side.

#include "app/monitoring/catalogue/monitor_settings.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/shared/errors.h"
#include "domain/apiclient/environment.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/node.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

// Changes to monitors and folder stands go through the open workspace's store, then the editor is
// recorded and the schedule reloaded. FolderEntries collects the monitors for both reading and
// updating a folder's settings, so the revision given to the editor and the one compared on update
// are computed over the same kind of scope. Stand views join what the store holds with the
// workspace's remembered choice. CheckStands needs the running schedule, while StandDiff prefers
// it and otherwise rebuilds the comparison from stored models.
struct Scope {
  std::vector<vault::MonitorEntry> monitors;
  // Monitors below the folder itself, counted whether or not they are also taken into `monitors`.
  int inner = 0;
};

l10n::Result<Scope> FolderEntries(const base::Context& ctx, vault::Monitors& store,
                                  std::string_view folder, bool nested) {
  auto catalogue = store.Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  // The root has no node to look up, so the empty folder skips this check; another unknown folder
  // is an error, not an empty scope.
  if (!folder.empty() && !uptime::HasFolder(catalogue->tree, folder)) {
    return std::unexpected(uptime::kFolderNotFound);
  }
  Scope scope;
  // The slash keeps siblings with a common beginning apart: for "api" the prefix is "api/", which
  // matches "api/v1" but not "apiary". For the root the prefix would be "/", so the loop tests for
  // the empty folder before using it.
  const std::string prefix = std::string(folder) + "/";
  for (vault::MonitorEntry& entry : catalogue->entries) {
    if (entry.folder == folder) {
      scope.monitors.push_back(std::move(entry));
    } else if (folder.empty() || entry.folder.starts_with(prefix)) {
      ++scope.inner;
      if (nested) scope.monitors.push_back(std::move(entry));
    }
  }
  return scope;
}

// What a bulk change can change; anything else of a monitor is not its business.
bool SettingsDiffer(const vault::MonitorEntry& a, const vault::MonitorEntry& b) {
  // UpdateFolder saves just the entries for which this is true. A setting that a patch can write
  // but that is missing here would be counted as applied and not stored when it is the sole
  // change.
  return a.interval_seconds != b.interval_seconds || a.retries != b.retries ||
         a.retry_interval_seconds != b.retry_interval_seconds || a.slow_ms != b.slow_ms ||
         a.certificate_days != b.certificate_days || a.environment_id != b.environment_id ||
         a.ignore_shape != b.ignore_shape;
}

app::FolderStands WithChosen(vault::MonitorFolderStands read,
                             const std::vector<std::string>& choice) {
  app::FolderStands view;
  // Assigns the base part of the view and leaves `chosen` empty for the loop below.
  static_cast<vault::MonitorFolderStands&>(view) = std::move(read);
  // The result follows the order of the effective stands, not of the choice, and drops chosen ids
  // the folder does not have: stands A, B, C with the choice C, X, A give A, C.
  for (const uptime::Stand& stand : view.Effective()) {
    if (std::find(choice.begin(), choice.end(), stand.environment_id) != choice.end()) {
      view.chosen.push_back(stand.environment_id);
    }
  }
  return view;
}

}  // namespace

l10n::Result<void> MonitorSettings::SetPaused(const base::Context& ctx,
                                              const std::vector<uptime::MonitorID>& ids,
                                              bool paused) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  vault::Monitors& store = (*open)->Monitors();
  for (const uptime::MonitorID& id : ids) {
    auto entry = store.Get(ctx, id);
    if (!entry) return std::unexpected(entry.error());
    if (entry->paused == paused) continue;
    entry->paused = paused;
    // Stopped midway, the monitors changed so far stay changed; the file watcher reloads.
    if (auto saved = store.Save(ctx, entry->folder, *entry); !saved) {
      return std::unexpected(saved.error());
    }
    // Recorded after the save and per monitor, so an early return on a later id leaves a record
    // for each monitor already written.
    core_.RecordEditor(ctx, kEditedMonitor, {id.String()});
  }
  core_.Reload();
  return {};
}

l10n::Result<app::FolderSettings> MonitorSettings::FolderSettings(const base::Context& ctx,
                                                                  std::string_view folder,
                                                                  bool nested) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto scope = FolderEntries(ctx, (*open)->Monitors(), folder, nested);
  if (!scope) return std::unexpected(scope.error());
  // A folder whose monitors all lie deeper is not empty: without `nested` it gives a view with 0
  // monitors and a positive `inner`. UpdateFolder is stricter and refuses an empty scope.
  if (scope->monitors.empty() && scope->inner == 0) return std::unexpected(kFolderEmpty);
  app::FolderSettings view{.folder = std::string(folder), .nested = nested};
  view.monitors = static_cast<int>(scope->monitors.size());
  view.inner = scope->inner;
  for (const vault::MonitorEntry& entry : scope->monitors) {
    ++(entry.IsChain() ? view.chains : view.requests);
    view.spread.Add(entry, entry.IsChain());
  }
  // Covers exactly the monitors in scope, so an update has to pass the same `nested` value as the
  // read that supplied the revision.
  view.revision = FolderRevision(scope->monitors);
  return view;
}

l10n::Result<FolderUpdate> MonitorSettings::UpdateFolder(const base::Context& ctx,
                                                         std::string_view folder, bool nested,
                                                         std::string_view revision, bool overwrite,
                                                         const uptime::Patch& patch) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  vault::Monitors& store = (*open)->Monitors();
  auto scope = FolderEntries(ctx, store, folder, nested);
  if (!scope) return std::unexpected(scope.error());
  if (scope->monitors.empty()) return std::unexpected(kFolderEmpty);
  // Compared before anything is patched, so a refusal leaves every monitor as it was.
  if (!overwrite && revision != FolderRevision(scope->monitors)) {
    return std::unexpected(kMonitorFolderChanged);
  }
  FolderUpdate update{.monitors = static_cast<int>(scope->monitors.size())};
  for (uptime::Field& field : patch.Touched()) update.fields.push_back({.field = std::move(field)});
  std::vector<vault::MonitorEntry> changed;
  for (const vault::MonitorEntry& entry : scope->monitors) {
    const bool chain = entry.IsChain();
    vault::MonitorEntry patched = entry;
    // Replaces just the uptime::Monitor part; what the vault entry adds to it, such as its folder,
    // stays as read.
    static_cast<uptime::Monitor&>(patched) = patch.Apply(entry, chain);
    for (FieldUpdate& field : update.fields) {
      // Counts whether a field fits the kind of monitor, not whether its value changed. With 3
      // requests and 2 chains, a field that does not apply to chains ends at 3 applied and 2
      // skipped, even if the requests already had that value.
      ++(uptime::AppliesTo(field.field, chain) ? field.applied : field.skipped);
    }
    // Both sides are normalized so that two spellings of the same setting do not cause a write.
    if (SettingsDiffer(vault::Normalize(entry), vault::Normalize(patched))) {
      changed.push_back(std::move(patched));
    }
  }
  // With nothing to write, the counts are still returned, but no editor is recorded and the
  // schedule is not reloaded.
  if (changed.empty()) return update;
  if (auto saved = store.SaveAll(ctx, changed); !saved) {
    // The store's own conflict error becomes the folder's, so callers handle one error for both
    // checks. It can come back with `overwrite` too, which skips just the revision comparison
    // above.
    if (saved.error().Is(vault::kMonitorChanged)) return std::unexpected(kMonitorFolderChanged);
    return std::unexpected(saved.error());
  }
  std::vector<std::string> ids;
  for (const vault::MonitorEntry& entry : changed) ids.push_back(entry.id.String());
  core_.RecordEditor(ctx, kEditedMonitor, ids);
  core_.Reload();
  update.changed = static_cast<int>(changed.size());
  return update;
}

l10n::Result<app::FolderStands> MonitorSettings::FolderStands(const base::Context& ctx,
                                                              std::string_view folder) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto read = (*open)->Monitors().FolderStands(ctx, folder);
  if (!read) return std::unexpected(read.error());
  return WithChosen(std::move(*read), (*open)->StandsChoice());
}

l10n::Result<app::FolderStands> MonitorSettings::SaveFolderStands(const base::Context& ctx,
                                                                  std::string_view folder,
                                                                  const uptime::FolderFile& file,
                                                                  std::string_view revision,
                                                                  bool overwrite) {
  // The normalized form is what gets validated, checked against the environments and saved. A file
  // that fails validation is refused even when no workspace is open.
  const uptime::FolderFile normal = uptime::Normalize(file);
  if (auto valid = uptime::Validate(normal); !valid) return std::unexpected(valid.error());
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Without stands there is nothing to look up, so clearing a folder's stands does not depend on
  // the environments being readable.
  if (!normal.stands.empty()) {
    auto environments = (*open)->Environments().List(ctx);
    if (!environments) return std::unexpected(environments.error());
    std::set<std::string> known;
    for (const apiclient::Environment& environment : *environments) {
      known.insert(environment.id.String());
    }
    for (const uptime::Stand& stand : normal.stands) {
      if (!known.contains(stand.environment_id)) {
        return std::unexpected(kStandEnvironmentUnknown);
      }
    }
  }
  auto saved = (*open)->Monitors().SaveFolderStands(ctx, folder, normal, revision, overwrite);
  if (!saved) return std::unexpected(saved.error());
  core_.RecordEditor(ctx, "monitorFolder", {saved->folder});
  core_.Reload();
  return WithChosen(std::move(*saved), (*open)->StandsChoice());
}

l10n::Result<std::vector<std::string>> MonitorSettings::StandsChoice() {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return (*open)->StandsChoice();
}

l10n::Result<std::vector<std::string>> MonitorSettings::SetStandsChoice(
    const std::vector<std::string>& ids) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  if (auto stored = (*open)->SetStandsChoice(ids); !stored) {
    return std::unexpected(stored.error());
  }
  // The caller gets the cleaned list computed from its own ids, not one read back from the
  // workspace.
  return uptime::CleanStandsChoice(ids);
}

l10n::Result<StandRun> MonitorSettings::CheckStands(const base::Context& ctx,
                                                    const StandRunScope& scope) {
  auto schedule = core_.Current();
  if (!schedule) return std::unexpected(kNoWorkspace);
  // The choice is remembered before the run and kept even if the run has no monitors or fails
  // later. Failing to store it is logged and does not stop the checks.
  if (auto remembered = SetStandsChoice(scope.stands); !remembered) {
    deps_.logger.Warn("remember stands choice", {{"error", remembered.error()}});
  }
  StandRun run{.started_at = deps_.now(), .started_by = core_.EditorOf(ctx)};
  std::vector<std::string> monitors = scope.monitors;
  // A named folder replaces the listed monitors rather than adding to them. An empty folder means
  // the list counts, so the root cannot be requested this way.
  if (!scope.folder.empty()) {
    auto ids = tree_.IDsIn(ctx, scope.folder);
    if (!ids) return std::unexpected(ids.error());
    monitors.clear();
    for (const uptime::MonitorID& id : *ids) monitors.push_back(id.String());
  }
  // Returns a run without rows or a measured duration, and CheckNow is not called with an empty
  // list.
  if (monitors.empty()) return run;
  std::vector<uptime::TargetID> ids;
  for (TargetCheck& check : schedule->CheckNow(ctx, monitors, scope.stands)) {
    // The id has to be taken before the next statement moves the target into its row.
    ids.push_back(check.target.ID());
    run.rows.push_back(StandRunRow{.target = std::move(check.target),
                                   .scheduled = check.scheduled,
                                   .beat = std::move(check.beat)});
  }
  // Asked after the checks have returned, so the counts can reflect their answers. A target
  // without a count keeps the row's defaults; a count of 3 marks the stands as different, a count
  // of 0 does not.
  const std::map<uptime::TargetID, int> counts = schedule->DiffFields(ids);
  for (StandRunRow& row : run.rows) {
    if (auto it = counts.find(row.target.ID()); it != counts.end()) {
      row.diff_fields = it->second;
      row.stands_differ = it->second > 0;
    }
  }
  run.duration = deps_.now() - run.started_at;
  return run;
}

l10n::Result<app::StandDiff> MonitorSettings::StandDiff(const base::Context& ctx,
                                                        const uptime::MonitorID& monitor,
                                                        const std::string& environment) {
  if (auto schedule = core_.Current()) return schedule->StandDiff(monitor, environment);
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // The answer for a deleted monitor or a stand that is not planned: a diff naming just the
  // target, not an error.
  const app::StandDiff none{.target = {.monitor = monitor, .environment = environment}};
  vault::Monitors& store = (*open)->Monitors();
  auto entry = store.Get(ctx, monitor);
  if (!entry) {
    if (entry.error().Is(uptime::kNotFound)) return none;
    return std::unexpected(entry.error());
  }
  uptime::StandsBook book(store.Stands(ctx));
  const std::vector<uptime::PlannedTarget> targets = book.Targets(*entry, entry->folder);
  const bool planned = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
    return t.monitor == monitor && t.environment == environment;
  });
  if (!planned || targets.empty()) return none;
  uptime::MonitorShapes* shapes = (*open)->Shapes();
  std::map<uptime::TargetID, contract::Reference> references;
  // Without a shapes store the map stays empty and both models below are null; a failed read is an
  // error.
  if (shapes != nullptr) {
    auto read = shapes->References(ctx);
    if (!read) return std::unexpected(read.error());
    references = std::move(*read);
  }
  // The pointers lead into `references`, which therefore has to outlive the StandDiffOf call.
  const auto model = [&](const std::string& env) -> const contract::Reference* {
    auto it = references.find(uptime::Target{.monitor = monitor, .environment = env}.ID());
    return it == references.end() ? nullptr : &it->second;
  };
  // The first planned target is the reference stand. When it is also the requested one, both
  // lookups give the same model.
  const std::string lead = targets.front().environment;
  return StandDiffOf(
      monitor, environment,
      {.lead = lead, .entry = &*entry, .stand = model(environment), .lead_model = model(lead)});
}

}  // namespace dravo::app
