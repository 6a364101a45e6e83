#pragma once

// A pool of worker threads for blocking work, each thread started only when work finds every
// started one busy, up to a limit: a program at rest keeps none of them.

#include <atomic>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace dravo::base {

class WorkPool {
 public:
  class Executor;

  explicit WorkPool(std::size_t max_threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  Executor executor() noexcept;

  // Stops the threads as soon as their current work returns; queued work stays queued.
  void Stop();
  // Waits for the threads: after Stop, for their current work; otherwise until no work is left.
  void Join();
  // Destroys the work still queued (it may refer to things that go before the pool).
  void DropQueued();

  std::size_t threads() const;

 private:
  // io_context keeps its shutdown, which destroys queued handlers, to itself.
  struct Queue : boost::asio::io_context {
    using boost::asio::execution_context::shutdown;
  };

  void Arrive();
  void Leave() noexcept { queued_.fetch_sub(1, std::memory_order_relaxed); }

  Queue queue_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
      queue_.get_executor()};
  const std::size_t max_threads_;
  // Work posted and not yet returned, and threads started: read without the lock on every post.
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> started_{0};
  mutable std::mutex mu_;
  std::vector<std::jthread> threads_;
  bool joined_ = false;
};

// An executor on the pool, for asio::post and co_spawn: it never runs work inline.
class WorkPool::Executor {
 public:
  explicit Executor(WorkPool& pool) noexcept : pool_(&pool) {}

  template <class F>
  void execute(F&& f) const {
    pool_->Arrive();
    boost::asio::post(pool_->queue_, [pool = pool_, f = std::forward<F>(f)]() mutable {
      struct Done {
        WorkPool* pool;
        ~Done() { pool->Leave(); }
      } done{pool};
      std::move(f)();
    });
  }

  boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept {
    return pool_->queue_;
  }
  static constexpr boost::asio::execution::blocking_t::never_t query(
      boost::asio::execution::blocking_t) noexcept {
    return {};
  }
  Executor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

  friend bool operator==(const Executor& a, const Executor& b) noexcept {
    return a.pool_ == b.pool_;
  }
  friend bool operator!=(const Executor& a, const Executor& b) noexcept {
    return a.pool_ != b.pool_;
  }

 private:
  WorkPool* pool_;
};

inline WorkPool::Executor WorkPool::executor() noexcept { return Executor(*this); }

}  // namespace dravo::base
