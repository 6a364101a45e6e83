// Monitoring setups exported as an archive towards the monitoring page: the plan shown before
// the save dialog, and the archive written beside the chosen path under a hidden temporary name
// and moved into place, so nothing appears under that name until the archive is whole.

#include <optional>
#include <string>
#include <utility>

#include "api/methods.h"
#include "api/monitoring_service.h"
#include "api/saved_files.h"
#include "api/shell.h"
#include "app/monitoring/monitoring_engine.h"
#include "base/utf8.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

namespace dravo::api {
namespace {

constexpr std::string_view kArchiveExtension = ".zip";

// The path with ".zip" appended unless its extension already is one, in any letter case.
std::string WithZipExtension(std::string path) {
  const std::size_t dot = path.rfind('.');
  const bool has_extension =
      dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos;
  if (has_extension && base::utf8::EqualFold(std::string_view(path).substr(dot), kArchiveExtension))
    return path;
  return path + std::string(kArchiveExtension);
}

// A failure of writing is the archive's own and passes unchanged; a failure of the file around
// it is told as the archive file's. The temporary file is gone after either.
l10n::Result<app::ArchiveResult> SaveArchive(const base::Context& ctx,
                                             app::MonitoringEngine& engine,
                                             const app::ArchiveScope& scope,
                                             const std::string& path) {
  std::optional<l10n::Result<app::ArchiveResult>> written;
  auto replaced = safefs::Replace(path, 0644, [&](safefs::File& file) -> l10n::Result<void> {
    written = engine.WriteArchive(ctx, scope,
                                  [&file](std::string_view bytes) { return file.Write(bytes); });
    if (!*written) return std::unexpected(written->error());
    return {};
  });
  if (written && !*written) return std::unexpected(written->error());
  if (!replaced) {
    return std::unexpected(
        l10n::Error::Wrap(replaced.error(), "api.monitoring-service.error.archive-create"));
  }
  return std::move(**written);
}

}  // namespace

l10n::Result<ArchivePlanDTO> MonitoringService::PlanArchive(const base::Context& ctx,
                                                            const ArchiveScopeDTO& scope) const {
  auto plan = engine_.PlanArchive(ctx, FromArchiveScopeDTO(scope));
  if (!plan) return std::unexpected(plan.error());
  return ToArchivePlanDTO(*plan);
}

l10n::Result<std::optional<SavedArchiveDTO>> MonitoringService::ExportArchive(
    const base::Context& ctx, const ArchiveScopeDTO& dto) const {
  const app::ArchiveScope scope = FromArchiveScopeDTO(dto);
  auto plan = engine_.PlanArchive(ctx, scope);
  if (!plan) return std::unexpected(plan.error());
  if (plan->Empty()) return std::unexpected(app::kEmptyArchive);
  if (!chooser_) return std::unexpected(kSaverUnavailable);
  auto chosen = chooser_->Choose(l10n::T("api.monitoring-service.save-archive"),
                                 ArchiveFileName(plan->file_base));
  if (!chosen) {
    if (chosen.error().Is(kSaveCanceled)) return std::nullopt;
    return std::unexpected(chosen.error());
  }
  const std::string path = WithZipExtension(std::move(*chosen));
  // Planned again while writing, so the archive is the workspace as it is after the dialog.
  auto saved = SaveArchive(ctx, engine_, scope, path);
  if (!saved) return std::unexpected(saved.error());
  SavedFiles::Shared().Remember({path});
  return ToSavedArchiveDTO(path, *saved);
}

void MonitoringService::BindArchiveExport(Methods& methods) {
  using Ctx = const base::Context&;
  const std::string k(kServiceName);
  methods.Bind(k, "PlanArchive",
               [this](Ctx ctx, ArchiveScopeDTO scope) { return PlanArchive(ctx, scope); });
  // The call waits for the user in the save dialog.
  methods.BindLong(k, "ExportArchive",
                   [this](Ctx ctx, ArchiveScopeDTO scope) { return ExportArchive(ctx, scope); });
}

}  // namespace dravo::api
