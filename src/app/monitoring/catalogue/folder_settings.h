#pragma once

// The folder editor's view of the check settings of a folder's monitors, and the result of
// changing them all at once.

#include <string>
#include <vector>

#include "domain/uptime/settings.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

struct FolderSettings {
  std::string folder{};
  bool nested = false;
  int monitors = 0;  // in scope
  int requests = 0;
  int chains = 0;
  int inner = 0;  // monitors in subfolders, in scope or not
  uptime::SettingsSpread spread{};
  std::string revision{};  // of the monitors in scope
};

struct FieldUpdate {
  uptime::Field field{};
  int applied = 0;
  int skipped = 0;  // chain monitors, for the fields that judge single responses
  friend bool operator==(const FieldUpdate&, const FieldUpdate&) = default;
};

struct FolderUpdate {
  int monitors = 0;
  int changed = 0;  // monitors saved
  std::vector<FieldUpdate> fields{};
};

// Changes with any monitor added, removed or edited; not with the listing order: the first 16
// bytes of the SHA-256 of the sorted "id revision" lines, in lower-case hexadecimal.
std::string FolderRevision(const std::vector<vault::MonitorEntry>& monitors);

}  // namespace dravo::app
