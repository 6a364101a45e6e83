#include "base/work_pool.h"

#include <algorithm>

namespace dravo::base {

WorkPool::WorkPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(1, max_threads)) {
  threads_.reserve(max_threads_);
}

WorkPool::~WorkPool() {
  Stop();
  Join();
}

void WorkPool::Arrive() {
  const std::size_t queued = queued_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (queued <= started_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  if (joined_ || threads_.size() >= max_threads_ || queued <= threads_.size()) return;
  threads_.emplace_back([this] { queue_.run(); });
  started_.store(threads_.size(), std::memory_order_release);
}

void WorkPool::Stop() { queue_.stop(); }

void WorkPool::Join() {
  work_.reset();
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mu_);
    joined_ = true;
    threads.swap(threads_);
  }
  threads.clear();
}

void WorkPool::DropQueued() { queue_.shutdown(); }

std::size_t WorkPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

}  // namespace dravo::base
