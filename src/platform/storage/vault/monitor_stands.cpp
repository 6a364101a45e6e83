#include <utility>

#include "domain/uptime/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

namespace {

Error Invalid(const std::string& folder, Error cause) {
  return Error::Wrap(std::move(cause), "platform.vault.error.folder-stands-invalid",
                     {{"folder", folder}});
}

// The folder above, or the empty path (the root) when there is none.
std::string ParentOf(const std::string& folder) {
  const auto cut = folder.rfind('/');
  return cut == std::string::npos ? std::string() : folder.substr(0, cut);
}

}  // namespace

Result<std::optional<Monitors::StandsFile>> Monitors::ReadStands(const std::string& folder) const {
  const fs::path path = root_ / folder / kFolderStandsFile;
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) {
    if (l10n::IsNotExist(bytes.error())) return std::nullopt;
    return std::unexpected(Invalid(folder, bytes.error()));
  }
  uptime::FolderFile file;
  if (auto r = DecodeJSON(path, *bytes, file); !r)
    return std::unexpected(Invalid(folder, r.error()));
  file = uptime::Normalize(file);
  if (auto r = uptime::Validate(file); !r) return std::unexpected(Invalid(folder, r.error()));
  return StandsFile{.stands = std::move(file.stands), .revision = RevisionOf(*bytes)};
}

uptime::OwnStandsRead Monitors::OwnStands(const base::Context&, std::string_view folder) {
  uptime::OwnStandsRead read;
  auto path = Folders().Within(folder);
  if (!path) {
    read.error = path.error();
    return read;
  }
  const std::string rel = RelativeTo(root_, *path);
  if (rel.empty()) return read;  // the root never has stands
  auto own = ReadStands(rel);
  if (!own) {
    read.found = true;
    read.error = own.error();
  } else if (*own) {
    read.found = true;
    read.stands = std::move((*own)->stands);
  }
  return read;
}

uptime::StandsSource Monitors::Stands(const base::Context& ctx) {
  return [this, ctx](const std::string& folder) { return OwnStands(ctx, folder); };
}

Result<MonitorFolderStands> Monitors::StandsOf(const std::string& folder) const {
  MonitorFolderStands record;
  record.folder = folder;
  auto own = ReadStands(folder);
  if (!own) return std::unexpected(own.error());
  if (*own) {
    record.own = std::move((*own)->stands);
    record.revision = std::move((*own)->revision);
    record.own_file = true;
  }
  for (std::string above = ParentOf(folder); !above.empty(); above = ParentOf(above)) {
    auto inherited = ReadStands(above);
    if (!inherited) return std::unexpected(inherited.error());
    if (!*inherited) continue;
    record.inherited = std::move((*inherited)->stands);
    record.from = above;
    break;
  }
  return record;
}

Result<MonitorFolderStands> Monitors::FolderStands(const base::Context&, std::string_view folder) {
  auto path = Folders().Existing(folder);
  if (!path) return std::unexpected(path.error());
  return StandsOf(RelativeTo(root_, *path));
}

Result<MonitorFolderStands> Monitors::SaveFolderStands(const base::Context&,
                                                       std::string_view folder,
                                                       const uptime::FolderFile& file,
                                                       std::string_view revision, bool overwrite) {
  const uptime::FolderFile normal = uptime::Normalize(file);
  if (auto r = uptime::Validate(normal); !r) return std::unexpected(r.error());
  std::lock_guard writes(writes_);
  auto dir = Folders().Existing(folder);
  if (!dir) return std::unexpected(dir.error());
  const fs::path path = *dir / kFolderStandsFile;
  std::optional<std::string> current;
  if (auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit)) {
    current = std::move(*bytes);
  } else if (!l10n::IsNotExist(bytes.error())) {
    return std::unexpected(bytes.error());
  }
  std::optional<std::string> next;  // none: the folder is to have no file
  if (!normal.stands.empty()) {
    auto encoded = EncodeJSON(path, normal);
    if (!encoded) return std::unexpected(encoded.error());
    next = std::move(*encoded);
  }
  if (!overwrite) {
    const bool agreed =
        current ? RevisionOf(*current) == revision || current == next : revision.empty() || !next;
    if (!agreed) return std::unexpected(kFolderStandsChanged);
  }
  if (next) {
    if (auto r = WriteFileAtomic(path, *next); !r) return std::unexpected(r.error());
  } else if (current) {
    if (auto r = RemoveIfPresent(path); !r) {
      return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.delete-folder-stands"));
    }
  }
  return StandsOf(RelativeTo(root_, *dir));
}

}  // namespace dravo::vault
