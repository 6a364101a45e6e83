#pragma once

// Cancellation for background work: a stop token with an optional deadline.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace dravo::base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Never cancelled, no deadline.
  static Context Background() { return Context(); }
  Context() = default;
  explicit Context(std::stop_token token) : token_(std::move(token)) {}

  // The same cancellation with a deadline no later than `timeout` from now.
  Context WithTimeout(Clock::duration timeout) const {
    Context c = *this;
    auto at = Clock::now() + timeout;
    if (!c.deadline_ || at < *c.deadline_) c.deadline_ = at;
    return c;
  }
  // Keeps the deadline, drops cancellation.
  Context WithoutCancel() const {
    Context c;
    c.deadline_ = deadline_;
    return c;
  }

  bool Cancelled() const { return token_.stop_requested(); }
  bool Expired() const { return deadline_ && Clock::now() >= *deadline_; }
  bool Done() const { return Cancelled() || Expired(); }
  const std::stop_token& token() const { return token_; }
  const std::optional<Clock::time_point>& deadline() const { return deadline_; }

 private:
  std::stop_token token_;
  std::optional<Clock::time_point> deadline_;
};

// Waits for `duration`, the context's deadline or its cancellation, whichever comes first; true
// when the full time passed.
inline bool SleepFor(const Context& ctx, std::chrono::nanoseconds duration) {
  auto until = Context::Clock::now() + duration;
  if (ctx.deadline() && *ctx.deadline() < until) until = *ctx.deadline();
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  std::stop_token token = ctx.token();
  cv.wait_until(lock, token, until, [] { return false; });
  return !ctx.Done();
}

}  // namespace dravo::base
