// The monitors and folders of the open workspace: the tree with each monitor's address, and the
// history forgotten with deleted monitors.

#include "app/monitoring/catalogue/monitor_tree.h"

#include <algorithm>
#include <set>
#include <utility>

#include "domain/uptime/repository.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

// Monitors and folders are changed in the workspace's store first, and the schedule is told
// afterwards: one monitor is updated or removed, while renaming, moving or deleting a folder
// reloads everything. Deletions depend on their order: the target keys are read from the schedule
// while it still knows the monitors, then the store deletes, the schedule follows, and
// ForgetHistory clears the stored checks last. A failed store change returns before the schedule
// or the history is touched.
std::vector<std::string> Texts(const std::vector<uptime::MonitorID>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const uptime::MonitorID& id : ids) out.push_back(id.String());
  return out;
}

// The store's answer, or the workspace's absence.
template <class Change>
auto InMonitors(const l10n::Result<std::shared_ptr<MonitoringWorkspace>>& open, Change&& change)
    -> decltype(change(std::declval<vault::Monitors&>())) {
  // The declared return type lets this error and the callback's result share one type, which plain
  // `auto` could not deduce. The callback does not run without a workspace.
  if (!open) return std::unexpected(open.error());
  return change((*open)->Monitors());
}

}  // namespace

l10n::Result<AddressedTree> MonitorTree::Addressed(const base::Context& ctx) {
  return core_.OnSchedule(
      [&](MonitorSchedule& schedule) { return BuildAddressedTree(ctx, *schedule.Session()); });
}

l10n::Result<vault::MonitorEntry> MonitorTree::Get(const base::Context& ctx,
                                                   const uptime::MonitorID& id) {
  return InMonitors(core_.OpenWorkspace(),
                    [&](vault::Monitors& store) { return store.Get(ctx, id); });
}

l10n::Result<vault::MonitorEntry> MonitorTree::Save(const base::Context& ctx,
                                                    std::string_view folder,
                                                    vault::MonitorEntry entry) {
  // The last flag is the sole difference from Overwrite, which passes true; false keeps the
  // refusal of a file that has changed.
  return core_.SaveEntry(ctx, folder, std::move(entry), false);
}

l10n::Result<vault::MonitorEntry> MonitorTree::Overwrite(const base::Context& ctx,
                                                         std::string_view folder,
                                                         vault::MonitorEntry entry) {
  return core_.SaveEntry(ctx, folder, std::move(entry), true);
}

std::vector<uptime::TargetID> MonitorTree::TargetKeys(
    const std::vector<uptime::MonitorID>& ids) const {
  // Has to be called before the monitors leave the schedule. An empty answer is no failure:
  // ForgetHistory also works from the ids and the stored keys.
  if (auto schedule = core_.Current()) return schedule->TargetsOf(Texts(ids));
  return {};
}

l10n::Result<void> MonitorTree::ForgetHistory(const base::Context& ctx,
                                              MonitoringWorkspace& workspace,
                                              const std::vector<uptime::MonitorID>& removed,
                                              const std::vector<uptime::TargetID>& keys) {
  // A workspace may have no check history, and then there is nothing to forget.
  uptime::Repository* checks = workspace.Checks();
  if (!checks || removed.empty()) return {};
  auto stored = checks->Keys(ctx);
  if (!stored) return std::unexpected(stored.error());
  // Read after the deletion, so it lists the survivors. Both reads come before the first Forget,
  // so if either fails the history stays whole.
  auto listed = workspace.Monitors().List(ctx);
  if (!listed) return std::unexpected(listed.error());
  std::set<std::string> existing;
  for (const vault::MonitorEntry& entry : *listed) existing.insert(entry.id.String());
  const std::vector<std::string> gone = Texts(removed);
  std::set<uptime::TargetID> forgotten(keys.begin(), keys.end());
  // A monitor's bare id is a target key as well, so it is included even when the schedule supplied
  // no keys.
  for (const std::string& id : gone) forgotten.insert(uptime::TargetID(id));
  // Stands removed earlier are no longer in the schedule, but their history is.
  for (const uptime::TargetID& key : *stored) {
    // A stored key that equals a surviving monitor's whole id belongs to that monitor, even if it
    // could be parsed as a removed monitor with an environment.
    if (existing.contains(key.String())) continue;
    auto [monitor, environment] = uptime::ParseTargetID(key.String());
    // Bare ids were added above, so just keys with an environment matter here. If m1 is removed
    // and the store holds m1 on A, m1 on B and m2 on A, both m1 keys are added and m2 stays; the
    // set absorbs those the schedule already gave.
    if (!environment.empty() &&
        std::find(gone.begin(), gone.end(), monitor.String()) != gone.end()) {
      forgotten.insert(key);
    }
  }
  std::vector<l10n::Error> failures;
  for (const uptime::TargetID& key : forgotten) {
    if (auto done = checks->Forget(ctx, key); !done) failures.push_back(done.error());
  }
  // The monitors are already deleted by now, so an error here means leftover history, not a failed
  // deletion.
  if (auto joined = l10n::JoinAll(std::move(failures))) return std::unexpected(*joined);
  return {};
}

l10n::Result<void> MonitorTree::Delete(const base::Context& ctx, const uptime::MonitorID& id) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  const std::vector<uptime::TargetID> keys = TargetKeys({id});
  if (auto deleted = (*open)->Monitors().Delete(ctx, id); !deleted) return deleted;
  // Taken out of the schedule before its history is forgotten, and without reloading the other
  // monitors.
  if (auto schedule = core_.Current()) schedule->Remove(id);
  return ForgetHistory(ctx, **open, {id}, keys);
}

l10n::Result<void> MonitorTree::Move(const base::Context& ctx, const uptime::MonitorID& id,
                                     std::string_view folder) {
  auto moved = InMonitors(core_.OpenWorkspace(),
                          [&](vault::Monitors& store) { return store.Move(ctx, id, folder); });
  // The monitor keeps its id, so updating that one entry is enough and no history is touched.
  if (moved) core_.Update(id);
  return moved;
}

l10n::Result<std::string> MonitorTree::CreateFolder(const base::Context& ctx,
                                                    std::string_view parent,
                                                    std::string_view name) {
  // Unlike renaming or moving a folder, this does not reload the schedule, as no existing monitor
  // changes its place.
  return InMonitors(core_.OpenWorkspace(),
                    [&](vault::Monitors& store) { return store.CreateFolder(ctx, parent, name); });
}

l10n::Result<std::string> MonitorTree::RenameFolder(const base::Context& ctx,
                                                    std::string_view folder,
                                                    std::string_view name) {
  return ReloadedAfter(InMonitors(core_.OpenWorkspace(), [&](vault::Monitors& store) {
    return store.RenameFolder(ctx, folder, name);
  }));
}

l10n::Result<std::string> MonitorTree::MoveFolder(const base::Context& ctx, std::string_view folder,
                                                  std::string_view parent) {
  return ReloadedAfter(InMonitors(core_.OpenWorkspace(), [&](vault::Monitors& store) {
    return store.MoveFolder(ctx, folder, parent);
  }));
}

l10n::Result<std::string> MonitorTree::ReloadedAfter(l10n::Result<std::string> changed) {
  // The store change has already run as the argument; its error passes through without a reload.
  if (changed) core_.Reload();
  return changed;
}

l10n::Result<void> MonitorTree::DeleteFolder(const base::Context& ctx, std::string_view folder) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Collected before the deletion, because afterwards the listing no longer names these monitors
  // and their history could not be found.
  auto ids = IDsIn(ctx, folder);
  if (!ids) return std::unexpected(ids.error());
  const std::vector<uptime::TargetID> keys = TargetKeys(*ids);
  if (auto deleted = (*open)->Monitors().DeleteFolder(ctx, folder); !deleted) return deleted;
  core_.Reload();
  return ForgetHistory(ctx, **open, *ids, keys);
}

l10n::Result<std::vector<uptime::MonitorID>> MonitorTree::IDsIn(const base::Context& ctx,
                                                                std::string_view folder) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto listed = (*open)->Monitors().List(ctx);
  if (!listed) return std::unexpected(listed.error());
  std::vector<uptime::MonitorID> ids;
  for (const vault::MonitorEntry& entry : *listed) {
    // The folder's existence is not checked, so one that matches nothing gives an empty list
    // instead of an error.
    if (uptime::InFolder(entry.folder, folder)) ids.push_back(entry.id);
  }
  return ids;
}

}  // namespace dravo::app
