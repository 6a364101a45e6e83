/*
 * Drops from a change the monitor files the store wrote or removed itself, and tells whether a
 * change concerns monitors; OnlyWritten is these two steps in a row.
 */
#include "app/shared/monitor_changes.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/watch/areas.h"

namespace dravo::app {
namespace {

constexpr std::string_view kMonitorsRoot = "monitors/uptime";

}  // namespace

bool OnlyWritten(const watch::Change& change, vault::Monitors& store) {
  return !TouchesMonitors(WithoutWritten(change, store));
}

watch::Change WithoutWritten(const watch::Change& change, vault::Monitors& store) {
  const std::string below = std::string(kMonitorsRoot) + "/";
  watch::Change rest;
  for (const std::string& path : change.paths) {
    // The prefix test comes first because substr needs a path at least that long:
    // "monitors/uptime/api/a.monitor.json" is looked up as "api/a.monitor.json" below the store's
    // root.
    const bool written = path.starts_with(below) &&
                         TouchesMonitors(watch::Change{.areas = {}, .paths = {path}}) &&
                         store.AsWritten(store.Root() / path.substr(below.size()));
    if (written) continue;
    rest.paths.push_back(path);
  }
  // An area stays while one remaining path belongs to it.
  for (const std::string& area : change.areas) {
    if (std::any_of(rest.paths.begin(), rest.paths.end(),
                    [&](const std::string& path) { return watch::AreaOf(path) == area; })) {
      rest.areas.push_back(area);
    }
  }
  return rest;
}

bool TouchesMonitors(const watch::Change& change) {
  for (const std::string& path : change.paths) {
    if (path.empty()) continue;
    // A parent counts too, since "monitors/" begins the root; the added slash keeps out
    // "monitors/uptime-old".
    if (path == kMonitorsRoot || path.starts_with(std::string(kMonitorsRoot) + "/") ||
        std::string_view(kMonitorsRoot).starts_with(path + "/")) {
      return true;
    }
  }
  return false;
}

}  // namespace dravo::app
