#pragma once

// Listing one folder of a workspace store without following links: the folder itself must not be
// a symbolic link, and links inside it are neither folders nor files, so that no store walks out
// of the workspace.

#include <filesystem>
#include <string>
#include <vector>

#include "l10n/error.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

enum class EntryType { kFolder, kFile, kOther };

struct Entry {
  std::string name;
  EntryType type = EntryType::kOther;
};

// The entries in byte order of their names; hidden ones (and "." and "..") left out. A missing
// folder fails with the system's not-found error.
// `hidden` keeps the hidden ones.
l10n::Result<std::vector<Entry>> ListFolder(const std::filesystem::path& folder,
                                            bool hidden = false);
// Whether an entry of the folder is a symbolic link to a folder: stores don't enter it but say so.
bool IsFolderLink(const std::filesystem::path& folder, const Entry& entry);
// "folder skipped: a symbolic link instead of a folder" at the link.
Problem SkippedFolderLink(const std::filesystem::path& link);
// "a symbolic link instead of a folder".
std::string FolderLinkReason();

}  // namespace dravo::vault
