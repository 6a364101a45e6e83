#pragma once

// Where the program keeps its per-user files, and the move of data out of the earlier
// arrangement in which everything lay directly in the maker's folder.
//
// Linux stands in for the Windows folders: the roaming root (APPDATA) is $XDG_DATA_HOME
// (~/.local/share); the local root (LOCALAPPDATA) is $XDG_CACHE_HOME (~/.cache) for the cache and
// $XDG_STATE_HOME (~/.local/state) for the logs. Only absolute values of the variables count.

#include <filesystem>
#include <optional>
#include <string_view>

#include "l10n/error.h"

namespace dravo::paths {

namespace fs = std::filesystem;

inline constexpr std::string_view kMaker = "Varnholt";

struct Layout {
  fs::path home;
  fs::path data;    // certificates, machine-local workspace states, the updater's record
  fs::path config;  // settings and the recent-workspaces list; the same folder as data
  fs::path cache;
  fs::path logs;

  fs::path ConfigFile() const;
  fs::path RecentWorkspacesFile() const;
  fs::path WorkspaceStates() const;
  fs::path DefaultWorkspacesLocation() const;
};

// The layout of the current user for the application name; its folders are created (0700).
l10n::Result<Layout> Resolve(std::string_view app_name);
// The same for a given home folder, without creating anything.
Layout LayoutFor(const fs::path& home, std::string_view app_name);

struct Migration {
  bool moved = false;
  std::optional<l10n::Error> error;  // one failure per entry, joined
};

// Moves what the earlier arrangement kept into the current folders. Where the current folder
// already holds an entry of the same name (other than two folders, which are combined entry by
// entry), the current entry stays and the earlier one is set aside in a folder named
// "set-aside-" and the Unix time inside the earlier folder.
Migration MigrateLegacy(const Layout& current);

}  // namespace dravo::paths
