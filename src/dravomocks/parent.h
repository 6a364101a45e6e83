#pragma once

// The parent process as it was when the program started, and whether it has exited since.
// Linux waits on a process descriptor (pidfd_open); where there is none the parent is polled.
// Without a parent (identifier 0: process 1 of a container's namespace) there is nothing to
// watch and the parent never counts as gone.

#include <chrono>
#include <stop_token>

namespace dravo::dravomocks {

class ParentWatch {
 public:
  // Captures the current parent; called once, first thing in the program.
  static ParentWatch& Captured();

  explicit ParentWatch(int pid);
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;
  ~ParentWatch();

  // Looks without waiting.
  bool Gone() const;
  // Waits until the parent is gone (true) or `stop` is requested (false); never longer than
  // `interval` without looking at `stop`.
  bool Wait(std::stop_token stop, std::chrono::milliseconds interval) const;

 private:
  int pid_;
  int pidfd_ = -1;
  bool gone_at_start_ = false;
};

}  // namespace dravo::dravomocks
