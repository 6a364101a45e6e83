/*
 * Translates archive imports between the page and the archive code. A staged archive goes out with
 * its plan and revision, the user's choices come back with a revision and become import options,
 * and the result of the import goes out last. Refusals take a separate path, in which a problem is
 * looked up in an error and turned into its own DTO. The functions share no state; what links the
 * steps is carried in the values, such as the token and the revision.
 */
#include "api/monitoring/monitoring_archive_import_dto.h"

#include <chrono>
#include <utility>

#include "app/monitoring/archives/monitoring_archives.h"
#include "domain/archive/problems.h"
#include "platform/storage/archive/import_apply.h"

namespace dravo::api {

std::string ArchiveTime(base::Time time, bool shown) {
  if (!shown || base::IsZero(time)) return {};
  // Rounds down to the whole second, so 12:00:05.900 is shown as 12:00:05 and never as a later
  // time.
  return base::FormatTime(std::chrono::floor<std::chrono::seconds>(time));
}

// The counts and options come from the plan, the texts about the archive's origin and the secrets
// from its manifest. A staged archive was accepted, so the problem stays empty here.
ArchiveImportDTO ToArchiveImportDTO(const app::StagedArchive& staged) {
  const archive::Manifest& manifest = staged.manifest;
  const archive::ImportPlan& plan = staged.plan;
  ArchiveImportDTO dto{.token = staged.token,
                       .file_name = staged.file_name,
                       .bytes = staged.bytes,
                       .product = manifest.product.name,
                       .product_version = manifest.product.version,
                       .created_at = ArchiveTime(manifest.created_at, true),
                       .workspace = manifest.workspace.name,
                       .scope = manifest.scope.name,
                       .folder = plan.options.folder,
                       .copy = plan.options.copy,
                       .revision = plan.revision,
                       .files = static_cast<int>(plan.items.size()),
                       .added = plan.added,
                       .updated = plan.updated,
                       .conflicts = plan.conflicts,
                       .unchanged = plan.unchanged,
                       .items = {},
                       .secrets = manifest.secrets,
                       .problem = std::nullopt};
  for (const archive::ImportItem& item : plan.items) {
    // Unchanged files are left out of the list but still counted in files: a plan of 10 items with
    // 4 unchanged gives files = 10 and 6 list entries.
    if (item.status == archive::kStatusUnchanged) continue;
    // The folder is the target up to its last slash: "monitors/eu/api.json" gives "monitors/eu",
    // and a target without a slash gives ".".
    const auto cut = item.target.rfind('/');
    // Only a conflict shows its modification time; for other items the text is empty even if a
    // time is set. modified_by is passed on whatever the status.
    const bool conflict = item.status == archive::kStatusConflict;
    std::vector<ArchiveChangeDTO> changes;
    changes.reserve(item.changes.size());
    for (const archive::FieldChange& change : item.changes) {
      changes.push_back({.field = change.field, .here = change.here, .archived = change.archived});
    }
    dto.items.push_back(
        ArchiveImportItemDTO{.path = item.path,
                             .target = item.target,
                             .folder = cut == std::string::npos ? "." : item.target.substr(0, cut),
                             .kind = item.kind,
                             .id = item.id,
                             .name = item.name,
                             .status = item.status,
                             .modified_at = ArchiveTime(item.modified_at, conflict),
                             .modified_by = item.modified_by,
                             .changes = std::move(changes)});
  }
  return dto;
}

// The counts are copied from the result, not worked out from the list. Unlike the staged plan, the
// list keeps every file of the result, whatever its outcome.
ArchiveImportResultDTO ToArchiveImportResultDTO(const archive::ImportResult& result) {
  ArchiveImportResultDTO dto{.files = {},
                             .added = result.added,
                             .updated = result.updated,
                             .replaced = result.replaced,
                             .copied = result.copied,
                             .skipped = result.skipped,
                             .unchanged = result.unchanged,
                             .secrets = result.secrets};
  for (const archive::Imported& f : result.files) {
    dto.files.push_back(ArchiveImportedDTO{.path = f.path,
                                           .target = f.target,
                                           .kind = f.kind,
                                           .id = f.id,
                                           .name = f.name,
                                           .outcome = f.outcome});
  }
  return dto;
}

// The folder and copy flag move into the nested options, and the rest keeps its place. Nothing is
// checked or replaced by a default here, so the values go on just as the page sent them.
archive::ImportChoices FromArchiveChoicesDTO(const ArchiveChoicesDTO& dto) {
  return archive::ImportChoices{.options = {.folder = dto.folder, .copy = dto.copy},
                                .revision = dto.revision,
                                .conflicts = dto.conflicts,
                                .files = dto.files};
}

// The empty answer tells the caller that the error is of another sort and has to be reported as an
// ordinary failure.
std::optional<ArchiveProblemDTO> ArchiveProblemOf(const l10n::Error& error) {
  const archive::Problem* problem = archive::ProblemOf(error);
  if (problem == nullptr) return std::nullopt;
  // The message is that of the problem's own error, not of an outer error wrapped around it. The
  // texts are stored in the DTO's own strings, so it does not depend on the error staying alive.
  return ArchiveProblemDTO{
      .code = problem->code, .file = problem->file, .message = problem->error.Message()};
}

}  // namespace dravo::api
