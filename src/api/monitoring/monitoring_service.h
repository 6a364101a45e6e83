#pragma once

// Uptime monitoring towards the monitoring page, bound under one name by a thin owner of part
// services that match the room's parts: checks (monitoring_service.cpp), the catalogue's making
// of monitors, tree and folder settings (monitor_making_service.cpp, monitor_tree_service.cpp,
// monitor_settings_service.cpp), insight (insight_service.cpp) and archives
// (archives_service.cpp).
// Live updates reach the page as "monitoring:update", report progress as "monitoring:report"
// and pruned history as "monitoring:pruned". The services keep no state: every call reads the
// open workspace anew.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/monitoring/monitoring_archive_export_dto.h"
#include "api/monitoring/monitoring_archive_import_dto.h"
#include "api/monitoring/monitoring_chain_dto.h"
#include "api/monitoring/monitoring_dto.h"
#include "api/monitoring/monitoring_insight_dto.h"
#include "api/monitoring/monitoring_report_dto.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::app {
class MonitoringEngine;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class FileChooser;
class FileOpener;
class Methods;

inline constexpr std::string_view kMonitoringUpdateEvent = "monitoring:update";
inline constexpr std::string_view kMonitoringReportEvent = "monitoring:report";
inline constexpr std::string_view kMonitoringPrunedEvent = "monitoring:pruned";

// Recent beats per target of the overview, and beats of one page.
int OverviewLimit(int limit);
int BeatsLimit(int limit);

// The chart of a statistics range: how far back it reaches and the width of its points.
struct StatsSeries {
  std::chrono::nanoseconds span;
  std::chrono::nanoseconds step;
};
// "hour", "day", "week" or "month"; any other text is "day".
StatsSeries StatsSeriesOf(std::string_view range);

// The six retention values in their order, and the validated one: the empty text is the default.
std::vector<std::string> RetentionOptions();
l10n::Result<std::string> RetentionValue(std::string_view value);

// An RFC 3339 text, the zero instant for the empty one; "core.monitoring.error.bad-moment".
l10n::Result<base::Time> ParseMoment(std::string_view text);

// Opens the archive file safely and stages it; a refused archive answers its problem with the
// file's name and size, and no token.
l10n::Result<ArchiveImportDTO> StageArchiveFile(const base::Context& ctx,
                                                app::MonitoringEngine& engine,
                                                std::string_view owner, const std::string& path,
                                                const std::string& folder, bool copy);

// Checks run now, the recorded checks of a target and its response model.
class MonitoringChecksService {
 public:
  explicit MonitoringChecksService(app::MonitoringEngine& engine) : engine_(engine) {}
  void Bind(Methods& methods, const std::string& service);

 private:
  l10n::Result<std::vector<BeatDTO>> CheckNow(const base::Context& ctx,
                                              const std::vector<std::string>& monitors) const;
  // An empty folder checks nothing.
  l10n::Result<std::vector<BeatDTO>> CheckFolder(const base::Context& ctx,
                                                 const std::string& folder) const;
  l10n::Result<std::vector<BeatDTO>> Beats(const base::Context& ctx, const std::string& target,
                                           std::int64_t before, int limit) const;
  l10n::Result<std::vector<BeatDTO>> ChangedBeats(const base::Context& ctx,
                                                  const std::string& target, std::int64_t before,
                                                  int limit) const;
  l10n::Result<std::string> LastShapedExchange(const base::Context& ctx,
                                               const std::string& target) const;
  l10n::Result<void> AcceptShape(const base::Context& ctx, const std::string& target) const;

  app::MonitoringEngine& engine_;
};

// The catalogue's making of monitors: drafts, and monitors made from requests, collections,
// exchanges, recorded traffic and chains.
class MonitorMakingService {
 public:
  explicit MonitorMakingService(app::MonitoringEngine& engine) : engine_(engine) {}
  void Bind(Methods& methods, const std::string& service);

 private:
  // A monitor that is not stored, named in the interface language.
  MonitorDTO Draft() const;
  l10n::Result<MonitorDTO> FromRequest(const base::Context& ctx, const RequestDTO& request,
                                       const std::string& folder) const;
  l10n::Result<MonitorDTO> FromCollection(const base::Context& ctx, const std::string& request,
                                          const std::string& folder) const;
  // The recording's credential headers are left out and named in the answer.
  l10n::Result<MadeMonitorDTO> FromExchange(const base::Context& ctx, const std::string& exchange,
                                            const std::string& folder) const;
  l10n::Result<FolderImportDTO> FromCollectionFolder(const base::Context& ctx,
                                                     const std::string& path) const;
  l10n::Result<TrafficMonitorPlanDTO> PlanFromTraffic(const base::Context& ctx,
                                                      const TrafficNodeDTO& node) const;
  // Picked endpoints of methods that change data are made only when `confirm_unsafe`.
  l10n::Result<TrafficMonitorImportDTO> FromTraffic(const base::Context& ctx,
                                                    const TrafficNodeDTO& node,
                                                    const std::vector<std::string>& keys,
                                                    bool confirm_unsafe) const;
  // Made on the active environment in `folder`, after its chain was planned.
  l10n::Result<MonitorDTO> FromChain(const base::Context& ctx, const std::string& chain,
                                     const std::string& folder) const;

  app::MonitoringEngine& engine_;
};

// The catalogue's monitors and folders. Without an open workspace the tree is empty; the others
// fail with the no-workspace error.
class MonitorTreeService {
 public:
  explicit MonitorTreeService(app::MonitoringEngine& engine) : engine_(engine) {}
  void Bind(Methods& methods, const std::string& service);

 private:
  // The folders and monitors with each monitor's address.
  l10n::Result<std::vector<MonitorNodeDTO>> Tree(const base::Context& ctx) const;
  l10n::Result<MonitorDTO> Get(const base::Context& ctx, const std::string& id) const;
  // Refused with the revision conflict when the file changed since it was read, unless
  // `overwrite`; `folder` places a new monitor only.
  l10n::Result<MonitorDTO> Save(const base::Context& ctx, const std::string& folder,
                                const MonitorDTO& monitor, bool overwrite) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> Move(const base::Context& ctx, const std::string& id,
                          const std::string& folder) const;
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, const std::string& parent,
                                         const std::string& name) const;
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, const std::string& folder,
                                         const std::string& name) const;
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, const std::string& folder,
                                       const std::string& parent) const;
  l10n::Result<void> DeleteFolder(const base::Context& ctx, const std::string& folder) const;

  app::MonitoringEngine& engine_;
};

// The catalogue's settings of many monitors at once: pausing, folder settings, stands and stand
// runs.
class MonitorSettingsService {
 public:
  explicit MonitorSettingsService(app::MonitoringEngine& engine) : engine_(engine) {}
  void Bind(Methods& methods, const std::string& service);

 private:
  l10n::Result<void> SetPaused(const base::Context& ctx, const std::vector<std::string>& ids,
                               bool paused) const;
  l10n::Result<void> SetFolderPaused(const base::Context& ctx, const std::string& folder,
                                     bool paused) const;
  l10n::Result<FolderSettingsDTO> FolderSettings(const base::Context& ctx,
                                                 const std::string& folder, bool nested) const;
  l10n::Result<FolderUpdateDTO> UpdateFolder(const base::Context& ctx, const std::string& folder,
                                             bool nested, const MonitorPatchDTO& patch,
                                             bool overwrite) const;
  l10n::Result<FolderStandsDTO> FolderStands(const base::Context& ctx,
                                             const std::string& folder) const;
  l10n::Result<FolderStandsDTO> SaveFolderStands(const base::Context& ctx,
                                                 const std::string& folder,
                                                 const std::vector<StandDTO>& stands,
                                                 const std::string& revision, bool overwrite) const;
  l10n::Result<std::vector<std::string>> StandsChoice() const;
  l10n::Result<std::vector<std::string>> SetStandsChoice(const std::vector<std::string>& ids) const;
  l10n::Result<StandRunDTO> CheckStands(const base::Context& ctx,
                                        const StandRunScopeDTO& scope) const;
  l10n::Result<StandDiffDTO> StandDiff(const base::Context& ctx, const std::string& monitor,
                                       const std::string& environment) const;

  app::MonitoringEngine& engine_;
};

// A scope's history over a period, a chain monitor's insight, the overview and statistics,
// reports, and the history's retention, size and rollups.
class MonitoringInsightService {
 public:
  MonitoringInsightService(app::MonitoringEngine& engine, FileChooser* chooser)
      : engine_(engine), chooser_(chooser) {}
  void Bind(Methods& methods, const std::string& service);

 private:
  l10n::Result<MonitoringInsightDTO> Insight(const base::Context& ctx, const ReportScopeDTO& scope,
                                             const ReportPeriodDTO& period) const;
  // The strips of targets an insight left out, over its answered bounds (RFC 3339): those of
  // the leading `ids` that fit in one answer.
  l10n::Result<std::vector<InsightStripDTO>> InsightStrips(
      const base::Context& ctx, const ReportScopeDTO& scope, const std::string& from,
      const std::string& to, const std::vector<std::string>& ids) const;
  // A previous period of kind "previous" is the one just before the current, as long as it.
  l10n::Result<MonitoringComparisonDTO> Compare(const base::Context& ctx,
                                                const ReportScopeDTO& scope,
                                                const ReportPeriodDTO& current,
                                                const ReportPeriodDTO& previous) const;
  // Failed checks newest first, pages of 1 to 500 after the check `before` (0: the first page).
  l10n::Result<std::vector<BeatDTO>> Failures(const base::Context& ctx, const ReportScopeDTO& scope,
                                              const FailureFilterDTO& filter, std::int64_t before,
                                              int limit) const;
  // `monitor` is a chain monitor's id or the target id of one of its stands.
  l10n::Result<ChainInsightDTO> ChainInsight(const base::Context& ctx, const std::string& monitor,
                                             const ReportPeriodDTO& period) const;
  // Empty without an open workspace.
  l10n::Result<MonitoringOverviewDTO> Overview(const base::Context& ctx, int limit) const;
  l10n::Result<MonitorStatsDTO> Stats(const base::Context& ctx, const std::string& target,
                                      const std::string& range) const;
  // Names are in the interface language.
  l10n::Result<ReportPlanDTO> PlanReport(const base::Context& ctx, const ReportScopeDTO& scope,
                                         const ReportPeriodDTO& period) const;
  // Planned before the save dialog opens; null when the dialog or the writing is cancelled.
  // Progress goes out as "monitoring:report" under `id`.
  l10n::Result<std::optional<SavedReportDTO>> ExportReport(const base::Context& ctx,
                                                           const std::string& id,
                                                           const ReportScopeDTO& scope,
                                                           const ReportPeriodDTO& period) const;
  // Works without a workspace.
  void CancelReport(const std::string& id) const;
  // Null without an open workspace.
  std::optional<HistoryRetentionDTO> HistoryRetention() const;
  // Kept in the workspace's machine-local state; the value is checked before anything changes.
  l10n::Result<HistoryRetentionDTO> SetRetention(const std::string& value) const;
  // What keeping the history for that long would delete; deletes nothing.
  l10n::Result<RetentionPlanDTO> PlanRetention(const base::Context& ctx,
                                               const std::string& retention) const;
  // Null without an open workspace.
  l10n::Result<std::optional<HistorySizeDTO>> HistorySize(const base::Context& ctx) const;
  l10n::Result<std::vector<RollupDTO>> Rollups(const base::Context& ctx,
                                               const std::vector<std::string>& monitors,
                                               const std::string& from, const std::string& to,
                                               const std::string& step) const;

  app::MonitoringEngine& engine_;
  FileChooser* chooser_ = nullptr;
};

// Monitoring setups as an archive: planned and exported, or staged and imported.
class MonitoringArchivesService {
 public:
  MonitoringArchivesService(app::MonitoringEngine& engine, FileChooser* chooser)
      : engine_(engine), chooser_(chooser) {}
  void SetOpener(FileOpener* opener) { opener_ = opener; }
  void Bind(Methods& methods, const std::string& service);

 private:
  // What the scope's archive would hold, also when it holds nothing.
  l10n::Result<ArchivePlanDTO> PlanArchive(const base::Context& ctx,
                                           const ArchiveScopeDTO& scope) const;
  // Refused before any dialog when the scope has no monitor and no certificate set; null when
  // the user closes the save dialog.
  l10n::Result<std::optional<SavedArchiveDTO>> ExportArchive(const base::Context& ctx,
                                                             const ArchiveScopeDTO& scope) const;
  // Null when the dialog was closed; a refused archive is a result with its problem, not an
  // error.
  l10n::Result<std::optional<ArchiveImportDTO>> OpenArchive(const base::Context& ctx,
                                                            const ArchiveTargetDTO& target) const;
  l10n::Result<ArchiveImportDTO> ReviewArchive(const base::Context& ctx, const std::string& token,
                                               const ArchiveTargetDTO& target) const;
  l10n::Result<ArchiveImportResultDTO> ImportArchive(const base::Context& ctx,
                                                     const std::string& token,
                                                     const ArchiveChoicesDTO& choices) const;
  // Ends the stage; needs no open workspace.
  void CloseArchive(const std::string& token) const;

  app::MonitoringEngine& engine_;
  FileChooser* chooser_ = nullptr;  // exports
  FileOpener* opener_ = nullptr;    // imports
};

class MonitoringService {
 public:
  // Listens on the hub for as long as it lives; `chooser` saves reports and archives.
  MonitoringService(app::MonitoringEngine& engine, base::EventHub& events, Broadcaster& broadcast,
                    FileChooser* chooser);
  void SetOpener(FileOpener* opener) { archives_.SetOpener(opener); }

  static constexpr std::string_view kServiceName = "MonitoringService";
  void Bind(Methods& methods);

 private:
  MonitoringChecksService checks_;
  MonitorMakingService making_;
  MonitorTreeService tree_;
  MonitorSettingsService folders_;
  MonitoringInsightService insight_;
  MonitoringArchivesService archives_;
  std::vector<base::Subscription> subscriptions_;
};

}  // namespace dravo::api
