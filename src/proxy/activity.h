#pragma once

// How busy the proxy is (internal): exchanges in progress and when the last one began or ended.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace dravo::proxy {

class Activity {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit Activity(Clock clock = {});

  // Ends the activity it began; only the first call counts.
  class End {
   public:
    End() = default;
    explicit End(Activity* activity) : activity_(activity) {}
    End(End&& other) noexcept : activity_(std::exchange(other.activity_, nullptr)) {}
    End& operator=(End&& other) noexcept {
      (*this)();
      activity_ = std::exchange(other.activity_, nullptr);
      return *this;
    }
    ~End() { (*this)(); }
    void operator()() {
      if (auto* a = std::exchange(activity_, nullptr)) a->Finish();
    }

   private:
    Activity* activity_ = nullptr;
  };

  [[nodiscard]] End Begin();
  // In flight, and the time since the last tick when nothing is (zero otherwise).
  std::int64_t InFlight() const { return inflight_.load(); }
  std::chrono::nanoseconds Idle() const;

 private:
  void Finish();
  void Tick();

  Clock clock_;
  std::chrono::steady_clock::time_point base_;
  std::atomic<std::int64_t> inflight_{0};
  std::atomic<std::int64_t> last_tick_{0};  // nanoseconds since base_
};

}  // namespace dravo::proxy
