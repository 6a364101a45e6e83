#pragma once

// The time source of a chain run: the current time and one-shot timers, so that tests can run
// pauses, waits and the run limit without sleeping.

#include <chrono>
#include <memory>
#include <stop_token>

#include "base/time.h"

namespace dravo::chainrun {

using Duration = std::chrono::nanoseconds;

// Fires once, a set time after it was made.
class Timer {
 public:
  virtual ~Timer() = default;
  // Blocks until the timer fires (true) or `stop` is requested first (false).
  virtual bool Wait(const std::stop_token& stop) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::shared_ptr<Timer> After(Duration duration) = 0;
  virtual base::Time Now() = 0;
};

class SystemClock final : public Clock {
 public:
  std::shared_ptr<Timer> After(Duration duration) override;
  base::Time Now() override { return base::Now(); }
};

}  // namespace dravo::chainrun
