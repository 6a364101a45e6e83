#pragma once

// The list of recently opened workspaces, kept in recent-workspaces.json.

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "domain/workspace/recent.h"

namespace dravo::config {

class RecentStore {
 public:
  // A missing file gives an empty list; a damaged one an empty list and a RecoveredError.
  static Loaded<RecentStore> LoadRecent(const std::filesystem::path& path);

  // Newest first.
  std::vector<workspace::Recent> List() const;
  std::optional<workspace::Recent> Last() const;

  // Each edit saves the file first and adopts the new list only when that succeeded.
  Result<void> Remember(const workspace::Recent& entry);
  Result<void> Forget(std::string_view directory);
  Result<void> Rename(std::string_view directory, std::string_view name);

 private:
  explicit RecentStore(std::filesystem::path path) : path_(std::move(path)) {}
  Result<void> Adopt(std::vector<workspace::Recent> next);

  mutable std::shared_mutex mutex_;
  std::filesystem::path path_;
  std::vector<workspace::Recent> list_;
};

}  // namespace dravo::config
