#pragma once

// The interface thread's queue of work (internal to the window shells). Work is queued from any
// thread; the interface thread runs it. Closing drops what is left, which releases every caller
// waiting in Invoke.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dravo::desktop {

class TaskQueue {
 public:
  // `wake` is called (outside the lock) after work was queued, to nudge the interface thread.
  explicit TaskQueue(std::function<void()> wake);

  // False once closed: the work is dropped.
  bool Post(std::function<void()> work);
  // Runs the work on the interface thread and waits; at once when called there.
  bool Invoke(std::function<void()> work);
  // On the interface thread: runs what is queued now.
  void RunPending();
  void Close();
  bool OnInterfaceThread() const { return std::this_thread::get_id() == owner_; }

 private:
  std::function<void()> wake_;
  std::thread::id owner_;
  std::mutex mu_;
  bool closed_ = false;
  std::deque<std::function<void()>> work_;
};

}  // namespace dravo::desktop
