#include "chainrun/fake_clock.h"

#include <algorithm>
#include <optional>

namespace dravo::chainrun {

class FakeClock::FakeTimer final : public Timer {
 public:
  FakeTimer(FakeClock& clock, base::Time due) : clock_(clock), due_(due) {}
  bool Wait(const std::stop_token& stop) override { return clock_.Wait(*this, stop); }

 private:
  friend class FakeClock;
  FakeClock& clock_;
  base::Time due_;
  bool fired_ = false;
  bool sleeping_ = false;
};

std::shared_ptr<Timer> FakeClock::After(Duration duration) {
  std::lock_guard lock(mu_);
  auto timer = std::make_shared<FakeTimer>(*this, now_ + duration);
  timers_.push_back(timer);
  if (duration <= Duration::zero()) FireDue();
  return timer;
}

base::Time FakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::Advance(Duration duration) {
  std::lock_guard lock(mu_);
  now_ += duration;
  FireDue();
}

void FakeClock::FireDue() {
  std::erase_if(timers_, [&](const std::weak_ptr<FakeTimer>& weak) {
    auto timer = weak.lock();
    if (!timer) return true;
    if (timer->due_ > now_) return false;
    timer->fired_ = true;
    // A woken thread counts as running at once, so that the clock does not jump on before it
    // had its turn.
    if (timer->sleeping_) {
      timer->sleeping_ = false;
      --sleeping_;
    }
    return true;
  });
  changed_.notify_all();
}

bool FakeClock::Wait(FakeTimer& timer, const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  if (!timer.fired_) {
    timer.sleeping_ = true;
    ++sleeping_;
  }
  while (!timer.fired_ && !stop.stop_requested()) {
    if (sleeping_ >= threads_) {
      std::optional<base::Time> earliest;
      for (const auto& weak : timers_) {
        if (auto t = weak.lock(); t && t->sleeping_ && (!earliest || t->due_ < *earliest)) {
          earliest = t->due_;
        }
      }
      if (earliest) {
        now_ = std::max(now_, *earliest);
        FireDue();
        continue;
      }
    }
    changed_.wait(lock, stop, [&] { return timer.fired_ || sleeping_ >= threads_; });
  }
  if (timer.sleeping_) {
    timer.sleeping_ = false;
    --sleeping_;
  }
  return timer.fired_;
}

}  // namespace dravo::chainrun
