/*
 * Turns named calls into runtime operations and their results into DTOs with readable paths and
 * times. The runtime owns the workspace state, and each query reads it afresh. An operation that
 * changes something returns at once on failure; only after success does it run the changed_
 * callback or broadcast events, as the case needs. Opening and creating share one announcement
 * path, Opened, so both send the same sequence.
 */
#include "api/workspace_service.h"

#include "api/methods.h"
#include "api/settings_service.h"
#include "api/shell.h"
#include "app/mockservers/mock_servers.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/strings.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::api {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this file only.
const l10n::Error kUnknownDirectory =
    l10n::Error::Sentinel("api.workspace-service.error.unknown-directory");

namespace {

// Base time is always UTC, so the zone is written as "Z".
std::string WholeSeconds(base::Time t) {
  // The fraction is cut off, not rounded: 10:15:30.9 becomes 10:15:30. floor also goes to the
  // earlier second for times before 1970, where a plain duration_cast would go to the later one.
  return base::FormatTime(std::chrono::floor<std::chrono::seconds>(t));
}

}  // namespace

std::string DisplayPath(std::string_view path, std::string_view home) {
  // Tested before cleaning, so an empty path stays empty. Plan relies on this when no folder could
  // be planned.
  if (home.empty() || path.empty()) return std::string(path);
  const std::string clean = base::CleanPath(path);
  const std::string clean_home = base::CleanPath(home);
  if (clean == clean_home) return "~";
  // The slash keeps siblings apart: with home "/home/me", the path "/home/me2/x" must not count as
  // lying inside it.
  const std::string prefix = clean_home + "/";
  // Cutting at the length of the home path leaves the slash in place: "/home/me/work" loses its
  // first 8 characters and becomes "~/work".
  if (clean.starts_with(prefix)) return "~" + clean.substr(clean_home.size());
  return clean;
}

// The directory field keeps the full path for later calls such as Reveal, while display_directory
// is for reading only: nothing here turns "~" back into the home folder.
WorkspaceDTO ToWorkspaceDTO(const std::filesystem::path& home, const workspace::Workspace& record) {
  return WorkspaceDTO{.id = record.id,
                      .name = record.name,
                      .directory = record.directory,
                      .display_directory = DisplayPath(record.directory, home.string()),
                      .created_at = WholeSeconds(record.created_at),
                      .trusted = record.trusted};
}

std::vector<RecentWorkspaceDTO> ToRecentWorkspaceDTOs(
    const std::vector<app::RecentWorkspace>& entries, const std::filesystem::path& home) {
  std::vector<RecentWorkspaceDTO> list;
  list.reserve(entries.size());
  for (const auto& entry : entries) {
    list.push_back({.directory = entry.directory,
                    .display_directory = DisplayPath(entry.directory, home.string()),
                    .name = entry.name,
                    .opened_at = WholeSeconds(entry.opened_at),
                    .available = entry.available,
                    .folder_exists = entry.folder_exists});
  }
  return list;
}

// Walks upwards one parent at a time. If only "/srv" exists, "/srv/data/new" is tried first, then
// "/srv/data", and "/srv" is returned.
std::string ExistingAncestor(std::string_view folder) {
  std::filesystem::path path = base::CleanPath(folder);
  while (true) {
    // A failed Stat, whatever its cause, and a path that is not a folder both move the search one
    // level up.
    if (auto info = safefs::Stat(path); info && info->IsDir()) return path.string();
    std::filesystem::path parent = path.parent_path();
    // Ends the loop: the root is its own parent, and a relative path of one name has an empty
    // parent. Without both tests the search could run forever.
    if (parent.empty() || parent == path) return {};
    path = std::move(parent);
  }
}

WorkspaceService::WorkspaceService(app::Runtime& runtime, Broadcaster& broadcast, Shell& shell,
                                   std::function<void()> changed)
    : runtime_(runtime), broadcast_(broadcast), shell_(shell), changed_(std::move(changed)) {
  // Points at the broadcaster itself, so the handler captures neither this nor a member of the
  // service.
  Broadcaster* to = &broadcast_;
  subscriptions_.push_back(runtime_.Events().Subscribe<app::WorkspaceFilesChanged>(
      [to](const app::WorkspaceFilesChanged& event) {
        EmitValue(*to, "workspace:files-changed",
                  FilesChangedDTO{.workspace_id = event.workspace,
                                  .areas = event.change.areas,
                                  .paths = event.change.paths});
      }));
}

WorkspaceDTO WorkspaceService::Convert(const workspace::Workspace& record) const {
  return ToWorkspaceDTO(runtime_.Paths().home, record);
}

std::optional<WorkspaceDTO> WorkspaceService::Current() const {
  auto current = runtime_.Current();
  // Having no open workspace is a normal answer, not an error.
  if (!current) return std::nullopt;
  return Convert(*current);
}

std::vector<RecentWorkspaceDTO> WorkspaceService::Recent() const {
  return ToRecentWorkspaceDTOs(runtime_.RecentWorkspaces(), runtime_.Paths().home);
}

LocationDTO WorkspaceService::DefaultLocation() const {
  std::string path = runtime_.DefaultWorkspacesLocation();
  // The display form has to be made before path is moved from on the next line.
  std::string display = DisplayPath(path, runtime_.Paths().home.string());
  return LocationDTO{.path = std::move(path), .display = std::move(display)};
}

// A plan that can't be carried out is still a successful result: the reason travels in the problem
// field, so the caller can show it beside the planned folder.
WorkspacePlanDTO WorkspaceService::Plan(std::string_view parent, std::string_view name) const {
  const std::string home = runtime_.Paths().home.string();
  const app::PlannedWorkspace planned = runtime_.PlanWorkspace(parent, name);
  WorkspacePlanDTO plan{
      .directory = {.path = planned.folder, .display = DisplayPath(planned.folder, home)},
      .parent = {.path = std::string(parent), .display = DisplayPath(parent, home)},
      .problem = {},
      .existing = false};
  if (planned.error) {
    // The message is turned into text here, so a later change of language needs a new plan. For a
    // folder that already holds a workspace, problem is filled and existing is true; any other
    // error leaves existing false.
    plan.problem = planned.error->Message();
    plan.existing = planned.error->Is(app::kWorkspaceExists);
  }
  return plan;
}

l10n::Result<std::string> WorkspaceService::ChooseDirectory(std::string_view purpose,
                                                            std::string_view start) {
  DirectoryRequest request;
  if (purpose == "location") {
    request.title = l10n::T("api.workspace-service.location-title");
    request.button = l10n::T("api.shell.choose-button");
  } else {
    request.title = l10n::T("api.workspace-service.open-title");
    request.button = l10n::T("api.workspace-service.open-button");
  }
  // The default location may not exist yet, so its nearest existing folder is used, which can
  // still be empty if none is found. A start given by the caller is passed on unchecked.
  request.start =
      start.empty() ? ExistingAncestor(runtime_.DefaultWorkspacesLocation()) : std::string(start);
  return shell_.ChooseDirectory(request);
}

l10n::Result<FolderListingDTO> WorkspaceService::BrowseFolders(std::string_view path,
                                                               bool nearest) const {
  const std::filesystem::path& home = runtime_.Paths().home;
  // A path of blanks counts as empty, but any other path goes on untrimmed.
  if (!base::TrimSpace(path).empty()) return ListFolders(path, home, nearest);
  std::string start = ExistingAncestor(runtime_.DefaultWorkspacesLocation());
  // The caller's nearest applies only to a path it gave; here it is always true. The home folder
  // stands in when no ancestor exists, whereas ChooseDirectory then passes an empty start.
  return ListFolders(start.empty() ? home.string() : start, home, true);
}

l10n::Result<WorkspaceDTO> WorkspaceService::Open(const base::Context& ctx,
                                                  std::string_view folder) {
  auto opened = runtime_.OpenWorkspace(ctx, folder);
  if (!opened) return std::unexpected(opened.error());
  return Opened(Convert(*opened));
}

l10n::Result<WorkspaceDTO> WorkspaceService::Create(const base::Context& ctx,
                                                    std::string_view parent,
                                                    std::string_view name) {
  auto created = runtime_.CreateWorkspace(ctx, parent, name);
  if (!created) return std::unexpected(created.error());
  // Creating remembers the parent as the workspace location.
  AnnounceSettings(broadcast_, runtime_.Config().Current());
  // The settings have already been announced at this point, so they arrive ahead of
  // "workspace:opened".
  return Opened(Convert(*created));
}

// Must run after the runtime has switched workspace, because the proxy and mock server states are
// read from it at this moment. The callback runs first, then "workspace:opened" goes out, then the
// two states.
WorkspaceDTO WorkspaceService::Opened(WorkspaceDTO dto) {
  Changed();
  EmitValue(broadcast_, "workspace:opened", dto);
  EmitProxyState();
  EmitMockServerStates();
  return dto;
}

l10n::Result<WorkspaceDTO> WorkspaceService::Rename(std::string_view name) {
  auto renamed = runtime_.RenameWorkspace(name);
  if (!renamed) return std::unexpected(renamed.error());
  WorkspaceDTO dto = Convert(*renamed);
  // The callback runs before the event, in the same order as in Opened.
  Changed();
  EmitValue(broadcast_, "workspace:changed", dto);
  return dto;
}

l10n::Result<WorkspaceDTO> WorkspaceService::Trust(const base::Context& ctx) {
  auto trusted = runtime_.TrustWorkspace(ctx);
  if (!trusted) return std::unexpected(trusted.error());
  WorkspaceDTO dto = Convert(*trusted);
  // Shares its event with Rename, so a listener should take the whole DTO rather than assume which
  // field changed.
  EmitValue(broadcast_, "workspace:changed", dto);
  // Trusting may have started mock servers.
  EmitMockServerStates();
  return dto;
}

l10n::Result<void> WorkspaceService::Close(const base::Context& ctx) {
  // The failed result can be returned as it is, since both types are Result<void>; methods with
  // another value type have to rewrap the error.
  if (auto closed = runtime_.CloseWorkspace(ctx); !closed) return closed;
  Changed();
  broadcast_.Emit("workspace:closed");
  // Read after closing, so both messages describe the state without the workspace.
  EmitProxyState();
  EmitMockServerStates();
  return {};
}

l10n::Result<std::vector<RecentWorkspaceDTO>> WorkspaceService::Forget(std::string_view folder) {
  if (auto forgotten = runtime_.ForgetWorkspace(folder); !forgotten)
    return std::unexpected(forgotten.error());
  Changed();
  // The caller gets the shortened list directly; no event is broadcast for it.
  return Recent();
}

// Compares cleaned paths as text and doesn't look at the disk, so a workspace whose folder was
// deleted is still known. The open workspace is tested on its own, so the answer for it doesn't
// depend on the recent list.
bool WorkspaceService::KnownDirectory(std::string_view folder) const {
  const std::string clean = base::CleanPath(folder);
  if (auto current = runtime_.Current(); current && base::CleanPath(current->directory) == clean)
    return true;
  for (const auto& entry : runtime_.RecentWorkspaces()) {
    if (base::CleanPath(entry.directory) == clean) return true;
  }
  return false;
}

l10n::Result<void> WorkspaceService::Reveal(std::string_view folder) {
  // Comes before Stat, so an unknown path gives the same error whether or not it exists.
  if (!KnownDirectory(folder)) return std::unexpected(kUnknownDirectory);
  auto info = safefs::Stat(std::string(folder));
  if (!info) {
    // A missing folder gets its own message; other failures, such as denied access, keep the error
    // from Stat.
    if (l10n::IsNotExist(info.error())) return std::unexpected(app::kFolderMissing);
    return std::unexpected(info.error());
  }
  // A file may have taken the folder's place since the workspace was recorded.
  if (!info->IsDir()) return std::unexpected(app::kNotFolder);
  return shell_.Reveal(folder);
}

void WorkspaceService::Changed() const {
  // Calling an empty std::function throws, and the constructor allows an empty callback.
  if (changed_) changed_();
}

void WorkspaceService::EmitProxyState() {
  // Sends the complete current state, not a difference, so an extra announcement does no harm to a
  // listener that just replaces its copy.
  EmitValue(broadcast_, "proxy:state-changed", runtime_.Proxy().State());
}

void WorkspaceService::EmitMockServerStates() {
  // Opening or trusting may have started servers; closing leaves none.
  EmitValue(broadcast_, "mock-server:state-changed", runtime_.MockServers().States());
}

// Arguments arrive as owned strings and are passed on as views, which stay valid until the method
// returns; a method that keeps one for longer must copy it. The lambdas hold this, so the service
// must outlive their use.
void WorkspaceService::Bind(Methods& methods) {
  // The explicit return type wraps the plain value in a successful Result, since Current itself
  // can't fail. Recent, DefaultLocation and Plan are bound the same way.
  methods.Bind(kName, "Current",
               [this](const base::Context&) -> l10n::Result<std::optional<WorkspaceDTO>> {
                 return Current();
               });
  methods.Bind(kName, "Recent",
               [this](const base::Context&) -> l10n::Result<std::vector<RecentWorkspaceDTO>> {
                 return Recent();
               });
  methods.Bind(kName, "DefaultLocation", [this](const base::Context&) -> l10n::Result<LocationDTO> {
    return DefaultLocation();
  });
  methods.Bind(
      kName, "Plan",
      [this](const base::Context&, std::string parent,
             std::string name) -> l10n::Result<WorkspacePlanDTO> { return Plan(parent, name); });
  // The call waits for the user in the folder dialog.
  methods.BindLong(kName, "ChooseDirectory",
                   [this](const base::Context&, std::string purpose, std::string start) {
                     return ChooseDirectory(purpose, start);
                   });
  methods.Bind(kName, "BrowseFolders",
               [this](const base::Context&, std::string path, bool nearest) {
                 return BrowseFolders(path, nearest);
               });
  methods.Bind(kName, "Open",
               [this](const base::Context& ctx, std::string folder) { return Open(ctx, folder); });
  methods.Bind(kName, "Create",
               [this](const base::Context& ctx, std::string parent, std::string name) {
                 return Create(ctx, parent, name);
               });
  methods.Bind(kName, "Rename",
               [this](const base::Context&, std::string name) { return Rename(name); });
  // Only Open, Create, Trust and Close pass the call's context on to the runtime; the other
  // lambdas ignore it.
  methods.Bind(kName, "Trust", [this](const base::Context& ctx) { return Trust(ctx); });
  methods.Bind(kName, "Close", [this](const base::Context& ctx) { return Close(ctx); });
  methods.Bind(kName, "Forget",
               [this](const base::Context&, std::string folder) { return Forget(folder); });
  methods.Bind(kName, "Reveal",
               [this](const base::Context&, std::string folder) { return Reveal(folder); });
}

}  // namespace dravo::api
