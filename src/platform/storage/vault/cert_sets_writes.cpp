// The writers of the certificate set store: saving, deleting and moving set files, and the
// folder operations.

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "domain/certcheck/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/tree.h"

namespace dravo::vault {

namespace {

using certcheck::SetID;

FolderTree Folders(const fs::path& root) {
  return FolderTree{.root = root,
                    .validate = certcheck::ValidateFolderName,
                    .slug = {},
                    .exists = certcheck::kFolderExists,
                    .missing = certcheck::kFolderNotFound,
                    .outside = certcheck::kOutsideSets,
                    .into = certcheck::kFolderIntoItself};
}

Result<fs::path> FolderWithin(const fs::path& root, std::string_view folder) {
  auto dir = Within(root, folder);
  if (!dir) return std::unexpected(certcheck::kOutsideSets);
  return dir;
}

Result<void> MakeFolder(const fs::path& dir) {
  if (auto r = safefs::MakeFolders(dir, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder"));
  }
  return {};
}

const certcheck::Set& SetOf(const CertSetEntry& entry) { return entry; }

}  // namespace

void CertSets::Remember(const std::string& id, const fs::path& path) {
  std::lock_guard lock(mu_);
  index_.Remember(id, path);
}

void CertSets::ForgetIndex() {
  std::lock_guard lock(mu_);
  index_.Reset();
}

Result<CertSetEntry> CertSets::Create(std::string_view folder, CertSetEntry entry) {
  auto dir = FolderWithin(root_, folder);
  if (!dir) return std::unexpected(dir.error());
  if (auto r = MakeFolder(*dir); !r) return std::unexpected(r.error());
  auto path = UniquePath(*dir, Slugify(entry.name), kCertSetSuffix);
  if (!path) return std::unexpected(path.error());
  auto revision = WriteRevised(*path, SetOf(entry));
  if (!revision) return std::unexpected(revision.error());
  entry.folder = RelativeTo(root_, *dir);
  entry.revision = std::move(*revision);
  Remember(entry.id.String(), *path);
  return entry;
}

Result<CertSetEntry> CertSets::Update(const fs::path& current, CertSetEntry entry) {
  const fs::path dir = current.parent_path();
  const std::string slug = Slugify(entry.name);
  fs::path target = current;
  if (dir / (slug + std::string(kCertSetSuffix)) != current) {
    auto free = UniquePath(dir, slug, kCertSetSuffix, FreeOrCurrent(current));
    if (!free) return std::unexpected(free.error());
    target = *free;
  }
  auto old_path = RenameSameFile(current, target);
  if (!old_path) return std::unexpected(old_path.error());
  auto revision = WriteRevised(target, SetOf(entry));
  if (!revision) return std::unexpected(revision.error());
  // The new file is written before the old one goes; should removing it fail, the next scan
  // sees two files of one identifier and keeps both.
  if (*old_path != target) {
    if (auto r = RemoveIfPresent(*old_path); !r) {
      return std::unexpected(
          Error::Wrap(r.error(), "platform.vault.error.delete-previous-certificate-check-file"));
    }
  }
  entry.folder = RelativeTo(root_, dir);
  entry.revision = std::move(*revision);
  Remember(entry.id.String(), target);
  return entry;
}

Result<CertSetEntry> CertSets::SaveChecked(std::string_view folder, const CertSetEntry& given,
                                           bool check_revision) {
  std::lock_guard writes(writes_);
  CertSetEntry entry = given;
  static_cast<certcheck::Set&>(entry) = certcheck::Normalize(SetOf(given));
  if (auto valid = certcheck::Validate(entry); !valid) return std::unexpected(valid.error());
  if (entry.id.empty()) {
    return std::unexpected(Error::New("platform.vault.error.certificate-check-no-id"));
  }
  auto current = Locate(entry.id);
  if (!current) {
    // A set whose file is gone, also one deleted while it was edited, is written anew.
    if (current.error().Is(certcheck::kSetNotFound)) return Create(folder, std::move(entry));
    return std::unexpected(current.error());
  }
  if (check_revision) {
    if (auto r = EnsureRevision(*current, given.revision, SetOf(entry), kCertificateCheckChanged);
        !r) {
      return std::unexpected(r.error());
    }
  }
  return Update(*current, std::move(entry));
}

Result<CertSetEntry> CertSets::Save(const base::Context&, std::string_view folder,
                                    const CertSetEntry& entry) {
  return SaveChecked(folder, entry, true);
}

Result<CertSetEntry> CertSets::Overwrite(const base::Context&, std::string_view folder,
                                         const CertSetEntry& entry) {
  return SaveChecked(folder, entry, false);
}

Result<void> CertSets::Delete(const base::Context&, const SetID& id) {
  std::lock_guard writes(writes_);
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path->string(), errno),
                                       "platform.vault.error.delete-certificate-check"));
  }
  std::lock_guard lock(mu_);
  index_.Forget(id.String());
  return {};
}

Result<void> CertSets::Move(const base::Context&, const SetID& id, std::string_view folder) {
  std::lock_guard writes(writes_);
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  auto dir = FolderWithin(root_, folder);
  if (!dir) return std::unexpected(dir.error());
  if (path->parent_path() == *dir) return {};
  if (auto r = MakeFolder(*dir); !r) return std::unexpected(r.error());
  std::string name = path->filename().string();
  name.resize(name.size() - kCertSetSuffix.size());
  auto target = UniquePath(*dir, name, kCertSetSuffix);
  if (!target) return std::unexpected(target.error());
  if (std::rename(path->c_str(), target->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", path->string(), errno),
                                       "platform.vault.error.move-certificate-check"));
  }
  Remember(id.String(), *target);
  return {};
}

// ---- Folders ----

Result<std::string> CertSets::CreateFolder(const base::Context&, std::string_view parent,
                                           std::string_view name) {
  return Folders(root_).Create(parent, name);
}

Result<std::string> CertSets::RenameFolder(const base::Context&, std::string_view folder,
                                           std::string_view name) {
  std::lock_guard writes(writes_);
  auto renamed = Folders(root_).Rename(folder, name);
  if (renamed) ForgetIndex();
  return renamed;
}

Result<std::string> CertSets::MoveFolder(const base::Context&, std::string_view folder,
                                         std::string_view target) {
  std::lock_guard writes(writes_);
  auto moved = Folders(root_).Move(folder, target);
  if (moved) ForgetIndex();
  return moved;
}

Result<void> CertSets::DeleteFolder(const base::Context&, std::string_view folder) {
  std::lock_guard writes(writes_);
  auto removed = Folders(root_).Remove(folder);
  if (removed) ForgetIndex();
  return removed;
}

}  // namespace dravo::vault
