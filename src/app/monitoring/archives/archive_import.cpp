// Staged archive imports: read and checked once, planned from memory as often as the options
// change, applied exactly as last shown.

#include "app/monitoring/archives/archive_import.h"

#include "app/monitoring/archives/monitoring_archives.h"
#include "app/shared/errors.h"
#include "platform/storage/archive/import_apply.h"
#include "platform/storage/archive/zip_io.h"

namespace dravo::app {

// Staging, review and import each build their importer here, so a plan and its later application
// work on the same directory and stores of the open workspace.
archive::Importer ArchiveImporterOf(const MonitoringWorkspace& workspace) {
  return archive::Importer(workspace.Workspace().directory, workspace.Monitors(),
                           workspace.CertSets(), workspace.Collections(), workspace.Environments());
}

// The archive is read and planned in full before anything is stored, so a failed read or plan
// leaves no stage behind and pushes no other stage out of the table.
l10n::Result<StagedArchive> MonitoringArchives::StageArchive(
    const base::Context& ctx, std::string_view owner, const archive::Source& source,
    std::int64_t size, std::string_view name, const archive::ImportOptions& options) {
  auto session = OpenWorkspace();
  if (!session) return std::unexpected(session.error());
  auto read = archive::Read(source, size);
  if (!read) return std::unexpected(read.error());
  auto staged_archive = std::make_shared<const archive::Archive>(std::move(*read));
  auto plan = ArchiveImporterOf(**session).Plan(ctx, options, *staged_archive);
  if (!plan) return std::unexpected(plan.error());
  // One clock reading serves as the purge time in Put, the staging time and the base of the
  // expiry. A stage put at 10:00 therefore expires at 10:30, however long the planning before it
  // took.
  const base::Time now = deps_.now();
  auto token = archives_.Put(now, ArchiveStage{.owner = std::string(owner),
                                               .session = *session,
                                               .name = std::string(name),
                                               .bytes = size,
                                               .archive = staged_archive,
                                               .staged = now,
                                               .expires = now + kArchiveStageLife});
  if (!token) return std::unexpected(token.error());
  // The manifest comes from the local shared pointer, not from the table, so it stays readable
  // even if another call drops the new stage meanwhile.
  return StagedArchive{.token = std::move(*token),
                       .file_name = std::string(name),
                       .bytes = size,
                       .manifest = staged_archive->manifest,
                       .plan = std::move(*plan)};
}

// Nothing is read from the source again: the kept archive is planned against the stores as they
// are now. The expiry is not moved, so repeated reviews do not lengthen the life of a stage.
l10n::Result<StagedArchive> MonitoringArchives::ReviewArchive(
    const base::Context& ctx, std::string_view owner, std::string_view token,
    const archive::ImportOptions& options) {
  auto session = OpenWorkspace();
  if (!session) return std::unexpected(session.error());
  // Get hands out a copy that shares the archive, so a stage dropped during planning does not free
  // it. The local session likewise keeps the workspace open until the call returns.
  auto stage = archives_.Get(owner, token, *session, deps_.now());
  if (!stage) return std::unexpected(stage.error());
  auto plan = ArchiveImporterOf(**session).Plan(ctx, options, *stage->archive);
  if (!plan) return std::unexpected(plan.error());
  return StagedArchive{.token = std::string(token),
                       .file_name = stage->name,
                       .bytes = stage->bytes,
                       .manifest = stage->archive->manifest,
                       .plan = std::move(*plan)};
}

l10n::Result<archive::ImportResult> MonitoringArchives::ImportArchive(
    const base::Context& ctx, std::string_view owner, std::string_view token,
    const archive::ImportChoices& choices) {
  auto session = OpenWorkspace();
  if (!session) return std::unexpected(session.error());
  auto stage = archives_.Get(owner, token, *session, deps_.now());
  if (!stage) return std::unexpected(stage.error());
  // A failure keeps the stage, so the user can review and confirm again.
  auto result =
      archive::Apply(ArchiveImporterOf(**session), ctx, deps_.now(), *stage->archive, choices);
  if (!result) return std::unexpected(result.error());
  // The stage goes only after a successful apply, which ends its token. The reload comes last, so
  // the schedule is read again with the imported monitors already stored.
  archives_.Drop(owner, token);
  Reload();
  return result;
}

// This needs no open workspace and reports nothing: an unknown token or one of another owner
// leaves the table as it was.
void MonitoringArchives::DiscardArchive(std::string_view owner, std::string_view token) {
  archives_.Drop(owner, token);
}

}  // namespace dravo::app
