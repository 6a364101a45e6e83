/*
 * Translates archive exports between the page and the application: a requested scope goes in, and
 * a plan and later the saved archive come out. The plan's suggested file name is made here from
 * its file base, while the saved archive's name is read from the path really written. The
 * converters only copy and rename values, so they hold no state and can be called in any order.
 */
#include "api/monitoring/monitoring_archive_export_dto.h"

#include <filesystem>

#include "api/file_names.h"
#include "app/monitoring/archives/monitoring_archives.h"
#include "l10n/lang.h"

namespace dravo::api {

std::string ArchiveFileName(std::string_view file_base) {
  std::string part = CleanFilePart(file_base);
  // The test is on the cleaned text, so a base such as "..//--", from which nothing survives, gets
  // the word of the current language just as an empty one does.
  if (part.empty()) part = l10n::T("api.monitoring-service.archive-file-base");
  // The limit applies before ".zip" is added, so the whole name can reach 124 code points.
  return ShortenFilePart(std::move(part), 120) + ".zip";
}

app::ArchiveScope FromArchiveScopeDTO(const ArchiveScopeDTO& scope) {
  return {.kind = scope.kind, .path = scope.path, .id = scope.id};
}

ArchivePlanDTO ToArchivePlanDTO(const app::ArchivePlan& plan) {
  ArchivePlanDTO out{.name = plan.name,
                     .file_name = ArchiveFileName(plan.file_base),
                     .monitors = plan.monitors,
                     .certificate_sets = plan.certificate_sets,
                     .chains = plan.chains,
                     .requests = plan.requests,
                     .environments = plan.environments,
                     .folders = plan.folders,
                     .secrets = plan.secrets,
                     .missing = {}};
  out.missing.reserve(plan.missing.size());
  for (const app::ArchiveMissing& missing : plan.missing) {
    out.missing.push_back(
        {.kind = missing.kind, .id = missing.id, .by = missing.by, .by_kind = missing.by_kind});
  }
  return out;
}

SavedArchiveDTO ToSavedArchiveDTO(const std::string& path, const app::ArchiveResult& result) {
  // The name is the last component of the path, and the file count is the number of entries in the
  // manifest's list.
  return {.path = path,
          .name = std::filesystem::path(path).filename().string(),
          .bytes = result.bytes,
          .files = static_cast<std::int64_t>(result.manifest.files.size()),
          .sha256 = result.sha256,
          .secrets = result.manifest.secrets};
}

}  // namespace dravo::api
