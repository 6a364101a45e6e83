#include "platform/storage/vault/tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

namespace {

bool Exists(const fs::path& path) { return safefs::Stat(path).has_value(); }

bool Below(const fs::path& path, const fs::path& folder) {
  std::string p = path.string();
  std::string f = folder.string();
  return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/';
}

Result<void> MakeFolder(const fs::path& path) {
  if (auto r = safefs::MakeFolders(path, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder"));
  }
  return {};
}

}  // namespace

std::string FolderTree::Slug(std::string_view name) const {
  return slug ? slug(name) : Slugify(name);
}

Result<fs::path> FolderTree::Within(std::string_view folder) const {
  auto path = vault::Within(root, folder);
  if (!path) return std::unexpected(outside);
  return *path;
}

Result<fs::path> FolderTree::Existing(std::string_view folder) const {
  auto path = Within(folder);
  if (!path) return path;
  if (RelativeTo(root, *path).empty()) {
    return std::unexpected(outside);
  }
  auto info = safefs::Lstat(*path);
  if (!info || !info->IsDir()) return std::unexpected(missing);
  return path;
}

Result<std::string> FolderTree::Create(std::string_view parent, std::string_view name) const {
  if (auto r = validate(name); !r) return std::unexpected(r.error());
  auto base = Within(parent);
  if (!base) return std::unexpected(base.error());
  fs::path target = *base / Slug(name);
  if (Exists(target)) return std::unexpected(exists);
  if (auto r = MakeFolder(target); !r) return std::unexpected(r.error());
  return RelativeTo(root, target);
}

Result<std::string> FolderTree::Ensure(std::string_view parent, std::string_view name) const {
  auto base = Within(parent);
  if (!base) return std::unexpected(base.error());
  fs::path target = *base / Slug(name);
  if (auto r = MakeFolder(target); !r) return std::unexpected(r.error());
  return RelativeTo(root, target);
}

Result<std::string> FolderTree::EnsureChain(std::string_view parent,
                                            const std::vector<std::string>& names,
                                            std::vector<std::string>& created) const {
  auto base = Within(parent);
  if (!base) return std::unexpected(base.error());
  if (auto r = MakeFolder(*base); !r) return std::unexpected(r.error());
  fs::path current = *base;
  for (const auto& name : names) {
    fs::path target = current / Slug(name);
    if (!Exists(target)) {
      if (::mkdir(target.c_str(), kDirMode) != 0) {
        return std::unexpected(Error::Wrap(Error::Os("mkdir", target.string(), errno),
                                           "platform.vault.error.create-folder"));
      }
      created.push_back(RelativeTo(root, target));
    }
    current = target;
  }
  return RelativeTo(root, current);
}

void FolderTree::RemoveEmpty(const std::vector<std::string>& created) const {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    auto path = Within(*it);
    if (!path || RelativeTo(root, *path).empty()) continue;
    ::rmdir(path->c_str());  // only an empty folder goes
  }
}

Result<std::string> FolderTree::Rename(std::string_view folder, std::string_view name) const {
  if (auto r = validate(name); !r) return std::unexpected(r.error());
  auto from = Existing(folder);
  if (!from) return std::unexpected(from.error());
  fs::path target = from->parent_path() / Slug(name);
  if (target == *from) return RelativeTo(root, *from);
  // A change of letter case alone names the same entry on case-insensitive file systems.
  if (safefs::Lstat(target) && !SameEntry(*from, target)) return std::unexpected(exists);
  if (std::rename(from->c_str(), target.c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", from->string(), errno),
                                       "platform.vault.error.rename-folder"));
  }
  return RelativeTo(root, target);
}

Result<std::string> FolderTree::Move(std::string_view folder, std::string_view parent) const {
  auto from = Existing(folder);
  if (!from) return std::unexpected(from.error());
  auto into_path = Within(parent);
  if (!into_path) return std::unexpected(into_path.error());
  if (!RelativeTo(root, *into_path).empty()) {
    auto info = safefs::Lstat(*into_path);
    if (!info || !info->IsDir()) return std::unexpected(missing);
  }
  if (*into_path == *from || Below(*into_path, *from))
    return std::unexpected(into.value_or(outside));
  fs::path target = *into_path / from->filename();
  if (target == *from) return RelativeTo(root, *from);
  if (safefs::Lstat(target)) return std::unexpected(exists);
  if (std::rename(from->c_str(), target.c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", from->string(), errno),
                                       "platform.vault.error.move-folder"));
  }
  return RelativeTo(root, target);
}

Result<void> FolderTree::Remove(std::string_view folder) const {
  auto path = Existing(folder);
  if (!path) return std::unexpected(path.error());
  if (auto r = RemoveTree(*path, "platform.vault.error.delete-folder"); !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace dravo::vault
