#include "platform/storage/vault/monitor_catalogue.h"

#include <utility>

#include "platform/storage/vault/files.h"
#include "platform/storage/vault/name_order.h"

namespace dravo::vault {

namespace {

using uptime::Node;

struct Named {
  std::string name;
  std::string folder;                   // a folder's path
  const MonitorEntry* entry = nullptr;  // a monitor
};

struct Level {
  std::vector<Named> folders;
  std::vector<Named> monitors;
};

std::string LastPart(const std::string& folder) {
  const auto slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string ParentOf(const std::string& folder) {
  const auto slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

Node MonitorNode(const MonitorEntry& entry) {
  Node node;
  node.id = entry.id.String();
  node.kind = std::string(uptime::kNodeMonitor);
  node.name = entry.name;
  node.path = entry.folder;
  if (!entry.IsChain()) {
    node.method = entry.request.method;
    node.url = entry.request.url;
  }
  node.chain = entry.chain;
  node.paused = entry.paused;
  return node;
}

std::vector<Node> BuildLevel(const std::string& folder, std::map<std::string, Level>& levels,
                             std::vector<MonitorEntry>& entries) {
  std::vector<Node> nodes;
  auto it = levels.find(folder);
  if (it == levels.end()) return nodes;
  Level& level = it->second;
  SortByName(level.folders);
  SortByName(level.monitors);
  for (const Named& child : level.folders) {
    Node node;
    node.path = child.folder;
    node.id = "folder:" + child.folder;
    node.kind = std::string(uptime::kNodeFolder);
    node.name = child.name;
    node.children = BuildLevel(child.folder, levels, entries);
    nodes.push_back(std::move(node));
  }
  for (const Named& monitor : level.monitors) {
    nodes.push_back(MonitorNode(*monitor.entry));
    entries.push_back(*monitor.entry);
  }
  return nodes;
}

}  // namespace

std::optional<MonitorEntry> ReadMonitorFile(const fs::path& file, std::string folder) {
  MonitorEntry entry;
  auto revision = ReadRevised(file, entry);
  if (!revision || entry.id.empty()) return std::nullopt;
  entry = Normalize(std::move(entry));
  entry.revision = std::move(*revision);
  entry.folder = std::move(folder);
  return entry;
}

void KnownMonitors::AddFolder(const std::string& folder) {
  if (!folder.empty()) folders_.insert(folder);
}

void KnownMonitors::Put(const fs::path& file, MonitorEntry entry) {
  files_.insert_or_assign(file, std::move(entry));
}

void KnownMonitors::Drop(const fs::path& file) { files_.erase(file); }

void KnownMonitors::Settle(const fs::path& file, const std::string& id) {
  if (auto it = files_.find(file); it != files_.end()) it->second.id = uptime::MonitorID(id);
}

bool KnownMonitors::Move(const fs::path& from, const fs::path& to, std::string folder) {
  auto node = files_.extract(from);
  if (!node) return false;
  node.mapped().folder = std::move(folder);
  files_.insert_or_assign(to, std::move(node.mapped()));
  return true;
}

MonitorCatalogue KnownMonitors::Build() const {
  std::set<std::string> folders;
  auto add = [&folders](std::string folder) {
    while (!folder.empty() && folders.insert(folder).second) folder = ParentOf(folder);
  };
  for (const std::string& folder : folders_) add(folder);
  std::map<std::string, Level> levels;
  // The map's order is the listing's, by file name within a folder.
  for (const auto& [file, entry] : files_) {
    add(entry.folder);
    levels[entry.folder].monitors.push_back(
        Named{.name = entry.name, .folder = {}, .entry = &entry});
  }
  for (const std::string& folder : folders) {
    levels[ParentOf(folder)].folders.push_back(Named{.name = LastPart(folder), .folder = folder});
  }
  MonitorCatalogue catalogue;
  catalogue.entries.reserve(files_.size());
  catalogue.tree = BuildLevel("", levels, catalogue.entries);
  return catalogue;
}

}  // namespace dravo::vault
