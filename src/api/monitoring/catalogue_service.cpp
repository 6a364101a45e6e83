// The monitor catalogue towards the monitoring page: monitors made from requests, collections,
// exchanges, recorded traffic and saved chains; monitors and folders, pausing, the settings of a
// folder's monitors and the stands of folders.

#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_service.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/shared/errors.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"

namespace dravo::api {

namespace {

// Wraps the page's strings as typed identifiers in the same order. Nothing is checked or dropped
// here, so duplicates and unknown identifiers reach the engine as they came.
std::vector<uptime::MonitorID> MonitorIDs(const std::vector<std::string>& ids) {
  std::vector<uptime::MonitorID> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

// A translation key, not the name itself. Draft looks it up on each call instead of keeping a text
// from start-up.
constexpr std::string_view kDefaultNameKey = "api.monitoring-service.default-name";

// Applies convert to a successful result and passes an error on unchanged, so convert never sees a
// missing value. The return type follows from convert: with ToMonitorDTO it is a Result of
// MonitorDTO. F is deduced from the function's name, so an overloaded converter would have to be
// wrapped in a lambda.
template <class T, class F>
auto Converted(l10n::Result<T> result, F convert) -> l10n::Result<decltype(convert(*result))> {
  // The error is wrapped anew because the incoming and outgoing Result hold different value types;
  // the methods below do the same for that reason.
  if (!result) return std::unexpected(result.error());
  return convert(*result);
}

}  // namespace

// Takes no context and returns a bare DTO, unlike the other methods that answer with a MonitorDTO,
// since it has no error to report. Bind wraps it in a successful Result.
MonitorDTO MonitoringCatalogueService::Draft() const {
  return ToMonitorDTO(engine_.Catalogue().Draft(l10n::T(kDefaultNameKey)));
}

l10n::Result<std::vector<MonitorNodeDTO>> MonitoringCatalogueService::Tree(
    const base::Context& ctx) const {
  auto tree = engine_.Catalogue().Addressed(ctx);
  if (!tree) {
    // Having no workspace open is an ordinary state for the page, so it gets an empty tree. Any
    // other error is passed on; answering it with an empty list too would make a failed read look
    // like a workspace without monitors.
    if (tree.error().Is(app::kNoWorkspace)) return std::vector<MonitorNodeDTO>{};
    return std::unexpected(tree.error());
  }
  return ToMonitorNodeDTOs(*tree);
}

// The whole request travels in the DTO, so it need not be stored in a collection. The engine takes
// the folder before the request here, the other way round from FromCollection.
l10n::Result<MonitorDTO> MonitoringCatalogueService::FromRequest(const base::Context& ctx,
                                                                 const RequestDTO& request,
                                                                 const std::string& folder) const {
  auto saved = engine_.Catalogue().FromRequest(ctx, folder, FromRequestDTO(request));
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// Takes only the identifier of a request, in contrast to FromRequest. The RequestID wrapper also
// keeps it from being confused with the folder, which is a plain string.
l10n::Result<MonitorDTO> MonitoringCatalogueService::FromCollection(
    const base::Context& ctx, const std::string& request, const std::string& folder) const {
  auto saved = engine_.Catalogue().FromCollection(ctx, apiclient::RequestID(request), folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// Answers with a MadeMonitorDTO instead of the plain MonitorDTO of its neighbours, so a caller
// can't treat the answers alike. The identifier is wrapped without being checked here.
l10n::Result<MadeMonitorDTO> MonitoringCatalogueService::FromExchange(
    const base::Context& ctx, const std::string& exchange, const std::string& folder) const {
  auto made = engine_.Catalogue().FromExchange(ctx, traffic::ID{exchange}, folder);
  if (!made) return std::unexpected(made.error());
  return ToMadeMonitorDTO(*made);
}

// Works on a whole collection folder, so the answer is the folder and what was created, not a
// single monitor.
l10n::Result<FolderImportDTO> MonitoringCatalogueService::FromCollectionFolder(
    const base::Context& ctx, const std::string& path) const {
  auto imported = engine_.Catalogue().FromCollectionFolder(ctx, path);
  if (!imported) return std::unexpected(imported.error());
  return FolderImportDTO{.folder = imported->folder, .created = imported->created};
}

// Shows what FromTraffic would work on. Both convert the node with FromTrafficNodeDTO, and they
// must keep doing so for the plan and the import to address the same part of the traffic.
l10n::Result<TrafficMonitorPlanDTO> MonitoringCatalogueService::PlanFromTraffic(
    const base::Context& ctx, const TrafficNodeDTO& node) const {
  auto plan = engine_.Catalogue().PlanFromTraffic(ctx, FromTrafficNodeDTO(node));
  if (!plan) return std::unexpected(plan.error());
  return ToTrafficMonitorPlanDTO(*plan);
}

// The plan isn't handed back in: the engine receives the node again, together with the chosen
// keys. The keys and confirm_unsafe pass through untouched, so the decision on what may be made
// rests with the engine.
l10n::Result<TrafficMonitorImportDTO> MonitoringCatalogueService::FromTraffic(
    const base::Context& ctx, const TrafficNodeDTO& node, const std::vector<std::string>& keys,
    bool confirm_unsafe) const {
  auto made = engine_.Catalogue().FromTraffic(ctx, FromTrafficNodeDTO(node), keys, confirm_unsafe);
  if (!made) return std::unexpected(made.error());
  return ToTrafficMonitorImportDTO(*made);
}

l10n::Result<MonitorDTO> MonitoringCatalogueService::Get(const base::Context& ctx,
                                                         const std::string& id) const {
  return Converted(engine_.Catalogue().Get(ctx, uptime::MonitorID(id)), ToMonitorDTO);
}

// The overwrite flag selects between two engine calls and is not itself passed on. The monitor is
// converted once beforehand, so both ways store the same entry.
l10n::Result<MonitorDTO> MonitoringCatalogueService::Save(const base::Context& ctx,
                                                          const std::string& folder,
                                                          const MonitorDTO& monitor,
                                                          bool overwrite) const {
  vault::MonitorEntry entry = FromMonitorDTO(monitor);
  // Only the chosen branch of the conditional is evaluated, so entry is moved from once although
  // both branches name it. Both calls must return the same Result type for this form to compile.
  auto saved = overwrite ? engine_.Catalogue().Overwrite(ctx, folder, std::move(entry))
                         : engine_.Catalogue().Save(ctx, folder, std::move(entry));
  return Converted(std::move(saved), ToMonitorDTO);
}

l10n::Result<void> MonitoringCatalogueService::Delete(const base::Context& ctx,
                                                      const std::string& id) const {
  return engine_.Catalogue().Delete(ctx, uptime::MonitorID(id));
}

// The monitor's identifier is typed but the folder is a plain string, so the engine call can't
// have the two swapped unnoticed.
l10n::Result<void> MonitoringCatalogueService::Move(const base::Context& ctx, const std::string& id,
                                                    const std::string& folder) const {
  return engine_.Catalogue().Move(ctx, uptime::MonitorID(id), folder);
}

// Parent comes before name, and both are plain strings: the compiler would accept them swapped.
// The string in the answer is the engine's, passed on as it is.
l10n::Result<std::string> MonitoringCatalogueService::CreateFolder(const base::Context& ctx,
                                                                   const std::string& parent,
                                                                   const std::string& name) const {
  return engine_.Catalogue().CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> MonitoringCatalogueService::RenameFolder(const base::Context& ctx,
                                                                   const std::string& folder,
                                                                   const std::string& name) const {
  return engine_.Catalogue().RenameFolder(ctx, folder, name);
}

// Here the folder being moved comes first and its new parent second, whereas CreateFolder starts
// with the parent.
l10n::Result<std::string> MonitoringCatalogueService::MoveFolder(const base::Context& ctx,
                                                                 const std::string& folder,
                                                                 const std::string& parent) const {
  return engine_.Catalogue().MoveFolder(ctx, folder, parent);
}

l10n::Result<void> MonitoringCatalogueService::DeleteFolder(const base::Context& ctx,
                                                            const std::string& folder) const {
  return engine_.Catalogue().DeleteFolder(ctx, folder);
}

// The whole list goes to the engine in one call instead of one call for each monitor, so there is
// a single result to report.
l10n::Result<void> MonitoringCatalogueService::SetPaused(const base::Context& ctx,
                                                         const std::vector<std::string>& ids,
                                                         bool paused) const {
  return engine_.Catalogue().SetPaused(ctx, MonitorIDs(ids), paused);
}

// Pauses in two steps: the folder is first resolved to monitor identifiers, then these go through
// the same engine call as SetPaused. The list is settled by the first step.
l10n::Result<void> MonitoringCatalogueService::SetFolderPaused(const base::Context& ctx,
                                                               const std::string& folder,
                                                               bool paused) const {
  auto ids = engine_.Catalogue().IDsIn(ctx, folder);
  // A folder that can't be listed ends the call here, before any monitor has been changed.
  if (!ids) return std::unexpected(ids.error());
  return engine_.Catalogue().SetPaused(ctx, *ids, paused);
}

l10n::Result<FolderSettingsDTO> MonitoringCatalogueService::FolderSettings(
    const base::Context& ctx, const std::string& folder, bool nested) const {
  auto settings = engine_.Catalogue().FolderSettings(ctx, folder, nested);
  if (!settings) return std::unexpected(settings.error());
  // Two names change on the way: the engine's inner becomes nested_monitors and its spread becomes
  // settings. Designated initializers must follow the order in which the fields are declared, so a
  // new field has to be put in its place. The revision is included because UpdateFolder expects
  // one in its patch.
  return ToFolderSettingsDTO({.folder = settings->folder,
                              .nested = settings->nested,
                              .monitors = settings->monitors,
                              .requests = settings->requests,
                              .chains = settings->chains,
                              .nested_monitors = settings->inner,
                              .settings = settings->spread,
                              .revision = settings->revision});
}

// Applies one patch to the monitors of a folder and reports the outcome field by field. The flags
// nested and overwrite are both bool, so their positions must match in the binding, here and in
// the engine call.
l10n::Result<FolderUpdateDTO> MonitoringCatalogueService::UpdateFolder(const base::Context& ctx,
                                                                       const std::string& folder,
                                                                       bool nested,
                                                                       const MonitorPatchDTO& patch,
                                                                       bool overwrite) const {
  // The revision arrives inside the patch but is handed over separately, next to the overwrite
  // flag; the converted patch follows as the last argument.
  auto update = engine_.Catalogue().UpdateFolder(ctx, folder, nested, patch.revision, overwrite,
                                                 FromMonitorPatchDTO(patch));
  if (!update) return std::unexpected(update.error());
  // The totals are copied at once, while fields starts empty and is filled by the loop, in the
  // engine's order.
  FolderUpdateDTO out{.monitors = update->monitors, .changed = update->changed, .fields = {}};
  out.fields.reserve(update->fields.size());
  for (const app::FieldUpdate& field : update->fields) {
    // The engine's field value is turned into the key the page knows by FolderFieldKey; applied
    // and skipped are copied as they are.
    out.fields.push_back(
        {.field = FolderFieldKey(field.field), .applied = field.applied, .skipped = field.skipped});
  }
  return out;
}

// The choice is part of the engine's result, yet the converter takes it as an argument of its own,
// so both must come from the same answer.
l10n::Result<FolderStandsDTO> MonitoringCatalogueService::FolderStands(
    const base::Context& ctx, const std::string& folder) const {
  auto stands = engine_.Catalogue().FolderStands(ctx, folder);
  if (!stands) return std::unexpected(stands.error());
  return ToFolderStandsDTO(*stands, stands->chosen);
}

// Answers through the same converter as FolderStands, from what the engine returned and not from
// the argument, so the page can show the reply in place of what it sent. The revision and
// overwrite flag are passed on for the engine to judge.
l10n::Result<FolderStandsDTO> MonitoringCatalogueService::SaveFolderStands(
    const base::Context& ctx, const std::string& folder, const std::vector<StandDTO>& stands,
    const std::string& revision, bool overwrite) const {
  auto saved =
      engine_.Catalogue().SaveFolderStands(ctx, folder, FromStandDTOs(stands), revision, overwrite);
  if (!saved) return std::unexpected(saved.error());
  return ToFolderStandsDTO(*saved, saved->chosen);
}

// Neither this nor SetStandsChoice takes a folder or a context: the choice is asked for on its
// own, apart from the stands of one folder.
l10n::Result<std::vector<std::string>> MonitoringCatalogueService::StandsChoice() const {
  return engine_.Catalogue().StandsChoice();
}

// Returns the engine's list instead of echoing the argument, so a caller should go on with the
// answer.
l10n::Result<std::vector<std::string>> MonitoringCatalogueService::SetStandsChoice(
    const std::vector<std::string>& ids) const {
  return engine_.Catalogue().SetStandsChoice(ids);
}

// Chain and folder are both plain strings, without the typed identifier FromCollection uses, so
// only their order tells them apart.
l10n::Result<MonitorDTO> MonitoringCatalogueService::FromChain(const base::Context& ctx,
                                                               const std::string& chain,
                                                               const std::string& folder) const {
  auto saved = engine_.Catalogue().FromChain(ctx, chain, folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// Registers the methods under the service name k. The names and the order of the lambda parameters
// are what the page calls by, so changing either breaks its calls even if the code compiles. The
// lambdas hold this, so the service must outlive the last call made through methods. All use Bind
// and not BindLong, as none of them waits for the user in a dialog.
void MonitoringCatalogueService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  // The Result type is spelled out because Draft returns a bare DTO, while the other handlers
  // already return a Result.
  methods.Bind(k, "Draft", [this](Ctx) { return l10n::Result<MonitorDTO>(Draft()); });
  methods.Bind(k, "Tree", [this](Ctx ctx) { return Tree(ctx); });
  methods.Bind(k, "FromRequest", [this](Ctx ctx, RequestDTO request, S folder) {
    return FromRequest(ctx, request, folder);
  });
  methods.Bind(k, "FromCollection", [this](Ctx ctx, S request, S folder) {
    return FromCollection(ctx, request, folder);
  });
  methods.Bind(k, "FromExchange", [this](Ctx ctx, S exchange, S folder) {
    return FromExchange(ctx, exchange, folder);
  });
  methods.Bind(k, "FromCollectionFolder",
               [this](Ctx ctx, S path) { return FromCollectionFolder(ctx, path); });
  methods.Bind(k, "PlanFromTraffic",
               [this](Ctx ctx, TrafficNodeDTO node) { return PlanFromTraffic(ctx, node); });
  // Without the third argument nothing that changes data is made.
  methods.Bind(k, "FromTraffic", [this](Ctx ctx, TrafficNodeDTO node, Ids keys, bool confirm) {
    return FromTraffic(ctx, node, keys, confirm);
  });
  methods.Bind(k, "FromChain",
               [this](Ctx ctx, S chain, S folder) { return FromChain(ctx, chain, folder); });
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
  // The list is one argument, so the call carries an array within the argument array, as in
  // [["a","b"],true].
  methods.Bind(k, "SetPaused",
               [this](Ctx ctx, Ids ids, bool paused) { return SetPaused(ctx, ids, paused); });
  methods.Bind(k, "SetFolderPaused", [this](Ctx ctx, S folder, bool paused) {
    return SetFolderPaused(ctx, folder, paused);
  });
  methods.Bind(k, "FolderSettings", [this](Ctx ctx, S folder, bool nested) {
    return FolderSettings(ctx, folder, nested);
  });
  // The patch stands between the two flags, in the same order as in the method, so nested is the
  // second argument and overwrite the fourth.
  methods.Bind(k, "UpdateFolder",
               [this](Ctx ctx, S folder, bool nested, MonitorPatchDTO patch, bool overwrite) {
                 return UpdateFolder(ctx, folder, nested, patch, overwrite);
               });
  methods.Bind(k, "FolderStands", [this](Ctx ctx, S folder) { return FolderStands(ctx, folder); });
  methods.Bind(k, "SaveFolderStands",
               [this](Ctx ctx, S folder, std::vector<StandDTO> stands, S revision, bool overwrite) {
                 return SaveFolderStands(ctx, folder, stands, revision, overwrite);
               });
  // The context is left unnamed here and in the next line because the choice methods take none.
  methods.Bind(k, "StandsChoice", [this](Ctx) { return StandsChoice(); });
  methods.Bind(k, "SetStandsChoice", [this](Ctx, Ids ids) { return SetStandsChoice(ids); });
}

}  // namespace dravo::api
