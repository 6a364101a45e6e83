// The monitor catalogue towards the monitoring page: monitors and folders, pausing, the settings
// of a folder's monitors, a target's statistics, the stands of folders and monitors made from
// saved chains.

#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_service.h"
#include "app/monitoring/checks/stand_diff.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/shared/errors.h"

namespace dravo::api {

namespace {

std::vector<uptime::MonitorID> MonitorIDs(const std::vector<std::string>& ids) {
  std::vector<uptime::MonitorID> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

template <class T, class F>
auto Converted(l10n::Result<T> result, F convert) -> l10n::Result<decltype(convert(*result))> {
  if (!result) return std::unexpected(result.error());
  return convert(*result);
}

}  // namespace

l10n::Result<MonitoringOverviewDTO> MonitoringService::Overview(const base::Context& ctx,
                                                                int limit) const {
  auto overview = engine_.Insight().Overview(ctx, OverviewLimit(limit));
  if (!overview) {
    if (overview.error().Is(app::kNoWorkspace)) return MonitoringOverviewDTO{};
    return std::unexpected(overview.error());
  }
  return ToOverviewDTO(*overview);
}

l10n::Result<MonitorDTO> MonitoringService::Get(const base::Context& ctx,
                                                const std::string& id) const {
  return Converted(engine_.Catalogue().Get(ctx, uptime::MonitorID(id)), ToMonitorDTO);
}

l10n::Result<MonitorDTO> MonitoringService::Save(const base::Context& ctx,
                                                 const std::string& folder,
                                                 const MonitorDTO& monitor, bool overwrite) const {
  vault::MonitorEntry entry = FromMonitorDTO(monitor);
  auto saved = overwrite ? engine_.Catalogue().Overwrite(ctx, folder, std::move(entry))
                         : engine_.Catalogue().Save(ctx, folder, std::move(entry));
  return Converted(std::move(saved), ToMonitorDTO);
}

l10n::Result<void> MonitoringService::Delete(const base::Context& ctx,
                                             const std::string& id) const {
  return engine_.Catalogue().Delete(ctx, uptime::MonitorID(id));
}

l10n::Result<void> MonitoringService::Move(const base::Context& ctx, const std::string& id,
                                           const std::string& folder) const {
  return engine_.Catalogue().Move(ctx, uptime::MonitorID(id), folder);
}

l10n::Result<std::string> MonitoringService::CreateFolder(const base::Context& ctx,
                                                          const std::string& parent,
                                                          const std::string& name) const {
  return engine_.Catalogue().CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> MonitoringService::RenameFolder(const base::Context& ctx,
                                                          const std::string& folder,
                                                          const std::string& name) const {
  return engine_.Catalogue().RenameFolder(ctx, folder, name);
}

l10n::Result<std::string> MonitoringService::MoveFolder(const base::Context& ctx,
                                                        const std::string& folder,
                                                        const std::string& parent) const {
  return engine_.Catalogue().MoveFolder(ctx, folder, parent);
}

l10n::Result<void> MonitoringService::DeleteFolder(const base::Context& ctx,
                                                   const std::string& folder) const {
  return engine_.Catalogue().DeleteFolder(ctx, folder);
}

l10n::Result<void> MonitoringService::SetPaused(const base::Context& ctx,
                                                const std::vector<std::string>& ids,
                                                bool paused) const {
  return engine_.Catalogue().SetPaused(ctx, MonitorIDs(ids), paused);
}

l10n::Result<void> MonitoringService::SetFolderPaused(const base::Context& ctx,
                                                      const std::string& folder,
                                                      bool paused) const {
  auto ids = engine_.Catalogue().IDsIn(ctx, folder);
  if (!ids) return std::unexpected(ids.error());
  return engine_.Catalogue().SetPaused(ctx, *ids, paused);
}

l10n::Result<FolderSettingsDTO> MonitoringService::FolderSettings(const base::Context& ctx,
                                                                  const std::string& folder,
                                                                  bool nested) const {
  auto settings = engine_.Catalogue().FolderSettings(ctx, folder, nested);
  if (!settings) return std::unexpected(settings.error());
  return ToFolderSettingsDTO({.folder = settings->folder,
                              .nested = settings->nested,
                              .monitors = settings->monitors,
                              .requests = settings->requests,
                              .chains = settings->chains,
                              .nested_monitors = settings->inner,
                              .settings = settings->spread,
                              .revision = settings->revision});
}

l10n::Result<FolderUpdateDTO> MonitoringService::UpdateFolder(const base::Context& ctx,
                                                              const std::string& folder,
                                                              bool nested,
                                                              const MonitorPatchDTO& patch,
                                                              bool overwrite) const {
  auto update = engine_.Catalogue().UpdateFolder(ctx, folder, nested, patch.revision, overwrite,
                                                 FromMonitorPatchDTO(patch));
  if (!update) return std::unexpected(update.error());
  FolderUpdateDTO out{.monitors = update->monitors, .changed = update->changed, .fields = {}};
  out.fields.reserve(update->fields.size());
  for (const app::FieldUpdate& field : update->fields) {
    out.fields.push_back(
        {.field = FolderFieldKey(field.field), .applied = field.applied, .skipped = field.skipped});
  }
  return out;
}

l10n::Result<std::vector<BeatDTO>> MonitoringService::CheckFolder(const base::Context& ctx,
                                                                  const std::string& folder) const {
  auto ids = engine_.Catalogue().IDsIn(ctx, folder);
  if (!ids) return std::unexpected(ids.error());
  // No monitors would mean every target to the check.
  if (ids->empty()) return std::vector<BeatDTO>{};
  std::vector<std::string> monitors;
  monitors.reserve(ids->size());
  for (const uptime::MonitorID& id : *ids) monitors.push_back(id.String());
  return CheckNow(ctx, monitors);
}

l10n::Result<MonitorStatsDTO> MonitoringService::Stats(const base::Context& ctx,
                                                       const std::string& target,
                                                       const std::string& range) const {
  auto stats = engine_.Insight().Stats(ctx, uptime::TargetID(target), range);
  if (!stats) return std::unexpected(stats.error());
  // Open incidents last until now on the wall clock, whatever clock the engine keeps.
  return ToStatsDTO(*stats, base::Now());
}

l10n::Result<FolderStandsDTO> MonitoringService::FolderStands(const base::Context& ctx,
                                                              const std::string& folder) const {
  auto stands = engine_.Catalogue().FolderStands(ctx, folder);
  if (!stands) return std::unexpected(stands.error());
  return ToFolderStandsDTO(*stands, stands->chosen);
}

l10n::Result<FolderStandsDTO> MonitoringService::SaveFolderStands(
    const base::Context& ctx, const std::string& folder, const std::vector<StandDTO>& stands,
    const std::string& revision, bool overwrite) const {
  auto saved =
      engine_.Catalogue().SaveFolderStands(ctx, folder, FromStandDTOs(stands), revision, overwrite);
  if (!saved) return std::unexpected(saved.error());
  return ToFolderStandsDTO(*saved, saved->chosen);
}

l10n::Result<StandRunDTO> MonitoringService::CheckStands(const base::Context& ctx,
                                                         const StandRunScopeDTO& scope) const {
  return Converted(
      engine_.Catalogue().CheckStands(
          ctx, {.monitors = scope.monitor_ids, .folder = scope.folder, .stands = scope.stands}),
      ToStandRunDTO);
}

l10n::Result<std::vector<std::string>> MonitoringService::StandsChoice() const {
  return engine_.Catalogue().StandsChoice();
}

l10n::Result<std::vector<std::string>> MonitoringService::SetStandsChoice(
    const std::vector<std::string>& ids) const {
  return engine_.Catalogue().SetStandsChoice(ids);
}

l10n::Result<StandDiffDTO> MonitoringService::StandDiff(const base::Context& ctx,
                                                        const std::string& monitor,
                                                        const std::string& environment) const {
  return Converted(engine_.Catalogue().StandDiff(ctx, uptime::MonitorID(monitor), environment),
                   ToStandDiffDTO);
}

void MonitoringService::BindCatalogue(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  const std::string k(kServiceName);
  methods.Bind(k, "Overview", [this](Ctx ctx, int limit) { return Overview(ctx, limit); });
  methods.Bind(k, "Get", [this](Ctx ctx, S id) { return Get(ctx, id); });
  methods.Bind(k, "Save", [this](Ctx ctx, S folder, MonitorDTO monitor, bool overwrite) {
    return Save(ctx, folder, monitor, overwrite);
  });
  methods.Bind(k, "Delete", [this](Ctx ctx, S id) { return Delete(ctx, id); });
  methods.Bind(k, "Move", [this](Ctx ctx, S id, S folder) { return Move(ctx, id, folder); });
  methods.Bind(k, "CreateFolder",
               [this](Ctx ctx, S parent, S name) { return CreateFolder(ctx, parent, name); });
  methods.Bind(k, "RenameFolder",
               [this](Ctx ctx, S folder, S name) { return RenameFolder(ctx, folder, name); });
  methods.Bind(k, "MoveFolder",
               [this](Ctx ctx, S folder, S parent) { return MoveFolder(ctx, folder, parent); });
  methods.Bind(k, "DeleteFolder", [this](Ctx ctx, S folder) { return DeleteFolder(ctx, folder); });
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
  // A folder's checks, and a stand run, may take as long as the slowest target.
  methods.BindLong(k, "CheckFolder",
                   [this](Ctx ctx, S folder) { return CheckFolder(ctx, folder); });
  methods.Bind(k, "Stats",
               [this](Ctx ctx, S target, S range) { return Stats(ctx, target, range); });
  methods.Bind(k, "FolderStands", [this](Ctx ctx, S folder) { return FolderStands(ctx, folder); });
  methods.Bind(k, "SaveFolderStands",
               [this](Ctx ctx, S folder, std::vector<StandDTO> stands, S revision, bool overwrite) {
                 return SaveFolderStands(ctx, folder, stands, revision, overwrite);
               });
  methods.BindLong(k, "CheckStands",
                   [this](Ctx ctx, StandRunScopeDTO scope) { return CheckStands(ctx, scope); });
  methods.Bind(k, "StandsChoice", [this](Ctx) { return StandsChoice(); });
  methods.Bind(k, "SetStandsChoice", [this](Ctx, Ids ids) { return SetStandsChoice(ids); });
  methods.Bind(k, "StandDiff", [this](Ctx ctx, S monitor, S environment) {
    return StandDiff(ctx, monitor, environment);
  });
}

l10n::Result<MonitorDTO> MonitoringService::FromChain(const base::Context& ctx,
                                                      const std::string& chain,
                                                      const std::string& folder) const {
  auto saved = engine_.Catalogue().FromChain(ctx, chain, folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

void MonitoringService::BindChains(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const std::string k(kServiceName);
  methods.Bind(k, "FromChain",
               [this](Ctx ctx, S chain, S folder) { return FromChain(ctx, chain, folder); });
  methods.Bind(k, "ChainInsight", [this](Ctx ctx, S monitor, ReportPeriodDTO period) {
    return ChainInsight(ctx, monitor, period);
  });
}

}  // namespace dravo::api
