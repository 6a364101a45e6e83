// Monitoring setups as archives towards the monitoring page. Exporting: the plan shown before the
// save dialog, and the archive written beside the chosen path under a hidden temporary name and
// moved into place, so nothing appears under that name until the archive is whole. Importing: the
// file is chosen and read once, staged under a token, reviewed with other options, and imported
// exactly as last shown.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_archive_import_dto.h"
#include "api/monitoring/monitoring_service.h"
#include "api/saved_files.h"
#include "api/shell.h"
#include "app/monitoring/monitoring_engine.h"
#include "base/utf8.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/archive/zip_io.h"

namespace dravo::api {

namespace {

class FileSource final : public archive::Source {
 public:
  explicit FileSource(const safefs::File& file) : file_(file) {}
  l10n::Result<std::size_t> ReadAt(std::int64_t offset, char* into,
                                   std::size_t size) const override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(file_.fd(), into + done, size - done, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(l10n::Error::Os("read", file_.path().string(), errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  const safefs::File& file_;
};

std::string LastElement(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

l10n::Result<ArchiveImportDTO> StageArchiveFile(const base::Context& ctx,
                                                app::MonitoringEngine& engine,
                                                std::string_view owner, const std::string& path,
                                                const std::string& folder, bool copy) {
  const std::string name = LastElement(path);
  safefs::FileInfo info;
  auto file = safefs::Open(path, &info);
  if (!file) {
    return std::unexpected(l10n::Error::Wrap(
        file.error(), "api.monitoring-service.error.archive-open", {{"file", name}}));
  }
  auto staged = engine.Archives().StageArchive(ctx, owner, FileSource(*file), info.size, name,
                                               {.folder = folder, .copy = copy});
  if (staged) return ToArchiveImportDTO(*staged);
  auto problem = ArchiveProblemOf(staged.error());
  if (!problem) return std::unexpected(staged.error());
  ArchiveImportDTO refused;
  refused.file_name = name;
  refused.bytes = info.size;
  refused.folder = folder;
  refused.copy = copy;
  refused.problem = std::move(problem);
  return refused;
}

l10n::Result<std::optional<ArchiveImportDTO>> MonitoringArchivesService::OpenArchive(
    const base::Context& ctx, const ArchiveTargetDTO& target) const {
  if (opener_ == nullptr) return std::unexpected(kShellUnavailable);
  auto path =
      opener_->ChooseFile(FileRequest{.title = l10n::T("api.monitoring-service.open-archive"),
                                      .button = l10n::T("api.shell.choose-button"),
                                      .max_bytes = kDocumentUploadBytes,
                                      .cancel = ctx.token()});
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return std::nullopt;
  auto staged = StageArchiveFile(ctx, engine_, "", *path, target.folder, target.copy);
  if (!staged) return std::unexpected(staged.error());
  return std::move(*staged);
}

l10n::Result<ArchiveImportDTO> MonitoringArchivesService::ReviewArchive(
    const base::Context& ctx, const std::string& token, const ArchiveTargetDTO& target) const {
  auto staged = engine_.Archives().ReviewArchive(ctx, "", token,
                                                 {.folder = target.folder, .copy = target.copy});
  if (!staged) return std::unexpected(staged.error());
  return ToArchiveImportDTO(*staged);
}

l10n::Result<ArchiveImportResultDTO> MonitoringArchivesService::ImportArchive(
    const base::Context& ctx, const std::string& token, const ArchiveChoicesDTO& choices) const {
  auto result = engine_.Archives().ImportArchive(ctx, "", token, FromArchiveChoicesDTO(choices));
  if (!result) return std::unexpected(result.error());
  return ToArchiveImportResultDTO(*result);
}

void MonitoringArchivesService::CloseArchive(const std::string& token) const {
  engine_.Archives().DiscardArchive("", token);
}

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
    written = engine.Archives().WriteArchive(
        ctx, scope, [&file](std::string_view bytes) { return file.Write(bytes); });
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

l10n::Result<ArchivePlanDTO> MonitoringArchivesService::PlanArchive(
    const base::Context& ctx, const ArchiveScopeDTO& scope) const {
  auto plan = engine_.Archives().PlanArchive(ctx, FromArchiveScopeDTO(scope));
  if (!plan) return std::unexpected(plan.error());
  return ToArchivePlanDTO(*plan);
}

l10n::Result<std::optional<SavedArchiveDTO>> MonitoringArchivesService::ExportArchive(
    const base::Context& ctx, const ArchiveScopeDTO& dto) const {
  const app::ArchiveScope scope = FromArchiveScopeDTO(dto);
  auto plan = engine_.Archives().PlanArchive(ctx, scope);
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

void MonitoringArchivesService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  methods.Bind(k, "PlanArchive",
               [this](Ctx ctx, ArchiveScopeDTO scope) { return PlanArchive(ctx, scope); });
  // The call waits for the user in the save dialog.
  methods.BindLong(k, "ExportArchive",
                   [this](Ctx ctx, ArchiveScopeDTO scope) { return ExportArchive(ctx, scope); });
  // The call waits for the user in the file dialog, or for the page's chooser.
  methods.BindLong(k, "OpenArchive",
                   [this](Ctx ctx, ArchiveTargetDTO target) { return OpenArchive(ctx, target); });
  methods.Bind(k, "ReviewArchive", [this](Ctx ctx, S token, ArchiveTargetDTO target) {
    return ReviewArchive(ctx, token, target);
  });
  methods.Bind(k, "ImportArchive", [this](Ctx ctx, S token, ArchiveChoicesDTO choices) {
    return ImportArchive(ctx, token, choices);
  });
  methods.Bind(k, "CloseArchive", [this](Ctx, S token) -> l10n::Result<void> {
    CloseArchive(token);
    return {};
  });
}

}  // namespace dravo::api
