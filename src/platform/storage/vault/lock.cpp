#include "platform/storage/vault/lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/filelock/filelock.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/layout.h"

namespace dravo::vault {

namespace {

// The open file must be the regular file now at the path (a link or a swap is refused).
Result<void> SameAsPath(const safefs::File& file, const fs::path& path) {
  auto opened = file.Stat();
  if (!opened) return std::unexpected(opened.error());
  auto entry = safefs::Lstat(path);
  if (!entry) return std::unexpected(entry.error());
  if (!entry->IsRegular() || !opened->SameFile(*entry)) {
    return std::unexpected(Error::Named(path.filename().string(), safefs::kNotRegular));
  }
  return {};
}

}  // namespace

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
  if (this != &other) {
    Release();
    file_ = std::move(other.file_);
  }
  return *this;
}

void WorkspaceLock::Release() {
  if (!file_.is_open()) return;
  filelock::Unlock(file_);
  (void)file_.Close();
}

Result<WorkspaceLock> LockWorkspace(std::string_view folder) {
  Layout layout(folder);
  if (!safefs::CheckDir(layout.MetaDir())) {
    return std::unexpected(detail::ServiceEntryRefused(layout, layout.MetaDir()));
  }
  fs::path path = layout.Lock();
  if (!safefs::CheckFile(path)) return std::unexpected(detail::ServiceEntryRefused(layout, path));
  if (auto r = safefs::MakeFolders(layout.MetaDir(), kMetaDirMode); !r)
    return std::unexpected(r.error());
  // Folders made before are tightened when the workspace is next opened.
  (void)::chmod(layout.MetaDir().c_str(), kMetaDirMode);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    // A link put there after the check.
    if (errno == ELOOP) return std::unexpected(detail::ServiceEntryRefused(layout, path));
    return std::unexpected(Error::Os("open", path.string(), errno));
  }
  safefs::File file(fd, path);
  if (!SameAsPath(file, path)) return std::unexpected(detail::ServiceEntryRefused(layout, path));
  if (auto r = filelock::TryLock(file); !r) {
    if (r.error().Is(filelock::kBusy)) return std::unexpected(kOpenElsewhere);
    return std::unexpected(r.error());
  }
  return WorkspaceLock(std::move(file));
}

}  // namespace dravo::vault
