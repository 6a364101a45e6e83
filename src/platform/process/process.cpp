#include "platform/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/scope_guard.h"

namespace dravo::process {

namespace {

using Clock = std::chrono::steady_clock;

// kill(pid, 0) fails with ESRCH once the process is gone; EPERM means it exists under another
// user.
bool Exists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

int OpenPidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

bool WaitForExit(int pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return true;
  const auto deadline = Clock::now() + timeout;
  // A pidfd becomes readable when the process ends, also when it lingers as a zombie.
  if (int fd = OpenPidfd(pid); fd >= 0) {
    base::ScopeGuard close([fd] { ::close(fd); });
    for (;;) {
      const auto left =
          std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                   std::chrono::milliseconds(0));
      pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;
      if (ready == 0 && Clock::now() >= deadline) return false;
      if (ready < 0 && errno != EINTR) break;  // fall back to asking below
    }
  } else if (errno == ESRCH) {
    return true;
  }
  // Without pidfds (older kernels): ask every 50 ms.
  while (Exists(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace dravo::process
