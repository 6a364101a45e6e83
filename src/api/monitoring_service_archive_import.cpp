// Importing an archive from the monitoring page: the file is chosen and read once, staged under a
// token, reviewed with other options, and imported exactly as last shown.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "api/methods.h"
#include "api/monitoring_archive_import_dto.h"
#include "api/monitoring_service.h"
#include "api/shell.h"
#include "app/monitoring/monitoring_engine.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/archive/zip_io.h"

namespace dravo::api {

namespace {

// Lets the archive reader fetch any range of an open file. It keeps a reference, so the File must
// outlive it.
class FileSource final : public archive::Source {
 public:
  explicit FileSource(const safefs::File& file) : file_(file) {}
  // Reads at a given offset without moving the descriptor's own position, and goes on after short
  // reads until the request is filled. A count below `size` therefore means the end of the file:
  // asking for 10 bytes at offset 95 of a 100-byte file gives 5, then 0, and answers 5.
  l10n::Result<std::size_t> ReadAt(std::int64_t offset, char* into,
                                   std::size_t size) const override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(file_.fd(), into + done, size - done, offset + done);
      // A signal interrupted the read before it delivered bytes; the same range is asked for
      // again.
      if (n < 0 && errno == EINTR) continue;
      // An error discards the count of bytes already read, so the caller must not use what is in
      // `into`.
      if (n < 0) return std::unexpected(l10n::Error::Os("read", file_.path().string(), errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  const safefs::File& file_;
};

// "/home/backup.zip" gives "backup.zip"; a path ending in a slash gives an empty name.
std::string LastElement(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

// Failures leave in two ways. One that ArchiveProblemOf recognises becomes a successful answer
// with `problem` set, so the page can show it beside the file's name and size; any other,
// including a file that does not open, is returned as an error.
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
  // The FileSource is a temporary that ends with this statement, so it can serve reads only while
  // StageArchive runs.
  auto staged = engine.StageArchive(ctx, owner, FileSource(*file), info.size, name,
                                    {.folder = folder, .copy = copy});
  if (staged) return ToArchiveImportDTO(*staged);
  auto problem = ArchiveProblemOf(staged.error());
  if (!problem) return std::unexpected(staged.error());
  // Nothing was staged, so the answer is filled from the file and the request instead of from the
  // engine.
  ArchiveImportDTO refused;
  refused.file_name = name;
  refused.bytes = info.size;
  refused.folder = folder;
  refused.copy = copy;
  refused.problem = std::move(problem);
  return refused;
}

l10n::Result<std::optional<ArchiveImportDTO>> MonitoringService::OpenArchive(
    const base::Context& ctx, const ArchiveTargetDTO& target) const {
  if (opener_ == nullptr) return std::unexpected(kShellUnavailable);
  auto path =
      opener_->ChooseFile(FileRequest{.title = l10n::T("api.monitoring-service.open-archive"),
                                      .button = l10n::T("api.shell.choose-button")});
  if (!path) return std::unexpected(path.error());
  // An empty path means no file was picked, which is answered as no value and kept apart from an
  // error.
  if (path->empty()) return std::nullopt;
  // The owner given here is the same one that goes with the token in ReviewArchive, ImportArchive
  // and CloseArchive.
  auto staged = StageArchiveFile(ctx, engine_, "", *path, target.folder, target.copy);
  if (!staged) return std::unexpected(staged.error());
  return std::move(*staged);
}

// Works from the token alone and takes no path, so other options need no second choice of file.
// Unlike StageArchiveFile, it passes each engine failure on as an error and never fills in a
// refused answer itself.
l10n::Result<ArchiveImportDTO> MonitoringService::ReviewArchive(
    const base::Context& ctx, const std::string& token, const ArchiveTargetDTO& target) const {
  auto staged =
      engine_.ReviewArchive(ctx, "", token, {.folder = target.folder, .copy = target.copy});
  if (!staged) return std::unexpected(staged.error());
  return ToArchiveImportDTO(*staged);
}

l10n::Result<ArchiveImportResultDTO> MonitoringService::ImportArchive(
    const base::Context& ctx, const std::string& token, const ArchiveChoicesDTO& choices) const {
  auto result = engine_.ImportArchive(ctx, "", token, FromArchiveChoicesDTO(choices));
  if (!result) return std::unexpected(result.error());
  return ToArchiveImportResultDTO(*result);
}

// Gives nothing back, so the page is not told whether the token still stood for a staged archive.
void MonitoringService::CloseArchive(const std::string& token) const {
  engine_.DiscardArchive("", token);
}

void MonitoringService::BindArchiveImport(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const std::string k(kServiceName);
  methods.Bind(k, "OpenArchive",
               [this](Ctx ctx, ArchiveTargetDTO target) { return OpenArchive(ctx, target); });
  methods.Bind(k, "ReviewArchive", [this](Ctx ctx, S token, ArchiveTargetDTO target) {
    return ReviewArchive(ctx, token, target);
  });
  methods.Bind(k, "ImportArchive", [this](Ctx ctx, S token, ArchiveChoicesDTO choices) {
    return ImportArchive(ctx, token, choices);
  });
  // CloseArchive returns nothing, so the lambda names its result type and answers an empty
  // success.
  methods.Bind(k, "CloseArchive", [this](Ctx, S token) -> l10n::Result<void> {
    CloseArchive(token);
    return {};
  });
}

}  // namespace dravo::api
