#pragma once

// The monitor tree as the catalogue shows it: folders of the monitors root and the monitors in
// them. It has no file of its own.

#include <string>
#include <string_view>
#include <vector>

namespace dravo::uptime {

using NodeKind = std::string;
inline constexpr std::string_view kNodeFolder = "folder";
inline constexpr std::string_view kNodeMonitor = "monitor";

struct Node {
  std::string id;  // "folder:" and the folder's path, or the monitor's identifier
  NodeKind kind;
  std::string name;
  std::string path;    // the folder itself, or the folder holding the monitor
  std::string method;  // request monitors only
  std::string url;     // request monitors only
  std::string chain;   // chain monitors only
  bool paused = false;
  // Environment identifiers: a folder's own stands, a monitor's stand targets.
  std::vector<std::string> stands;
  std::vector<Node> children;  // folders only

  friend bool operator==(const Node&, const Node&) = default;
};

// Whether a folder node has exactly that path, at any depth.
inline bool HasFolder(const std::vector<Node>& nodes, std::string_view folder) {
  for (const Node& node : nodes) {
    if (node.kind != kNodeFolder) continue;
    if (node.path == folder || HasFolder(node.children, folder)) return true;
  }
  return false;
}

// Whether a monitor in `entry_folder` lies in `folder` or below it; everything is in the root.
inline bool InFolder(std::string_view entry_folder, std::string_view folder) {
  if (folder.empty() || entry_folder == folder) return true;
  return entry_folder.size() > folder.size() && entry_folder.starts_with(folder) &&
         entry_folder[folder.size()] == '/';
}

}  // namespace dravo::uptime
