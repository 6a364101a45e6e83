#pragma once

// Wakes a waiting worker: a flag that a wait consumes. A nudge given while the worker is busy is
// kept for its next wait, and nudges given before one wait count as one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace dravo::base {

class Nudge {
 public:
  using Clock = std::chrono::steady_clock;

  void Notify() {
    {
      std::lock_guard lock(mu_);
      nudged_ = true;
    }
    cv_.notify_one();
  }

  // Waits for a nudge or a stop request; true when nudged.
  bool Wait(std::stop_token stop) { return WaitUntil(std::move(stop), Clock::time_point::max()); }

  // Waits for a nudge, a stop request or the time; true when nudged.
  bool WaitUntil(std::stop_token stop, Clock::time_point until) {
    std::unique_lock lock(mu_);
    const bool nudged = until == Clock::time_point::max()
                            ? cv_.wait(lock, stop, [this] { return nudged_; })
                            : cv_.wait_until(lock, stop, until, [this] { return nudged_; });
    if (nudged) nudged_ = false;
    return nudged;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool nudged_ = false;
};

}  // namespace dravo::base
