#pragma once

// The sends running in one open workspace. Closing the workspace cancels them and waits until
// each has stored its exchange, so that no send finds the database closed under it; a send that
// would begin after that is refused.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/context.h"

namespace dravo::app {

class SendGate;

// Held for the whole of one send: its context is the caller's, also cancelled when the
// workspace closes.
class SendLease {
 public:
  SendLease(SendGate& gate, const base::Context& caller);
  ~SendLease();
  SendLease(const SendLease&) = delete;
  SendLease& operator=(const SendLease&) = delete;

  const base::Context& Context() const { return ctx_; }

 private:
  SendGate& gate_;
  std::stop_source stop_;
  base::Context ctx_;
  std::optional<std::stop_callback<std::function<void()>>> by_caller_;
  std::optional<std::stop_callback<std::function<void()>>> by_gate_;
};

class SendGate {
 public:
  // Null once the gate is closed.
  std::unique_ptr<SendLease> Enter(const base::Context& caller);
  // Cancels the running sends and waits until every lease has ended; later Enter calls fail.
  void Close();

 private:
  friend class SendLease;
  void Leave();

  std::mutex mu_;
  std::condition_variable left_;
  bool closed_ = false;
  int running_ = 0;
  std::stop_source stop_;
};

}  // namespace dravo::app
