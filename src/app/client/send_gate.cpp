#include "app/client/send_gate.h"

namespace dravo::app {

SendLease::SendLease(SendGate& gate, const base::Context& caller) : gate_(gate) {
  ctx_ = base::Context(stop_.get_token());
  if (const auto& deadline = caller.deadline()) {
    ctx_ = ctx_.WithTimeout(*deadline - base::Context::Clock::now());
  }
  by_caller_.emplace(caller.token(), [this] { stop_.request_stop(); });
  by_gate_.emplace(gate.stop_.get_token(), [this] { stop_.request_stop(); });
}

SendLease::~SendLease() {
  // The callbacks go first: none may run on a lease that is half gone.
  by_gate_.reset();
  by_caller_.reset();
  gate_.Leave();
}

std::unique_ptr<SendLease> SendGate::Enter(const base::Context& caller) {
  std::lock_guard lock(mu_);
  if (closed_) return nullptr;
  ++running_;
  return std::make_unique<SendLease>(*this, caller);
}

void SendGate::Leave() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) left_.notify_all();
}

void SendGate::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Outside the lock: the cancellation runs the sends' own callbacks.
  stop_.request_stop();
  std::unique_lock lock(mu_);
  left_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace dravo::app
