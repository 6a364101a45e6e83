#include "platform/storage/vault/manifest.h"

#include <optional>

#include "base/quote.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/layout.h"

namespace dravo::vault {

namespace {

struct ManifestCapture {
  std::string mode;
  std::optional<std::vector<std::string>> hosts;  // written as null when there are none

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("mode", &ManifestCapture::mode),
                      Member("hosts", &ManifestCapture::hosts)};
  }
};

struct Manifest {
  std::int64_t format = 0;
  std::string id;
  std::string name;
  std::string created_at;  // RFC 3339 in UTC
  std::optional<ManifestCapture> capture;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("format", &Manifest::format), Member("id", &Manifest::id),
                      Member("name", &Manifest::name), Member("createdAt", &Manifest::created_at),
                      Member("capture", &Manifest::capture, base::json::kOmitEmpty)};
  }
};

// Reads the manifest; a creation time that is not a time is a malformed file.
Result<Manifest> ReadManifest(const fs::path& path, base::Time& created_at) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  Manifest manifest;
  if (auto r = DecodeJSON(path, *bytes, manifest); !r) return std::unexpected(r.error());
  created_at = base::Time{};
  if (!manifest.created_at.empty()) {
    auto parsed = base::ParseTime(manifest.created_at);
    if (!parsed) {
      base::json::Error failure{base::json::Error::Kind::kEncode, 0, "createdAt",
                                base::json::Expected::kString,
                                "cannot parse " + base::Quote(manifest.created_at) + " as a time"};
      return std::unexpected(Malformed(path, *bytes, failure));
    }
    created_at = *parsed;
  }
  return manifest;
}

}  // namespace

Result<workspace::Workspace> ReadWorkspace(std::string_view folder) {
  if (auto r = CheckLayout(folder); !r) return std::unexpected(r.error());
  Layout layout(folder);
  fs::path path = layout.Manifest();
  base::Time created_at{};
  auto manifest = ReadManifest(path, created_at);
  if (!manifest) {
    if (l10n::IsNotExist(manifest.error())) return std::unexpected(workspace::kNotWorkspace);
    return std::unexpected(manifest.error());
  }
  if (manifest->format > kManifestFormat) {
    return std::unexpected(Error::New("platform.vault.error.workspace-created-newer-version-dravo",
                                      {{"format", std::to_string(manifest->format)}}));
  }
  workspace::Workspace w;
  w.id = manifest->id;
  w.name = manifest->name;
  w.directory = layout.Root().string();
  w.created_at = created_at;
  w.capture = workspace::InterceptEverything();
  if (manifest->capture) {
    workspace::CaptureRules rules{manifest->capture->mode,
                                  manifest->capture->hosts.value_or(std::vector<std::string>{})};
    auto normal = rules.Normalize();
    if (!normal) {
      return std::unexpected(Error::Wrap(normal.error(), "platform.vault.error.traffic-filter",
                                         {{"path", path.string()}}));
    }
    w.capture = std::move(*normal);
  }
  if (w.id.empty()) {
    return std::unexpected(
        Error::New("platform.vault.error.workspace-description-no-id", {{"path", path.string()}}));
  }
  if (auto r = w.Validate(); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.workspace-description",
                                       {{"path", path.string()}}));
  }
  return w;
}

Result<void> WriteWorkspace(std::string_view id, std::string_view name, std::string_view folder,
                            base::Time created_at, std::string_view capture_mode,
                            const std::vector<std::string>& capture_hosts) {
  if (auto r = workspace::ValidateName(name); !r) return r;
  if (folder.empty()) return std::unexpected(workspace::kDirectoryUnset);
  Layout layout(folder);
  if (auto r = CheckLayout(folder); !r) return r;
  if (auto r = safefs::MakeFolders(layout.MetaDir(), kMetaDirMode); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.vault.error.create-workspace-service-folder"));
  }
  if (auto r = safefs::WriteFile(layout.IgnoreFile(), kIgnoreRules, kFileMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.write-ignore-rules"));
  }
  for (const auto& dir : {layout.Collections(), layout.Environments(), layout.Notes(),
                          layout.Mocks(), layout.MockServers()}) {
    if (auto r = safefs::MakeFolders(dir, kDirMode); !r) {
      return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder-4",
                                         {{"name", dir.filename().string()}}));
    }
  }
  Manifest manifest;
  manifest.format = kManifestFormat;
  manifest.id = std::string(id);
  manifest.name = std::string(name);
  manifest.created_at = base::FormatTime(created_at);
  if (!capture_mode.empty() && capture_mode != workspace::kCaptureAll) {
    ManifestCapture capture{std::string(capture_mode), std::nullopt};
    if (!capture_hosts.empty()) capture.hosts = capture_hosts;
    manifest.capture = std::move(capture);
  }
  return WriteJSON(layout.Manifest(), manifest);
}

}  // namespace dravo::vault
