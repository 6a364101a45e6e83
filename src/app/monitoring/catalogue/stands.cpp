// Folder stands edited through the catalogue, the remembered stands choice, stand runs and the
// stands' response models side by side.

#include "app/monitoring/catalogue/stands.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/monitoring/catalogue/monitor_settings.h"
#include "app/shared/errors.h"
#include "domain/apiclient/environment.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

// Moves the read stands into the base part of the view, then walks the effective stands rather
// than the choice. So chosen follows stand order, and a remembered id that is no stand of this
// folder drops out. With stands e1, e2 and the choice {e2, e9}, chosen is {e2}.
app::FolderStands WithChosen(vault::MonitorFolderStands read,
                             const std::vector<std::string>& choice) {
  app::FolderStands view;
  static_cast<vault::MonitorFolderStands&>(view) = std::move(read);
  for (const uptime::Stand& stand : view.Effective()) {
    if (std::find(choice.begin(), choice.end(), stand.environment_id) != choice.end()) {
      view.chosen.push_back(stand.environment_id);
    }
  }
  return view;
}

}  // namespace

l10n::Result<app::FolderStands> MonitorSettings::FolderStands(const base::Context& ctx,
                                                              std::string_view folder) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto read = (*open)->Monitors().FolderStands(ctx, folder);
  if (!read) return std::unexpected(read.error());
  return WithChosen(std::move(*read), (*open)->StandsChoice());
}

// Normalizes, validates, checks the environments, then writes. A refusal at an earlier step
// returns before the store is asked to write, so the folder keeps its file.
l10n::Result<app::FolderStands> MonitorSettings::SaveFolderStands(const base::Context& ctx,
                                                                  std::string_view folder,
                                                                  const uptime::FolderFile& file,
                                                                  std::string_view revision,
                                                                  bool overwrite) {
  const uptime::FolderFile normal = uptime::Normalize(file);
  if (auto valid = uptime::Validate(normal); !valid) return std::unexpected(valid.error());
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // An empty list skips reading the environments. Clearing a folder's stands therefore doesn't
  // depend on that read succeeding.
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
  // Reached only once the write has succeeded, and names the folder as the store returned it, not
  // as the caller spelled it.
  core_.RecordEditor(ctx, "monitorFolder", {saved->folder});
  core_.Reload();
  return WithChosen(std::move(*saved), (*open)->StandsChoice());
}

l10n::Result<std::vector<std::string>> MonitorSettings::StandsChoice() {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return (*open)->StandsChoice();
}

// Hands back the cleaned form of the argument instead of reading the stored choice again. {e2, "",
// e2, e9} comes back as {e2, e9}; ids are not checked against the environments.
l10n::Result<std::vector<std::string>> MonitorSettings::SetStandsChoice(
    const std::vector<std::string>& ids) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  if (auto stored = (*open)->SetStandsChoice(ids); !stored) {
    return std::unexpected(stored.error());
  }
  return uptime::CleanStandsChoice(ids);
}

// Remembers the stands, resolves the scope to monitor ids, checks them, then adds the model
// differences to the rows. It needs a current schedule; without one it refuses before the choice
// is touched.
l10n::Result<StandRun> MonitorSettings::CheckStands(const base::Context& ctx,
                                                    const StandRunScope& scope) {
  auto schedule = core_.Current();
  if (!schedule) return std::unexpected(kNoWorkspace);
  // Comes before the scope is resolved, so a run that ends up checking nothing still changes the
  // choice. A failure here is logged and the run goes on.
  if (auto remembered = SetStandsChoice(scope.stands); !remembered) {
    deps_.logger.Warn("remember stands choice", {{"error", remembered.error()}});
  }
  StandRun run{.started_at = deps_.now(), .started_by = core_.EditorOf(ctx)};
  std::vector<std::string> monitors = scope.monitors;
  // A folder replaces the listed monitors, it doesn't add to them.
  if (!scope.folder.empty()) {
    auto ids = tree_.IDsIn(ctx, scope.folder);
    if (!ids) return std::unexpected(ids.error());
    monitors.clear();
    for (const uptime::MonitorID& id : *ids) monitors.push_back(id.String());
  }
  // Ends with no rows and a zero duration, since duration is set only after the checks.
  if (monitors.empty()) return run;
  std::vector<uptime::TargetID> ids;
  for (TargetCheck& check : schedule->CheckNow(ctx, monitors, scope.stands)) {
    // The id has to be taken before the next statement moves the target out of the check.
    ids.push_back(check.target.ID());
    run.rows.push_back(StandRunRow{.target = std::move(check.target),
                                   .scheduled = check.scheduled,
                                   .beat = std::move(check.beat)});
  }
  // Asked after the checks, so the responses just taken can count. A target without an entry keeps
  // 0 fields and stands_differ false.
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

// A running schedule answers directly. Without one the same question is answered from the stored
// monitor, the folder stands and the saved reference models.
l10n::Result<app::StandDiff> MonitorSettings::StandDiff(const base::Context& ctx,
                                                        const uptime::MonitorID& monitor,
                                                        const std::string& environment) {
  if (auto schedule = core_.Current()) return schedule->StandDiff(monitor, environment);
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  const app::StandDiff none{.target = {.monitor = monitor, .environment = environment}};
  vault::Monitors& store = (*open)->Monitors();
  auto entry = store.Get(ctx, monitor);
  if (!entry) {
    // An unknown monitor gives an empty diff naming the requested target, not an error; other read
    // failures are passed on.
    if (entry.error().Is(uptime::kNotFound)) return none;
    return std::unexpected(entry.error());
  }
  uptime::StandsBook book(store.Stands(ctx));
  const std::vector<uptime::PlannedTarget> targets = book.Targets(*entry, entry->folder);
  const bool planned = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
    return t.monitor == monitor && t.environment == environment;
  });
  if (!planned || targets.empty()) return none;
  // A null store leaves the references empty, so both models below are null.
  uptime::MonitorShapes* shapes = (*open)->Shapes();
  std::map<uptime::TargetID, contract::Reference> references;
  if (shapes != nullptr) {
    auto read = shapes->References(ctx);
    if (!read) return std::unexpected(read.error());
    references = std::move(*read);
  }
  // Returns a pointer into references, so the map must stay alive and unchanged until StandDiffOf
  // is done.
  const auto model = [&](const std::string& env) -> const contract::Reference* {
    auto it = references.find(uptime::Target{.monitor = monitor, .environment = env}.ID());
    return it == references.end() ? nullptr : &it->second;
  };
  // The first planned target is the one the others are compared with. The check above guarantees
  // there is one.
  const std::string lead = targets.front().environment;
  return StandDiffOf(
      monitor, environment,
      {.lead = lead, .entry = &*entry, .stand = model(environment), .lead_model = model(lead)});
}

}  // namespace dravo::app
