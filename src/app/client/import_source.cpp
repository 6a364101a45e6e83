// Reading what an import holds: a chosen file, pasted text or a download, each at most 16 MiB.

#include "app/client/import_source.h"

#include <filesystem>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/errors.h"
#include "platform/safefs/safefs.h"

namespace dravo::app {

namespace {

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

l10n::Error ReadFailure(const std::string& path, const l10n::Error& cause) {
  return ImportError{.code = std::string(kImportCodeFileUnreadable),
                     .err = l10n::Error::Wrap(cause, "core.import-scenarios.error.read-file",
                                              {{"file", BaseName(path)}})}
      .ToError();
}

l10n::Error NotFile(const std::string& path) {
  return ImportError{
      .code = std::string(kImportCodeFileUnreadable),
      .err = l10n::Error::New("core.import-scenarios.error.not-file", {{"file", BaseName(path)}})}
      .ToError();
}

l10n::Error TooLarge() {
  return ImportError{.code = std::string(kImportCodeTooLarge), .err = importing::kTooLarge}
      .ToError();
}

l10n::Error FetchFailure(const fetch::Error& failure) {
  return ImportError{
      .code = std::string(failure.code), .status = failure.status, .err = failure.ToError()}
      .ToError();
}

}  // namespace

std::string FileStem(std::string_view path) {
  std::string_view name = base::TrimSpace(path);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name = name.substr(slash + 1);
  }
  if (name.empty() || name == "." || name == "..") return {};
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(base::TrimSpace(name));
}

l10n::Result<std::string> ReadImportFile(const std::string& path) {
  // Examined before it is opened: opening a FIFO for reading would wait for a writer.
  auto info = safefs::Lstat(path);
  if (!info) return std::unexpected(ReadFailure(path, info.error()));
  if (!info->IsRegular()) return std::unexpected(NotFile(path));
  if (info->size > static_cast<std::int64_t>(importing::kMaxInput)) {
    return std::unexpected(TooLarge());
  }
  // Without following a link and without blocking; what it opened is checked again.
  auto file = safefs::Open(path);
  if (!file) {
    if (file.error().Is(safefs::kNotRegular) || file.error().Is(safefs::kSymbolicLink)) {
      return std::unexpected(NotFile(path));
    }
    return std::unexpected(ReadFailure(path, file.error()));
  }
  auto bytes = file->Read(importing::kMaxInput + 1);
  if (!bytes) return std::unexpected(ReadFailure(path, bytes.error()));
  if (bytes->size() > importing::kMaxInput) return std::unexpected(TooLarge());
  return std::move(*bytes);
}

std::string FreeName(std::string_view base, const std::vector<std::string>& taken) {
  const auto free = [&](std::string_view name) {
    for (const auto& other : taken) {
      if (base::utf8::EqualFold(other, name)) return false;
    }
    return true;
  };
  if (free(base)) return std::string(base);
  for (std::size_t n = 2;; ++n) {
    std::string name = std::string(base) + " " + std::to_string(n);
    if (free(name)) return name;
  }
}

l10n::Result<ImportBytes> ReadImportSource(const base::Context& ctx, const fetch::Fetcher& fetcher,
                                           const ImportSource& source) {
  if (source.kind == kImportURL) {
    auto document = fetcher.Fetch(ctx, source.url);
    if (!document) return std::unexpected(FetchFailure(document.error()));
    return ImportBytes{.bytes = std::move(document->body),
                       .url = std::move(document->url),
                       .source_name = FileStem(document->name)};
  }
  if (source.kind == kImportFile) {
    auto bytes = ReadImportFile(source.path);
    if (!bytes) return std::unexpected(bytes.error());
    return ImportBytes{.bytes = std::move(*bytes), .url = {}, .source_name = FileStem(source.path)};
  }
  if (source.kind == kImportText) {
    if (source.text.size() > importing::kMaxInput) return std::unexpected(TooLarge());
    return ImportBytes{.bytes = source.text, .url = {}, .source_name = FileStem(source.name)};
  }
  return std::unexpected(kImportSourceUnknown);
}

}  // namespace dravo::app
