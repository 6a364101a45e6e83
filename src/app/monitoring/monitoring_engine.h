#pragma once

// The monitoring service of the process: it outlives workspaces and runs the schedule of the
// open one, holds the requester all checks go through, the listeners of live updates and the
// notifier of alerts.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/hooks/monitoring.h"
#include "app/monitoring/addresses.h"
#include "app/monitoring/archive_export.h"
#include "app/monitoring/archive_stages.h"
#include "app/monitoring/chain_insight.h"
#include "app/monitoring/chain_monitors.h"
#include "app/monitoring/folder_settings.h"
#include "app/monitoring/from_traffic.h"
#include "app/monitoring/insight.h"
#include "app/monitoring/made_from.h"
#include "app/monitoring/monitor_state.h"
#include "app/monitoring/overview.h"
#include "app/monitoring/report_plan.h"
#include "app/monitoring/report_runs.h"
#include "app/monitoring/report_target.h"
#include "app/monitoring/report_writer.h"
#include "app/monitoring/schedule.h"
#include "app/monitoring/stand_diff.h"
#include "app/monitoring/stands.h"
#include "base/event_hub.h"
#include "domain/alert/alert.h"
#include "domain/uptime/node.h"
#include "domain/uptime/settings.h"
#include "platform/storage/archive/import_apply.h"
#include "platform/watch/change.h"
#include "requester/executor.h"

namespace dravo::archive {
class Source;
}  // namespace dravo::archive

namespace dravo::app {

using Notifier = alert::Notifier;
using PrunedListener =
    std::function<void(const std::string& workspace, std::int64_t checks, std::int64_t bytes)>;

// The most of a response body a check keeps.
inline constexpr std::int64_t kCheckBodyLimit = 1 << 20;

class MonitoringEngine final : public Monitoring {
 public:
  explicit MonitoringEngine(MonitoringDeps deps);
  ~MonitoringEngine() override;

  void Start(const base::Context& ctx, std::shared_ptr<MonitoringWorkspace> core) override;
  void Stop() override;
  void Reload() override;
  void AnnouncePruned(const std::string& workspace, std::int64_t checks,
                      std::int64_t bytes) override;

  // Listeners are called on many threads at once, never removed.
  void Subscribe(MonitoringListener listener);
  void SubscribePruned(PrunedListener listener);
  void SubscribeReports(ReportListener listener);
  void SetNotifier(Notifier notifier);
  void Wake();
  // Every target of the open workspace; empty without one.
  std::vector<MonitorState> States();
  // Checks the monitors' targets now (every target for none) and gives the recorded checks by
  // target id; the no-workspace error without an open workspace.
  l10n::Result<std::vector<uptime::Beat>> CheckNow(const base::Context& ctx,
                                                   const std::vector<std::string>& monitors);
  l10n::Result<void> AcceptShape(const base::Context& ctx, const uptime::TargetID& id);

  const requester::Executor& Executor() const { return executor_; }

  // Monitors made from elsewhere, their addresses and the links to recorded traffic
  // (monitoring_sources.cpp); the no-workspace error without an open workspace.
  l10n::Result<AddressedTree> Addressed(const base::Context& ctx);
  l10n::Result<vault::MonitorEntry> FromChain(const base::Context& ctx, const chain::ID& id,
                                              std::string_view folder);
  l10n::Result<vault::MonitorEntry> FromCollection(const base::Context& ctx,
                                                   const apiclient::RequestID& id,
                                                   std::string_view folder);
  l10n::Result<MadeMonitor> FromExchange(const base::Context& ctx, const traffic::ID& id,
                                         std::string_view folder);
  l10n::Result<CollectionImport> FromCollectionFolder(const base::Context& ctx,
                                                      std::string_view path);
  l10n::Result<TrafficMonitorPlan> PlanFromTraffic(const base::Context& ctx,
                                                   const TrafficNode& node);
  l10n::Result<TrafficMonitorImport> FromTraffic(const base::Context& ctx, const TrafficNode& node,
                                                 const std::vector<std::string>& keys,
                                                 bool confirm_unsafe);
  l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx);
  // ---- The history of a scope over a period (monitoring_insight.cpp); the no-workspace error
  // without an open workspace. Periods are taken in the local zone.
  l10n::Result<app::Insight> Insight(const base::Context& ctx, const ReportScope& scope,
                                     const ReportPeriod& period);
  l10n::Result<Comparison> Compare(const base::Context& ctx, const ReportScope& scope,
                                   const ReportPeriod& current, const ReportPeriod& previous);
  l10n::Result<std::vector<uptime::Beat>> Failures(const base::Context& ctx,
                                                   const ReportScope& scope,
                                                   const uptime::BeatFilter& filter,
                                                   std::int64_t before, int limit);
  // `monitor` is a chain monitor's id, or the target id of one of its stands.
  l10n::Result<app::ChainInsight> ChainInsight(const base::Context& ctx, const std::string& monitor,
                                               const ReportPeriod& period);
  // `language` empty: the interface's.
  l10n::Result<ReportPlan> PlanReport(const base::Context& ctx, std::string_view language,
                                      const ReportScope& scope, const ReportPeriod& period);
  l10n::Result<ReportTarget> ResolveReport(const base::Context& ctx, std::string_view language,
                                           const ReportScope& scope, const ReportPeriod& period);
  // ---- Monitoring setups as a workspace archive (archive_export.cpp); the no-workspace error
  // without an open workspace.
  l10n::Result<ArchivePlan> PlanArchive(const base::Context& ctx, const ArchiveScope& scope);
  l10n::Result<ArchiveResult> WriteArchive(const base::Context& ctx, const ArchiveScope& scope,
                                           const archive::Destination& destination);
  // Writes the CSV, then the HTML document, publishing progress under `id`
  // (monitoring_reports.cpp). A run cancelled by CancelReport, by a later run of the same id or
  // through `ctx` gives the context's cancellation error, whatever step it stopped.
  l10n::Result<ReportResult> WriteReport(const base::Context& ctx, const std::string& id,
                                         const ReportScope& scope, const ReportPeriod& period,
                                         const ReportSink& sink);
  // Works without a workspace; an id that is not running is ignored.
  void CancelReport(const std::string& id) { reports_.Cancel(id); }

  // ---- The catalogue of the open workspace: monitors, folders, stands and what they show.
  // Each needs the open workspace; changes reload the schedule, deletions forget the history of
  // every target the monitors had.
  l10n::Result<std::vector<uptime::Node>> Tree(const base::Context& ctx);
  l10n::Result<vault::MonitorEntry> Get(const base::Context& ctx, const uptime::MonitorID& id);
  // Unsaved; on the active environment when a workspace is open.
  vault::MonitorEntry Draft(std::string name);
  // Refused when the file changed since the entry's revision was read.
  l10n::Result<vault::MonitorEntry> Save(const base::Context& ctx, std::string_view folder,
                                         vault::MonitorEntry entry);
  l10n::Result<vault::MonitorEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                              vault::MonitorEntry entry);
  l10n::Result<vault::MonitorEntry> FromRequest(const base::Context& ctx, std::string_view folder,
                                                const apiclient::Request& request);
  l10n::Result<void> Delete(const base::Context& ctx, const uptime::MonitorID& id);
  l10n::Result<void> Move(const base::Context& ctx, const uptime::MonitorID& id,
                          std::string_view folder);
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name);
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name);
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                       std::string_view parent);
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder);
  // Monitors already in the wanted state are not written.
  l10n::Result<void> SetPaused(const base::Context& ctx, const std::vector<uptime::MonitorID>& ids,
                               bool paused);
  // The monitors in the folder and below it, in listing order; all for the root.
  l10n::Result<std::vector<uptime::MonitorID>> IDsIn(const base::Context& ctx,
                                                     std::string_view folder);

  l10n::Result<app::FolderSettings> FolderSettings(const base::Context& ctx,
                                                   std::string_view folder, bool nested);
  // `revision` is the folder revision the editor saw; `overwrite` skips its check.
  l10n::Result<FolderUpdate> UpdateFolder(const base::Context& ctx, std::string_view folder,
                                          bool nested, std::string_view revision, bool overwrite,
                                          const uptime::Patch& patch);

  l10n::Result<app::FolderStands> FolderStands(const base::Context& ctx, std::string_view folder);
  // Every stand must name an environment of the workspace.
  l10n::Result<app::FolderStands> SaveFolderStands(const base::Context& ctx,
                                                   std::string_view folder,
                                                   const uptime::FolderFile& file,
                                                   std::string_view revision, bool overwrite);
  l10n::Result<std::vector<std::string>> StandsChoice();
  l10n::Result<std::vector<std::string>> SetStandsChoice(const std::vector<std::string>& ids);
  // Needs a running schedule; waits for every chosen target or the end of `ctx`.
  l10n::Result<StandRun> CheckStands(const base::Context& ctx, const StandRunScope& scope);

  l10n::Result<MonitorOverview> Overview(const base::Context& ctx, int limit);
  // `range`: "hour", "week", "month", anything else the day.
  l10n::Result<MonitorStats> Stats(const base::Context& ctx, const uptime::TargetID& target,
                                   std::string_view range);
  l10n::Result<std::vector<uptime::Beat>> Beats(const base::Context& ctx,
                                                const uptime::TargetID& target, std::int64_t before,
                                                int limit);
  // A stand's response model against its reference stand's: live while monitoring runs,
  // otherwise from the stored models (stand_diff.cpp).
  l10n::Result<app::StandDiff> StandDiff(const base::Context& ctx, const uptime::MonitorID& monitor,
                                         const std::string& environment);

  // ---- Staged archive imports (archive_import.cpp): a stage is found under its owner in the
  // workspace opening it was staged in; the no-workspace error without an open workspace.
  l10n::Result<StagedArchive> StageArchive(const base::Context& ctx, std::string_view owner,
                                           const archive::Source& source, std::int64_t size,
                                           std::string_view name,
                                           const archive::ImportOptions& options);
  // Plans the staged archive anew; the stage itself stays as it was.
  l10n::Result<StagedArchive> ReviewArchive(const base::Context& ctx, std::string_view owner,
                                            std::string_view token,
                                            const archive::ImportOptions& options);
  // A success ends the stage and reloads the schedule; a failure keeps it.
  l10n::Result<archive::ImportResult> ImportArchive(const base::Context& ctx,
                                                    std::string_view owner, std::string_view token,
                                                    const archive::ImportChoices& choices);
  void DiscardArchive(std::string_view owner, std::string_view token);

 private:
  // ---- Catalogue helpers.
  l10n::Result<std::shared_ptr<MonitoringWorkspace>> OpenWorkspace() const;
  l10n::Result<vault::MonitorEntry> SaveEntry(const base::Context& ctx, std::string_view folder,
                                              vault::MonitorEntry entry, bool overwrite);
  // SaveEntry without the schedule's reload, for callers that save many and reload once.
  l10n::Result<vault::MonitorEntry> StoreEntry(const base::Context& ctx,
                                               MonitoringWorkspace& workspace,
                                               std::string_view folder, vault::MonitorEntry entry,
                                               bool overwrite);
  ReportClock ClockForReports() const;
  StandsWarning StandsWarnings() const;
  // What the use cases making monitors from elsewhere save through.
  MonitorSources SourcesOn(MonitoringWorkspace& workspace);
  void RecordEditor(const base::Context& ctx, std::string_view kind,
                    const std::vector<std::string>& ids);
  std::string EditorOf(const base::Context& ctx) const;
  l10n::Result<std::string> ReloadedAfter(l10n::Result<std::string> changed);
  // The schedule's targets of the monitors; none without a schedule.
  std::vector<uptime::TargetID> TargetKeys(const std::vector<uptime::MonitorID>& ids) const;
  // Forgets the history of the removed monitors: the given keys and every stored stand key of
  // theirs. Every key is tried; the failures are joined.
  l10n::Result<void> ForgetHistory(const base::Context& ctx, MonitoringWorkspace& workspace,
                                   const std::vector<uptime::MonitorID>& removed,
                                   const std::vector<uptime::TargetID>& keys);

  std::shared_ptr<MonitorSchedule> Current() const;
  void Publish(const MonitoringUpdate& update);
  void Alert(const alert::Alert& alert);

  MonitoringDeps deps_;
  requester::Executor executor_;
  mutable std::mutex mu_;  // guards the members below
  std::shared_ptr<MonitorSchedule> active_;
  std::vector<MonitoringListener> listeners_;
  std::vector<PrunedListener> pruned_;
  Notifier notify_;
  base::Subscription files_;
  ReportRuns reports_;      // has its own lock
  ArchiveStages archives_;  // of every workspace opened in the process
};

// Whether a change of workspace files may have changed monitors or their folders' stands.
bool TouchesMonitors(const watch::Change& change);

std::unique_ptr<Monitoring> NewMonitoring(const MonitoringDeps& deps);

}  // namespace dravo::app
