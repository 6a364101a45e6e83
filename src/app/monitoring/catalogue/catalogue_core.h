#pragma once

// What the parts of the catalogue share: the open workspace and its running schedule, and the
// saving of monitor entries with the editor's record of each change.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/monitoring/catalogue/made_from.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "app/shared/errors.h"
#include "base/context.h"
#include "l10n/error.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

// The kind of the editor's records of changed monitors.
inline constexpr std::string_view kEditedMonitor = "monitor";

class CatalogueCore {
 public:
  explicit CatalogueCore(PartDeps part) : part_(std::move(part)), deps_(part_.deps) {}

  const MonitoringDeps& Deps() const { return deps_; }
  l10n::Result<std::shared_ptr<MonitoringWorkspace>> OpenWorkspace() const {
    return part_.OpenWorkspace();
  }
  void Reload() { part_.Reload(); }
  // The running schedule reads the one monitor again.
  void Update(const uptime::MonitorID& id);
  std::shared_ptr<MonitorSchedule> Current() const { return part_.schedule(); }
  // The use on the running schedule; the no-workspace error without one.
  template <class Use>
  auto OnSchedule(Use use) const -> decltype(use(std::declval<MonitorSchedule&>())) {
    std::shared_ptr<MonitorSchedule> schedule = Current();
    if (!schedule) return std::unexpected(kNoWorkspace);
    return use(*schedule);
  }
  l10n::Result<vault::MonitorEntry> SaveEntry(const base::Context& ctx, std::string_view folder,
                                              vault::MonitorEntry entry, bool overwrite);
  // SaveEntry without the schedule's reload, for callers that save many and reload once.
  l10n::Result<vault::MonitorEntry> StoreEntry(const base::Context& ctx,
                                               MonitoringWorkspace& workspace,
                                               std::string_view folder, vault::MonitorEntry entry,
                                               bool overwrite);
  // What the use cases making monitors from elsewhere save through.
  MonitorSources SourcesOn(MonitoringWorkspace& workspace);
  void RecordEditor(const base::Context& ctx, std::string_view kind,
                    const std::vector<std::string>& ids);
  std::string EditorOf(const base::Context& ctx) const;

 private:
  PartDeps part_;
  const MonitoringDeps& deps_;
};

}  // namespace dravo::app
