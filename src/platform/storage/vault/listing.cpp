#include "platform/storage/vault/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "l10n/lang.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

namespace {

EntryType TypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kFolder;
  if (S_ISREG(mode)) return EntryType::kFile;
  return EntryType::kOther;
}

}  // namespace

Result<std::vector<Entry>> ListFolder(const fs::path& folder, bool hidden) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::Os("open", folder.string(), errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return std::unexpected(Error::Os("opendir", folder.string(), err));
  }
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == ".." || (!hidden && IsHidden(name))) continue;
    Entry entry{.name = std::move(name)};
    if (d->d_type == DT_DIR) {
      entry.type = EntryType::kFolder;
    } else if (d->d_type == DT_REG) {
      entry.type = EntryType::kFile;
    } else if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.type = TypeOf(st.st_mode);
      }
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return std::unexpected(Error::Os("readdir", folder.string(), err));
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool IsFolderLink(const fs::path& folder, const Entry& entry) {
  if (entry.type != EntryType::kOther) return false;
  const fs::path path = folder / entry.name;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderLinkReason() { return l10n::T("platform.vault.problem.symlink-folder"); }

Problem SkippedFolderLink(const fs::path& link) {
  return ProblemAt(
      link, l10n::T("platform.vault.problem.folder-skipped", {{"reason", FolderLinkReason()}}));
}

}  // namespace dravo::vault
