#include "platform/filelock/filelock.h"

#include <sys/file.h>

#include <cerrno>

namespace dravo::filelock {

const l10n::Error kBusy = l10n::Error::Sentinel("platform.filelock.error.lock-busy");

l10n::Result<void> TryLock(const safefs::File& file) {
  // flock locks belong to the open file description, so another open of the same file in this
  // process is refused as well.
  while (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected(kBusy);
    return std::unexpected(l10n::Error::Os("lock", file.path().string(), errno));
  }
  return {};
}

void Unlock(const safefs::File& file) { ::flock(file.fd(), LOCK_UN); }

}  // namespace dravo::filelock
