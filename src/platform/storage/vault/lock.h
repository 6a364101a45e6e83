#pragma once

// The lock that lets one process at a time open a workspace folder. It is a lock of the open
// lock file, so a crash releases it and a leftover lock file never blocks a later open.

#include <string_view>

#include "l10n/error.h"
#include "platform/safefs/safefs.h"

namespace dravo::vault {

class WorkspaceLock {
 public:
  WorkspaceLock() = default;
  explicit WorkspaceLock(safefs::File file) : file_(std::move(file)) {}
  WorkspaceLock(WorkspaceLock&&) noexcept = default;
  WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;
  ~WorkspaceLock() { Release(); }

  bool held() const { return file_.is_open(); }
  // Unlocks and closes the lock file; later calls do nothing.
  void Release();

 private:
  safefs::File file_;
};

// Takes the workspace's lock, creating the service folder and the lock file when missing.
// A lock held elsewhere gives kOpenElsewhere; a service entry that is a symbolic link or was
// swapped meanwhile gives kSymlinkWhereService naming it.
l10n::Result<WorkspaceLock> LockWorkspace(std::string_view folder);

}  // namespace dravo::vault
