#pragma once

// A shared pointer that one thread replaces while others take copies of it. A short mutex rather
// than std::atomic<std::shared_ptr>: that type's load in this standard library unlocks without
// ordering, so a store after it races with the load's read (the thread sanitizer reports it).

#include <memory>
#include <mutex>
#include <utility>

namespace dravo::base {

template <typename T>
class SharedSlot {
 public:
  std::shared_ptr<T> Load() const {
    std::lock_guard lock(mu_);
    return value_;
  }

  // The previous value is released outside the lock: its destructor may be long.
  void Store(std::shared_ptr<T> value) {
    {
      std::lock_guard lock(mu_);
      value_.swap(value);
    }
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> value_;
};

}  // namespace dravo::base
