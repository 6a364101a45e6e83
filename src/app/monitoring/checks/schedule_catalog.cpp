/*
 * Builds one catalogue row for each monitor that has an entry and folds the statuses of its
 * targets into one. Catalog copies entries and statuses under mu_ and sorts the rows by id after
 * releasing it.
 */
#include <algorithm>

#include "app/monitoring/checks/schedule.h"

namespace dravo::app {
namespace {

// A status not named here ranks 0, so it can never replace another.
int Rank(std::string_view status) {
  if (status == uptime::kStatusDown) return 5;
  if (status == uptime::kStatusPending) return 4;
  if (status == uptime::kStatusUnstable) return 3;
  if (status == uptime::kStatusDegraded) return 2;
  if (status == uptime::kStatusUp) return 1;
  return 0;
}

}  // namespace

MonitorSchedule::Catalogue MonitorSchedule::Catalog() {
  const base::Time now = deps_.now();
  Catalogue out;
  {
    std::lock_guard lock(mu_);
    // Target ids sort a monitor's own target before its stands.
    for (const auto& [id, entry] : entries_) {
      if (!entry.entry || entry.entry->id.String().empty()) continue;
      const std::string monitor = entry.entry->id.String();
      const uptime::Status status = StateOf(entry, now).status;
      auto [known, fresh] = out.status.emplace(monitor, status);
      if (fresh) {
        out.entries.push_back(*entry.entry);
      } else if (entry.planned && Rank(status) > Rank(known->second)) {
        // A first target that is up followed by planned stands that are degraded and down ends as
        // down: 1, then 2, then 5.
        known->second = status;
      }
    }
  }
  std::ranges::sort(out.entries, [](const vault::MonitorEntry& a, const vault::MonitorEntry& b) {
    return a.id.String() < b.id.String();
  });
  return out;
}

}  // namespace dravo::app
