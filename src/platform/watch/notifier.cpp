#include "platform/watch/notifier.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dravo::watch {

const l10n::Error kChangesLost = l10n::Error::Sentinel("platform.watch.error.changes-lost");

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_DELETE |
                                IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_DONT_FOLLOW | IN_EXCL_UNLINK;

unsigned OpsOf(std::uint32_t mask) {
  unsigned ops = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops |= kCreate;
  if (mask & IN_MODIFY) ops |= kWrite;
  if (mask & IN_ATTRIB) ops |= kChmod;
  if (mask & IN_DELETE) ops |= kRemove;
  if (mask & IN_MOVED_FROM) ops |= kRename;
  return ops;
}

bool Below(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner[outer.size()] == '/' && inner.starts_with(outer);
}

}  // namespace

l10n::Result<Notifier> Notifier::New() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(l10n::Error::Os("inotify_init1", "", errno));
  return Notifier(safefs::File(fd, "inotify"));
}

l10n::Result<void> Notifier::Add(const std::string& folder) {
  int wd = ::inotify_add_watch(file_.fd(), folder.c_str(), kMask);
  if (wd < 0) return std::unexpected(l10n::Error::Os("inotify_add_watch", "", errno));
  Folder entry{folder};
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0) {
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
  }
  // The same folder under a new name (moved, then added again) keeps its watch descriptor.
  folders_[wd] = std::move(entry);
  return {};
}

void Notifier::Forget(int wd) {
  if (folders_.erase(wd) > 0) ::inotify_rm_watch(file_.fd(), wd);
}

// A folder moved away still reports under its old name: end its watch, and those of the folders
// below it, unless the name still leads to the same folder (it was added again under the new
// name already). Folders moved within the watched tree are added again by the caller.
void Notifier::DropIfMoved(int wd) {
  auto it = folders_.find(wd);
  if (it == folders_.end()) return;
  std::string moved = it->second.path;
  std::vector<int> stale;
  for (const auto& [other, folder] : folders_) {
    if (other != wd && !Below(folder.path, moved)) continue;
    struct stat st;
    bool same = ::lstat(folder.path.c_str(), &st) == 0 && st.st_dev == folder.device &&
                st.st_ino == folder.inode;
    if (!same) stale.push_back(other);
  }
  for (int s : stale) Forget(s);
}

void Notifier::Read(std::vector<Notification>& notifications, std::vector<l10n::Error>& failures) {
  // One read at a time, so that a flood of notifications leaves room for the caller's timers.
  alignas(struct inotify_event) char buffer[64 * 1024];
  ssize_t n;
  do {
    n = ::read(file_.fd(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno != EAGAIN) failures.push_back(l10n::Error::Os("read", "inotify", errno));
    return;
  }
  for (ssize_t pos = 0; pos < n;) {
    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + pos);
    pos += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    if (event->mask & IN_Q_OVERFLOW) {
      failures.push_back(kChangesLost);
      continue;
    }
    if (event->mask & IN_IGNORED) {
      folders_.erase(event->wd);
      continue;
    }
    if (event->mask & IN_MOVE_SELF) {
      DropIfMoved(event->wd);
      continue;
    }
    // The folder's own removal is also reported by its parent, under the name that counts.
    if (event->mask & (IN_DELETE_SELF | IN_UNMOUNT)) continue;
    auto it = folders_.find(event->wd);
    if (it == folders_.end() || event->len == 0) continue;
    unsigned ops = OpsOf(event->mask);
    if (ops == 0) continue;
    notifications.push_back(Notification{it->second.path + "/" + event->name, ops});
  }
}

l10n::Result<void> Notifier::Close() {
  folders_.clear();
  return file_.Close();
}

}  // namespace dravo::watch
