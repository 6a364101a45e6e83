#pragma once

// Workspaces towards the front end: the open one and the recent list, planning, choosing,
// opening, creating, renaming, trusting and closing a workspace, forgetting recent entries and
// showing a workspace folder; and the announcement of every file change in the open workspace.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/folder_browser.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/json.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
struct RecentWorkspace;
}  // namespace dravo::app

namespace dravo::workspace {
struct Workspace;
}

namespace dravo::api {

class Broadcaster;
class Methods;
class Shell;

// "api.workspace-service.error.unknown-directory"
extern const l10n::Error kUnknownDirectory;

struct WorkspaceDTO {
  std::string id;
  std::string name;
  std::string directory;
  std::string display_directory;
  std::string created_at;  // RFC 3339, whole seconds
  bool trusted = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &WorkspaceDTO::id),
                      Member("name", &WorkspaceDTO::name),
                      Member("directory", &WorkspaceDTO::directory),
                      Member("displayDirectory", &WorkspaceDTO::display_directory),
                      Member("createdAt", &WorkspaceDTO::created_at),
                      Member("trusted", &WorkspaceDTO::trusted)};
  }
  friend bool operator==(const WorkspaceDTO&, const WorkspaceDTO&) = default;
};

struct RecentWorkspaceDTO {
  std::string directory;
  std::string display_directory;
  std::string name;
  std::string opened_at;       // RFC 3339, whole seconds
  bool available = false;      // the folder still holds a workspace
  bool folder_exists = false;  // the folder is still there, with or without a workspace

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("directory", &RecentWorkspaceDTO::directory),
                      Member("displayDirectory", &RecentWorkspaceDTO::display_directory),
                      Member("name", &RecentWorkspaceDTO::name),
                      Member("openedAt", &RecentWorkspaceDTO::opened_at),
                      Member("available", &RecentWorkspaceDTO::available),
                      Member("folderExists", &RecentWorkspaceDTO::folder_exists)};
  }
  friend bool operator==(const RecentWorkspaceDTO&, const RecentWorkspaceDTO&) = default;
};

struct LocationDTO {
  std::string path;
  std::string display;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &LocationDTO::path), Member("display", &LocationDTO::display)};
  }
  friend bool operator==(const LocationDTO&, const LocationDTO&) = default;
};

struct WorkspacePlanDTO {
  LocationDTO directory;  // empty path when none could be planned
  LocationDTO parent;     // as given
  std::string problem;    // in the current language; empty for a good plan
  bool existing = false;  // the folder already holds a workspace

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("directory", &WorkspacePlanDTO::directory),
                      Member("parent", &WorkspacePlanDTO::parent),
                      Member("problem", &WorkspacePlanDTO::problem),
                      Member("existing", &WorkspacePlanDTO::existing)};
  }
};

struct FilesChangedDTO {
  std::string workspace_id;
  std::vector<std::string> areas;
  std::vector<std::string> paths;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("workspaceId", &FilesChangedDTO::workspace_id),
                      Member("areas", &FilesChangedDTO::areas),
                      Member("paths", &FilesChangedDTO::paths)};
  }
};

// A path as the user reads it: "~" for the home folder and "~/" before what lies inside it,
// otherwise the cleaned path. Case matters; an empty path or home gives the path unchanged.
std::string DisplayPath(std::string_view path, std::string_view home);
WorkspaceDTO ToWorkspaceDTO(const std::filesystem::path& home, const workspace::Workspace& record);
std::vector<RecentWorkspaceDTO> ToRecentWorkspaceDTOs(
    const std::vector<app::RecentWorkspace>& entries, const std::filesystem::path& home);

class WorkspaceService {
 public:
  // Registers the announcement of file changes, which stays for the life of the runtime: the
  // broadcaster must live as long. `changed` runs after the open workspace or the recent list
  // changed (the desktop program refreshes its menu); may be empty.
  WorkspaceService(app::Runtime& runtime, Broadcaster& broadcast, Shell& shell,
                   std::function<void()> changed = {});

  static constexpr const char* kName = "WorkspaceService";

  std::optional<WorkspaceDTO> Current() const;
  std::vector<RecentWorkspaceDTO> Recent() const;
  LocationDTO DefaultLocation() const;
  WorkspacePlanDTO Plan(std::string_view parent, std::string_view name) const;
  // `purpose` "location" chooses where to create a workspace; anything else opens one. Empty
  // when the user cancels.
  l10n::Result<std::string> ChooseDirectory(std::string_view purpose, std::string_view start);
  // The page's own folder dialog, without a window: the folder at `path` (ListFolders), or for
  // an empty path where ChooseDirectory would start.
  l10n::Result<FolderListingDTO> BrowseFolders(std::string_view path, bool nearest) const;
  l10n::Result<WorkspaceDTO> Open(const base::Context& ctx, std::string_view folder);
  l10n::Result<WorkspaceDTO> Create(const base::Context& ctx, std::string_view parent,
                                    std::string_view name);
  l10n::Result<WorkspaceDTO> Rename(std::string_view name);
  l10n::Result<WorkspaceDTO> Trust(const base::Context& ctx);
  l10n::Result<void> Close(const base::Context& ctx);
  l10n::Result<std::vector<RecentWorkspaceDTO>> Forget(std::string_view folder);
  // Only the folder of the open or of a recent workspace is shown.
  l10n::Result<void> Reveal(std::string_view folder);

  void Bind(Methods& methods);

 private:
  WorkspaceDTO Opened(WorkspaceDTO dto);
  bool KnownDirectory(std::string_view folder) const;
  void Changed() const;
  void EmitProxyState();
  void EmitMockServerStates();
  WorkspaceDTO Convert(const workspace::Workspace& record) const;

  app::Runtime& runtime_;
  Broadcaster& broadcast_;
  // Ended with the service, so that no event reaches it once it is gone.
  std::vector<base::Subscription> subscriptions_;
  Shell& shell_;
  std::function<void()> changed_;
};

// The folder itself when it exists, else its nearest existing parent; empty when none exists.
std::string ExistingAncestor(std::string_view folder);

}  // namespace dravo::api
