// The catalogue's settings of many monitors towards the monitoring page: pausing, the settings
// of a folder's monitors, the stands of folders, stand runs and a stand's response model beside
// its reference stand's.

#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_service.h"
#include "app/monitoring/monitoring_engine.h"

namespace dravo::api {

namespace {

// Turns the page's strings into typed ids in the same order, with duplicates kept; an empty list
// gives an empty list.
std::vector<uptime::MonitorID> MonitorIDs(const std::vector<std::string>& ids) {
  std::vector<uptime::MonitorID> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

}  // namespace

// The same call pauses and resumes, depending on the flag. The whole list goes to the engine at
// once, so there is one result for all of it and none for single monitors.
l10n::Result<void> MonitorSettingsService::SetPaused(const base::Context& ctx,
                                                     const std::vector<std::string>& ids,
                                                     bool paused) const {
  return engine_.Catalogue().Settings().SetPaused(ctx, MonitorIDs(ids), paused);
}

l10n::Result<void> MonitorSettingsService::SetFolderPaused(const base::Context& ctx,
                                                           const std::string& folder,
                                                           bool paused) const {
  // The folder is resolved to ids first, and if that fails nothing has been paused. The list is a
  // snapshot: a monitor added to the folder after this line is not touched by the call below. The
  // ids are already typed, so MonitorIDs is not needed here.
  auto ids = engine_.Catalogue().Monitors().IDsIn(ctx, folder);
  if (!ids) return std::unexpected(ids.error());
  return engine_.Catalogue().Settings().SetPaused(ctx, *ids, paused);
}

// Reads the settings that UpdateFolder changes. The answer carries a revision, and the patch given
// to UpdateFolder has a revision as well, which the engine receives with the change.
l10n::Result<FolderSettingsDTO> MonitorSettingsService::FolderSettings(const base::Context& ctx,
                                                                       const std::string& folder,
                                                                       bool nested) const {
  auto settings = engine_.Catalogue().Settings().FolderSettings(ctx, folder, nested);
  if (!settings) return std::unexpected(settings.error());
  // Two fields change their names on the way: inner becomes nested_monitors and spread becomes
  // settings. The initialiser names each field, so a mix-up would be visible here.
  return ToFolderSettingsDTO({.folder = settings->folder,
                              .nested = settings->nested,
                              .monitors = settings->monitors,
                              .requests = settings->requests,
                              .chains = settings->chains,
                              .nested_monitors = settings->inner,
                              .settings = settings->spread,
                              .revision = settings->revision});
}

// The revision travels inside the patch but is handed to the engine as a separate argument, next
// to the overwrite flag. The nested flag should match the one used for FolderSettings, or the
// change covers a different set of monitors than the one shown.
l10n::Result<FolderUpdateDTO> MonitorSettingsService::UpdateFolder(const base::Context& ctx,
                                                                   const std::string& folder,
                                                                   bool nested,
                                                                   const MonitorPatchDTO& patch,
                                                                   bool overwrite) const {
  auto update = engine_.Catalogue().Settings().UpdateFolder(ctx, folder, nested, patch.revision,
                                                            overwrite, FromMonitorPatchDTO(patch));
  if (!update) return std::unexpected(update.error());
  FolderUpdateDTO out{.monitors = update->monitors, .changed = update->changed, .fields = {}};
  out.fields.reserve(update->fields.size());
  // Each field reports its own applied and skipped values, so the caller can tell which parts of a
  // patch took effect. The engine's field is translated to the key the page knows.
  for (const app::FieldUpdate& field : update->fields) {
    out.fields.push_back(
        {.field = FolderFieldKey(field.field), .applied = field.applied, .skipped = field.skipped});
  }
  return out;
}

l10n::Result<FolderStandsDTO> MonitorSettingsService::FolderStands(
    const base::Context& ctx, const std::string& folder) const {
  auto stands = engine_.Catalogue().Settings().FolderStands(ctx, folder);
  if (!stands) return std::unexpected(stands.error());
  // The chosen part is passed separately beside the whole. SaveFolderStands does the same, so
  // loading and saving answer in one form.
  return ToFolderStandsDTO(*stands, stands->chosen);
}

// The answer is built from what the engine returned after saving, not from the stands sent in, so
// a caller should replace its own copy with it. Revision and overwrite are handed on untouched.
l10n::Result<FolderStandsDTO> MonitorSettingsService::SaveFolderStands(
    const base::Context& ctx, const std::string& folder, const std::vector<StandDTO>& stands,
    const std::string& revision, bool overwrite) const {
  auto saved = engine_.Catalogue().Settings().SaveFolderStands(ctx, folder, FromStandDTOs(stands),
                                                               revision, overwrite);
  if (!saved) return std::unexpected(saved.error());
  return ToFolderStandsDTO(*saved, saved->chosen);
}

// The engine's result already has the type the page needs, so both value and error are returned
// without conversion.
l10n::Result<std::vector<std::string>> MonitorSettingsService::StandsChoice() const {
  return engine_.Catalogue().Settings().StandsChoice();
}

// Returns a list as well, and a caller should take that list as the current choice instead of
// assuming its own was kept unchanged.
l10n::Result<std::vector<std::string>> MonitorSettingsService::SetStandsChoice(
    const std::vector<std::string>& ids) const {
  return engine_.Catalogue().Settings().SetStandsChoice(ids);
}

// Monitors, folder and stands are all forwarded, even when some are empty; how they combine is
// decided in the engine. The call returns once the run is over, with its result.
l10n::Result<StandRunDTO> MonitorSettingsService::CheckStands(const base::Context& ctx,
                                                              const StandRunScopeDTO& scope) const {
  auto run = engine_.Catalogue().Settings().CheckStands(
      ctx, {.monitors = scope.monitor_ids, .folder = scope.folder, .stands = scope.stands});
  if (!run) return std::unexpected(run.error());
  return ToStandRunDTO(*run);
}

// Compares for one monitor and one environment. Both arrive as plain strings and only the monitor
// gets an id type, so swapping the two would still compile at the call site.
l10n::Result<StandDiffDTO> MonitorSettingsService::StandDiff(const base::Context& ctx,
                                                             const std::string& monitor,
                                                             const std::string& environment) const {
  auto diff =
      engine_.Catalogue().Settings().StandDiff(ctx, uptime::MonitorID(monitor), environment);
  if (!diff) return std::unexpected(diff.error());
  return ToStandDiffDTO(*diff);
}

// The callbacks keep a pointer to this service, which must therefore outlive them. Arguments are
// matched by position, so the lambda parameters must stay in the order callers send them.
void MonitorSettingsService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  methods.Bind(k, "SetPaused",
               [this](Ctx ctx, Ids ids, bool paused) { return SetPaused(ctx, ids, paused); });
  methods.Bind(k, "SetFolderPaused", [this](Ctx ctx, S folder, bool paused) {
    return SetFolderPaused(ctx, folder, paused);
  });
  methods.Bind(k, "FolderSettings", [this](Ctx ctx, S folder, bool nested) {
    return FolderSettings(ctx, folder, nested);
  });
  methods.Bind(k, "UpdateFolder",
               [this](Ctx ctx, S folder, bool nested, MonitorPatchDTO patch, bool overwrite) {
                 return UpdateFolder(ctx, folder, nested, patch, overwrite);
               });
  methods.Bind(k, "FolderStands", [this](Ctx ctx, S folder) { return FolderStands(ctx, folder); });
  methods.Bind(k, "SaveFolderStands",
               [this](Ctx ctx, S folder, std::vector<StandDTO> stands, S revision, bool overwrite) {
                 return SaveFolderStands(ctx, folder, stands, revision, overwrite);
               });
  // The stands choice is read and set without a context, so these two callbacks accept one and
  // ignore it.
  methods.Bind(k, "StandsChoice", [this](Ctx) { return StandsChoice(); });
  methods.Bind(k, "SetStandsChoice", [this](Ctx, Ids ids) { return SetStandsChoice(ids); });
  // A stand run may take as long as the slowest target.
  methods.BindLong(k, "CheckStands",
                   [this](Ctx ctx, StandRunScopeDTO scope) { return CheckStands(ctx, scope); });
  methods.Bind(k, "StandDiff", [this](Ctx ctx, S monitor, S environment) {
    return StandDiff(ctx, monitor, environment);
  });
}

}  // namespace dravo::api
