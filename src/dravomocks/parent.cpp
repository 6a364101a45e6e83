#include "dravomocks/parent.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/context.h"

namespace dravo::dravomocks {

ParentWatch& ParentWatch::Captured() {
  static ParentWatch parent(static_cast<int>(::getppid()));
  return parent;
}

ParentWatch::ParentWatch(int pid) : pid_(pid) {
  if (pid_ <= 0) return;
#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0 && errno == ESRCH) gone_at_start_ = true;
#endif
}

ParentWatch::~ParentWatch() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ParentWatch::Gone() const {
  if (pid_ <= 0) return false;
  if (gone_at_start_) return true;
  if (pidfd_ >= 0) {
    pollfd fd{.fd = pidfd_, .events = POLLIN, .revents = 0};
    return ::poll(&fd, 1, 0) > 0;
  }
  // Polled: an orphan is handed to another process, and a vanished process answers ESRCH.
  return ::getppid() != pid_ || (::kill(pid_, 0) != 0 && errno == ESRCH);
}

bool ParentWatch::Wait(std::stop_token stop, std::chrono::milliseconds interval) const {
  while (!stop.stop_requested()) {
    if (Gone()) return true;
    if (pid_ > 0 && pidfd_ >= 0) {
      // Short slices, so that a stop is seen soon.
      constexpr int kSliceMs = 100;
      pollfd fd{.fd = pidfd_, .events = POLLIN, .revents = 0};
      if (::poll(&fd, 1, kSliceMs) > 0) return true;
    } else {
      base::SleepFor(base::Context(stop), interval);
    }
  }
  return false;
}

}  // namespace dravo::dravomocks
