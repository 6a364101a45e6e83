#include "proxy/activity.h"

#include <algorithm>

namespace dravo::proxy {

Activity::Activity(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      base_(clock_()) {}

Activity::End Activity::Begin() {
  inflight_.fetch_add(1);
  Tick();
  return End(this);
}

void Activity::Finish() {
  Tick();
  inflight_.fetch_sub(1);
}

void Activity::Tick() {
  last_tick_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_() - base_).count());
}

std::chrono::nanoseconds Activity::Idle() const {
  if (inflight_.load() > 0) return std::chrono::nanoseconds(0);
  auto since = clock_() - (base_ + std::chrono::nanoseconds(last_tick_.load()));
  return std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(since),
                  std::chrono::nanoseconds(0));
}

}  // namespace dravo::proxy
