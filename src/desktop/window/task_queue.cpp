/*
 * Hands work from other threads to the thread that constructed the queue. Post appends under the
 * lock and then wakes the owner, whose RunPending takes the whole batch; Invoke adds a future to
 * wait on.
 */
#include "desktop/window/task_queue.h"

#include <future>
#include <memory>

namespace dravo::desktop {

TaskQueue::TaskQueue(std::function<void()> wake)
    : wake_(std::move(wake)), owner_(std::this_thread::get_id()) {}

bool TaskQueue::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    work_.push_back(std::move(work));
  }
  if (wake_) wake_();
  return true;
}

bool TaskQueue::Invoke(std::function<void()> work) {
  if (OnInterfaceThread()) {
    work();
    return true;
  }
  // The promise lives in the queued work: dropping the work unqueued breaks it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  if (!Post([done, work = std::move(work)] {
        work();
        done->set_value();
      })) {
    return false;
  }
  // Leaves the queued closure as the promise's only holder; with this copy alive, Close could not
  // break the promise and get would wait forever.
  done.reset();
  try {
    ran.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

void TaskQueue::RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    // Swapped out so work runs unlocked and may Post; what it posts waits for the next call.
    batch.swap(work_);
  }
  for (auto& work : batch) work();
}

void TaskQueue::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(work_);
  }
  dropped.clear();  // outside the lock: destroying work may release waiters
}

}  // namespace dravo::desktop
