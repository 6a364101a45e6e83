#pragma once

// Listing one folder of a workspace store without following links: the folder itself must not be
// a symbolic link, and links inside it are neither folders nor files, so that no store walks out
// of the workspace.

#include <filesystem>
#include <string>
#include <vector>

#include "l10n/error.h"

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

}  // namespace dravo::vault
