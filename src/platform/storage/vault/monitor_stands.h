#pragma once

// The stands of one monitor folder as its editor sees them: what the folder's own "folder.json"
// lists and what it would inherit from the nearest folder above it that has one.

#include <string>
#include <string_view>
#include <vector>

#include "domain/uptime/target.h"

namespace dravo::vault {

inline constexpr std::string_view kFolderStandsFile = "folder.json";

struct MonitorFolderStands {
  std::string folder;
  std::vector<uptime::Stand> own;        // empty without an own file
  std::vector<uptime::Stand> inherited;  // from the nearest folder above with a file
  std::string from;                      // that folder; empty when nothing is inherited
  std::string revision;                  // of the own file; empty without one
  bool own_file = false;

  // The stands that apply: the own ones when the folder has a file, else the inherited ones.
  const std::vector<uptime::Stand>& Effective() const { return own_file ? own : inherited; }
  friend bool operator==(const MonitorFolderStands&, const MonitorFolderStands&) = default;
};

}  // namespace dravo::vault
