#include "chainrun/clock.h"

#include <condition_variable>
#include <mutex>

namespace dravo::chainrun {
namespace {

class SteadyTimer final : public Timer {
 public:
  explicit SteadyTimer(Duration duration) : due_(std::chrono::steady_clock::now() + duration) {}

  bool Wait(const std::stop_token& stop) override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, stop, due_, [] { return false; });
    return !stop.stop_requested() && std::chrono::steady_clock::now() >= due_;
  }

 private:
  std::chrono::steady_clock::time_point due_;
};

}  // namespace

std::shared_ptr<Timer> SystemClock::After(Duration duration) {
  return std::make_shared<SteadyTimer>(duration);
}

}  // namespace dravo::chainrun
