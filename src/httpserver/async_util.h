#pragma once

// Small coroutine tools of the proxy (internal): a settable event, operations with a time limit,
// and work moved off the I/O threads.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/work_pool.h"
#include "httpserver/net.h"
#include "platform/logging/spawn.h"

namespace dravo::httpserver {

using Duration = std::chrono::steady_clock::duration;

// A lock for critical sections of a few instructions taken from several threads.
class SpinLock {
 public:
  void lock() {
    while (flag_.exchange(true, std::memory_order_acquire)) {
      while (flag_.load(std::memory_order_relaxed)) __builtin_ia32_pause();
    }
  }
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

// A one-way signal for coroutines of one event loop: Wait returns once Set was called.
class Event {
 public:
  explicit Event(const asio::any_io_executor& executor)
      : timer_(executor, asio::steady_timer::time_point::max()) {}

  void Set() {
    set_ = true;
    timer_.cancel();
  }
  bool IsSet() const { return set_; }

  Task<void> Wait() {
    while (!set_) {
      auto [ec] = co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec && !set_) {
        // Cancelled from outside (time limit or the caller's cancellation): give up waiting.
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
      }
    }
  }

 private:
  asio::steady_timer timer_;
  bool set_ = false;
};

// Waits for a duration; false when the wait was cancelled.
inline Task<bool> Sleep(Duration duration) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, duration);
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

// Runs an operation with a time limit: none when the limit passed first (the operation is then
// cancelled and has ended).
template <class T>
Task<std::optional<T>> WithTimeout(Task<T> operation, Duration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  auto result =
      co_await (std::move(operation) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}

// Waits for an event at most `limit`; true when it was set.
inline Task<bool> WaitFor(Event& event, Duration limit) {
  if (event.IsSet()) co_return true;
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  co_await (event.Wait() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  co_return event.IsSet();
}

// A time limit on the operations of one connection, cheap to set: one timer, which wakes at most
// about once per limit while limits are set again and again, and an action (cancelling the
// stream) when a limit passes. Arm, Disarm, Stop and the action run on the connection's executor;
// the owner may go on another thread, so the destructor only drops the action at once and leaves
// the timer to the executor.
class Deadline {
 public:
  explicit Deadline(const asio::any_io_executor& executor)
      : state_(std::make_shared<State>(executor)) {
    logging::Spawn(executor, Watch(state_));
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    state_->stopped = true;
    state_->SetAction(nullptr);
    asio::dispatch(state_->timer.get_executor(), [state = state_] { state->timer.cancel(); });
  }

  // From now on, `action` runs once `limit` passes before Disarm.
  void Arm(Duration limit, std::function<void()> action) {
    auto& s = *state_;
    s.deadline = std::chrono::steady_clock::now() + limit;
    s.SetAction(std::move(action));
    s.expired = false;
    // A sleeping watch wakes to the new time; one that wakes later than it must wake sooner.
    if (s.timer.expiry() > s.deadline) s.timer.cancel();
  }
  void Disarm() {
    state_->deadline = Clock::time_point::max();
    state_->SetAction(nullptr);
  }
  // The last limit passed and its action ran.
  bool expired() const { return state_->expired; }
  void Stop() {
    state_->stopped = true;
    state_->SetAction(nullptr);
    state_->timer.cancel();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct State {
    explicit State(const asio::any_io_executor& executor)
        : timer(executor, Clock::time_point::max()) {}
    void SetAction(std::function<void()> next) {
      std::lock_guard lock(action_mu);
      action = std::move(next);
    }
    std::function<void()> TakeAction() {
      std::lock_guard lock(action_mu);
      return std::exchange(action, nullptr);
    }
    asio::steady_timer timer;
    Clock::time_point deadline = Clock::time_point::max();
    std::mutex action_mu;
    std::function<void()> action;
    bool expired = false;
    std::atomic<bool> stopped{false};
  };

  static Task<void> Watch(std::shared_ptr<State> state) {
    while (!state->stopped) {
      state->timer.expires_at(state->deadline);
      co_await state->timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (state->stopped) break;
      if (state->deadline != Clock::time_point::max() && Clock::now() >= state->deadline) {
        state->deadline = Clock::time_point::max();
        state->expired = true;
        if (auto action = state->TakeAction()) action();
      }
    }
  }

  std::shared_ptr<State> state_;
};

// Runs a blocking function on a thread of `pool` and resumes the caller on its own executor.
template <class F>
Task<std::invoke_result_t<F>> RunBlocking(base::WorkPool& pool, F f) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    co_await asio::co_spawn(
        pool.executor(),
        [&]() -> Task<void> {
          f();
          co_return;
        },
        asio::use_awaitable);
  } else {
    std::optional<R> out;
    co_await asio::co_spawn(
        pool.executor(),
        [&]() -> Task<void> {
          out.emplace(f());
          co_return;
        },
        asio::use_awaitable);
    co_return std::move(*out);
  }
}

}  // namespace dravo::httpserver
