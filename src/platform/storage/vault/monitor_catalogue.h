#pragma once

// The monitors of a store as decoded from their files, kept between scans so that the catalogue
// is built from memory: a full scan fills it, the store's own writes keep it true, and a change
// from outside drops it.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/uptime/node.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::vault {

struct MonitorCatalogue {
  std::vector<uptime::Node> tree;
  std::vector<MonitorEntry> entries;  // in the tree's order
};

// The monitor file as a scan takes it: nullopt when it can't be read or holds no identifier.
// `folder` is its folder below the store's root.
std::optional<MonitorEntry> ReadMonitorFile(const std::filesystem::path& file, std::string folder);

class KnownMonitors {
 public:
  // A folder below the root ("/" separated); its ancestors are implied.
  void AddFolder(const std::string& folder);
  // The monitor's file, with the entry's identifier settled and its folder set.
  void Put(const std::filesystem::path& file, MonitorEntry entry);
  void Drop(const std::filesystem::path& file);
  // The identifier a scan settled for the file.
  void Settle(const std::filesystem::path& file, const std::string& id);
  // The file renamed into `folder` with its bytes; false when it is not known.
  bool Move(const std::filesystem::path& from, const std::filesystem::path& to, std::string folder);

  // Folders first, then monitors, each by lower-cased name; equal names by file name.
  MonitorCatalogue Build() const;

 private:
  std::set<std::string> folders_;
  std::map<std::filesystem::path, MonitorEntry> files_;
};

}  // namespace dravo::vault
