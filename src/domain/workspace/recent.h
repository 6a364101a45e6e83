#pragma once

// The recently opened workspaces, most recent first. Folders are compared after lexical
// cleaning, with letter case significant.

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace dravo::workspace {

inline constexpr std::size_t kMaxRecent = 20;

struct Recent {
  std::string directory;
  std::string name;
  base::Time opened_at{};

  friend bool operator==(const Recent&, const Recent&) = default;
};

// The folder goes first with the name and time; an older entry of the same folder is dropped and
// the list is cut to kMaxRecent entries.
std::vector<Recent> Remember(const std::vector<Recent>& list, std::string_view directory,
                             std::string_view name, base::Time opened_at);
std::vector<Recent> Forget(const std::vector<Recent>& list, std::string_view directory);
std::vector<Recent> Rename(const std::vector<Recent>& list, std::string_view directory,
                           std::string_view name);

}  // namespace dravo::workspace
