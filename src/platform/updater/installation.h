#pragma once

// The running program as something an update can replace: staging the new build beside it,
// swapping it in with a backup, putting the backup back, and starting the installed program.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::updater {

enum class InstallationKind { kFile, kAppFolder };

struct Installation {
  std::filesystem::path path;
  InstallationKind kind = InstallationKind::kFile;

  // ".<program name>.<suffix>" in the program's folder: "update", "previous" or "failed".
  std::filesystem::path Sibling(std::string_view suffix) const;

  l10n::Result<void> Writable() const;
  // Unpacks the archive into the staging sibling; the staged program's path.
  l10n::Result<std::filesystem::path> Stage(const std::filesystem::path& archive) const;
  // Puts the staged program in place; the backup's path.
  l10n::Result<std::filesystem::path> Swap(const std::filesystem::path& staged) const;
  // Sets the installed program aside and puts the backup back.
  l10n::Result<void> Restore(const std::filesystem::path& backup) const;
  // Starts the installed program in a session of its own, not waiting for it.
  l10n::Result<pid_t> Launch(const std::vector<std::string>& args) const;
};

// The folder kind for an existing folder, else the file kind.
InstallationKind KindFor(const std::filesystem::path& path);

// The running program (/proc/self/exe, links resolved).
l10n::Result<Installation> LocateInstallation();

}  // namespace dravo::updater
