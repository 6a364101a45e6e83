#pragma once

// Nested item folders of a store: real folders below the store's root, addressed by paths
// relative to it ("/" separators, the empty path for the root). Nothing outside the root or
// behind a symbolic link is touched, and the root itself is never renamed, moved or deleted.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::vault {

struct FolderTree {
  std::filesystem::path root;
  // The store's rule for a folder's display name.
  std::function<l10n::Result<void>(std::string_view)> validate;
  // Display name to folder name; empty means Slugify.
  std::function<std::string(std::string_view)> slug;
  // The store's own errors, returned as they are.
  l10n::Error exists;
  l10n::Error missing;
  l10n::Error outside;              // also for the root where a real sub-folder is needed
  std::optional<l10n::Error> into;  // moving a folder into itself; needed where Move is used

  std::string Slug(std::string_view name) const;
  // The absolute path of a folder; anything outside the root becomes the outside error.
  l10n::Result<std::filesystem::path> Within(std::string_view folder) const;
  // An existing sub-folder (not the root).
  l10n::Result<std::filesystem::path> Existing(std::string_view folder) const;

  // A new folder for the name; one that exists already is refused.
  l10n::Result<std::string> Create(std::string_view parent, std::string_view name) const;
  // The folder for the name, made when missing.
  l10n::Result<std::string> Ensure(std::string_view parent, std::string_view name) const;
  // The nested folders for the names below the parent; `created` lists those made, shallowest
  // first (also when a later one failed), so that RemoveEmpty can undo them.
  l10n::Result<std::string> EnsureChain(std::string_view parent,
                                        const std::vector<std::string>& names,
                                        std::vector<std::string>& created) const;
  void RemoveEmpty(const std::vector<std::string>& created) const;
  l10n::Result<std::string> Rename(std::string_view folder, std::string_view name) const;
  l10n::Result<std::string> Move(std::string_view folder, std::string_view parent) const;
  l10n::Result<void> Remove(std::string_view folder) const;
};

}  // namespace dravo::vault
