#pragma once

// The archives of the monitoring room: monitoring setups written as a workspace archive, and
// archives staged, reviewed and imported into the open workspace. The other parts include this
// header, not the ones beside it.

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/monitoring/archives/archive_export.h"
#include "app/monitoring/archives/archive_import.h"
#include "app/monitoring/archives/archive_stages.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "base/context.h"
#include "l10n/error.h"
#include "platform/storage/archive/import_apply.h"

namespace dravo::archive {
class Source;
}  // namespace dravo::archive

namespace dravo::app {

// Each use needs the open workspace; the no-workspace error without one.
class MonitoringArchives {
 public:
  explicit MonitoringArchives(PartDeps part) : part_(std::move(part)), deps_(part_.deps) {}

  // ---- Monitoring setups as a workspace archive (archive_export.cpp).
  l10n::Result<ArchivePlan> PlanArchive(const base::Context& ctx, const ArchiveScope& scope);
  l10n::Result<ArchiveResult> WriteArchive(const base::Context& ctx, const ArchiveScope& scope,
                                           const archive::Destination& destination);

  // ---- Staged archive imports (archive_import.cpp): a stage is found under its owner in the
  // workspace opening it was staged in.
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
  l10n::Result<std::shared_ptr<MonitoringWorkspace>> OpenWorkspace() const {
    return part_.OpenWorkspace();
  }
  void Reload() { part_.Reload(); }

  PartDeps part_;
  const MonitoringDeps& deps_;
  ArchiveStages archives_;  // of every workspace opened in the process
};

}  // namespace dravo::app
