#pragma once

// A clock for tests that moves only when told to, or by itself once every thread that uses it
// is waiting on one of its timers: it then jumps to the earliest timer. A run has two such
// threads, the run itself and its limit watcher.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "chainrun/clock.h"

namespace dravo::chainrun {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(base::Time start, int threads = 2) : now_(start), threads_(threads) {}

  std::shared_ptr<Timer> After(Duration duration) override;
  base::Time Now() override;
  // Moves the time on and fires the timers that are then due.
  void Advance(Duration duration);

 private:
  class FakeTimer;
  bool Wait(FakeTimer& timer, const std::stop_token& stop);
  void FireDue();  // under mu_

  std::mutex mu_;
  std::condition_variable_any changed_;
  base::Time now_;
  int threads_;
  int sleeping_ = 0;
  std::vector<std::weak_ptr<FakeTimer>> timers_;
};

}  // namespace dravo::chainrun
