#include "app/shared/monitor_changes.h"

#include <string>
#include <string_view>

namespace dravo::app {
namespace {

constexpr std::string_view kMonitorsRoot = "monitors/uptime";

}  // namespace

bool OnlyWritten(const watch::Change& change, vault::Monitors& store) {
  const std::string below = std::string(kMonitorsRoot) + "/";
  for (const std::string& path : change.paths) {
    if (!TouchesMonitors(watch::Change{.areas = {}, .paths = {path}})) continue;
    if (!path.starts_with(below) || !store.AsWritten(store.Root() / path.substr(below.size()))) {
      return false;
    }
  }
  return true;
}

bool TouchesMonitors(const watch::Change& change) {
  for (const std::string& path : change.paths) {
    if (path.empty()) continue;
    if (path == kMonitorsRoot || path.starts_with(std::string(kMonitorsRoot) + "/") ||
        std::string_view(kMonitorsRoot).starts_with(path + "/")) {
      return true;
    }
  }
  return false;
}

}  // namespace dravo::app
