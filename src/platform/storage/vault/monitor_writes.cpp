#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "domain/uptime/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/monitor_ids.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::vault {

namespace {

std::string BaseNameOf(const fs::path& file) {
  std::string name = file.filename().string();
  name.resize(name.size() - kMonitorSuffix.size());
  return name;
}

}  // namespace

Result<MonitorEntry> Monitors::Create(std::string_view folder, MonitorEntry entry) {
  auto dir = Folders().Within(folder);
  if (!dir) return std::unexpected(dir.error());
  if (auto r = safefs::MakeFolders(*dir, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder"));
  }
  auto path = UniquePath(*dir, Slugify(entry.name), kMonitorSuffix);
  if (!path) return std::unexpected(path.error());
  auto revision = WriteRevised(*path, entry);
  if (!revision) return std::unexpected(revision.error());
  MintWritten(entry.id);
  entry.revision = std::move(*revision);
  entry.folder = RelativeTo(root_, *dir);
  Remember(*path, entry);
  Wrote(*path, entry.revision);
  return entry;
}

Result<MonitorEntry> Monitors::Update(const fs::path& current, MonitorEntry entry) {
  const fs::path dir = current.parent_path();
  const std::string slug = Slugify(entry.name);
  fs::path target = current;
  if (dir / (slug + std::string(kMonitorSuffix)) != current) {
    auto free = UniquePath(dir, slug, kMonitorSuffix, FreeOrCurrent(current));
    if (!free) return std::unexpected(free.error());
    target = *free;
  }
  auto old_path = RenameSameFile(current, target);
  if (!old_path) return std::unexpected(old_path.error());
  auto revision = WriteRevised(target, entry);
  if (!revision) return std::unexpected(revision.error());
  if (*old_path != target) {
    if (auto r = RemoveIfPresent(*old_path); !r) {
      return std::unexpected(
          Error::Wrap(r.error(), "platform.vault.error.delete-previous-monitor-file"));
    }
  }
  entry.revision = std::move(*revision);
  entry.folder = RelativeTo(root_, dir);
  Remember(target, entry, current);
  if (*old_path != target) Wrote(*old_path, "");
  Wrote(target, entry.revision);
  return entry;
}

Result<MonitorEntry> Monitors::SaveChecked(const base::Context& ctx, std::string_view folder,
                                           const MonitorEntry& given, bool check) {
  std::lock_guard writes(writes_);
  MonitorEntry entry = Normalize(given);
  if (auto valid = Validate(entry); !valid) return std::unexpected(valid.error());
  if (entry.id.empty()) return std::unexpected(kMonitorNoId);
  auto current = Locate(ctx, entry.id);
  if (!current) {
    if (current.error().Is(uptime::kNotFound)) return Create(folder, std::move(entry));
    return std::unexpected(current.error());
  }
  if (check) {
    if (auto r = EnsureRevision(*current, entry.revision, entry, kMonitorChanged); !r) {
      return std::unexpected(r.error());
    }
  }
  return Update(*current, std::move(entry));
}

Result<MonitorEntry> Monitors::Save(const base::Context& ctx, std::string_view folder,
                                    const MonitorEntry& entry) {
  return SaveChecked(ctx, folder, entry, true);
}

Result<MonitorEntry> Monitors::Overwrite(const base::Context& ctx, std::string_view folder,
                                         const MonitorEntry& entry) {
  return SaveChecked(ctx, folder, entry, false);
}

Result<void> Monitors::Delete(const base::Context& ctx, const uptime::MonitorID& id) {
  std::lock_guard writes(writes_);
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path->string(), errno),
                                       "platform.vault.error.delete-monitor"));
  }
  {
    std::lock_guard lock(mu_);
    index_.Forget(id.String());
    if (known_) known_->Drop(*path);
    built_.reset();
  }
  Wrote(*path, "");
  return {};
}

Result<void> Monitors::Move(const base::Context& ctx, const uptime::MonitorID& id,
                            std::string_view folder) {
  std::lock_guard writes(writes_);
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  auto dir = Folders().Within(folder);
  if (!dir) return std::unexpected(dir.error());
  if (path->parent_path() == *dir) return {};
  if (auto r = safefs::MakeFolders(*dir, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder"));
  }
  auto target = UniquePath(*dir, BaseNameOf(*path), kMonitorSuffix);
  if (!target) return std::unexpected(target.error());
  if (std::rename(path->c_str(), target->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", path->string(), errno),
                                       "platform.vault.error.move-monitor"));
  }
  RememberMove(id.String(), *path, *target);
  Wrote(*path, "");
  if (auto bytes = safefs::ReadFile(*target, safefs::kWorkspaceFileLimit)) {
    Wrote(*target, RevisionOf(*bytes));
  }
  return {};
}

Result<void> Monitors::SaveAll(const base::Context& ctx, const std::vector<MonitorEntry>& entries) {
  struct Write {
    MonitorEntry entry;
    fs::path path;
    std::string previous;
    std::string next;
  };
  std::lock_guard writes(writes_);
  std::vector<Write> planned;
  planned.reserve(entries.size());
  for (const MonitorEntry& given : entries) {
    MonitorEntry entry = Normalize(given);
    if (auto valid = Validate(entry); !valid) {
      return std::unexpected(Error::Wrap(valid.error(), "platform.vault.error.monitor-invalid",
                                         {{"name", entry.name}}));
    }
    auto path = Locate(ctx, entry.id);
    if (!path) return std::unexpected(path.error());
    auto previous = safefs::ReadFile(*path, safefs::kWorkspaceFileLimit);
    if (!previous) return std::unexpected(previous.error());
    auto next = EncodeJSON(*path, entry);
    if (!next) return std::unexpected(next.error());
    if (RevisionOf(*previous) != entry.revision && *previous != *next) {
      return std::unexpected(kMonitorChanged);
    }
    planned.push_back(Write{std::move(entry), *path, std::move(*previous), std::move(*next)});
  }
  for (std::size_t i = 0; i < planned.size(); ++i) {
    auto written = WriteFileAtomic(planned[i].path, planned[i].next);
    if (written) continue;
    std::vector<Error> errors{written.error()};
    for (std::size_t j = 0; j < i; ++j) {
      if (auto r = WriteFileAtomic(planned[j].path, planned[j].previous); !r) {
        errors.push_back(r.error());
      }
    }
    if (errors.size() > 1) MarkStale();  // some files could not be put back
    return std::unexpected(errors.size() == 1 ? errors.front() : Error::Join(std::move(errors)));
  }
  for (const Write& write : planned) Wrote(write.path, RevisionOf(write.next));
  // Thousands of files at once (a folder paused): the catalogue takes the entries as written
  // instead of reading each file back.
  std::lock_guard lock(mu_);
  built_.reset();
  if (!known_) return {};
  for (Write& write : planned) {
    write.entry.revision = RevisionOf(write.next);
    write.entry.folder = RelativeTo(root_, write.path.parent_path());
    known_->Put(write.path, std::move(write.entry));
  }
  return {};
}

// ---- Folders ----

Result<std::string> Monitors::CreateFolder(const base::Context&, std::string_view parent,
                                           std::string_view name) {
  auto folder = Folders().Create(parent, name);
  if (folder) MadeFolder(*folder);
  return folder;
}

Result<std::string> Monitors::EnsureFolder(std::string_view parent, std::string_view name) {
  auto folder = Folders().Ensure(parent, name);
  if (folder) MadeFolder(*folder);
  return folder;
}

Result<std::string> Monitors::EnsureFolders(std::string_view parent,
                                            const std::vector<std::string>& names,
                                            std::vector<std::string>& created) {
  auto folder = Folders().EnsureChain(parent, names, created);
  for (const std::string& made : created) MadeFolder(made);
  return folder;
}

Result<std::string> Monitors::RenameFolder(const base::Context&, std::string_view folder,
                                           std::string_view name) {
  std::lock_guard writes(writes_);
  auto renamed = Folders().Rename(folder, name);
  if (renamed) ForgetIndex();
  return renamed;
}

Result<std::string> Monitors::MoveFolder(const base::Context&, std::string_view folder,
                                         std::string_view parent) {
  std::lock_guard writes(writes_);
  auto moved = Folders().Move(folder, parent);
  if (moved) ForgetIndex();
  return moved;
}

Result<void> Monitors::DeleteFolder(const base::Context&, std::string_view folder) {
  std::lock_guard writes(writes_);
  if (auto r = Folders().Remove(folder); !r) return r;
  ForgetIndex();
  return {};
}

}  // namespace dravo::vault
