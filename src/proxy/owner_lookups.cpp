#include "proxy/owner_lookups.h"

#include "platform/logging/spawn.h"

namespace dravo::proxy {

OwnerLookups::OwnerLookups(Lookup lookup, Known known, Duration limit)
    : lookup_(std::move(lookup)), known_(std::move(known)), limit_(limit) {
  if (lookup_) worker_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

OwnerLookups::~OwnerLookups() { Stop(); }

void OwnerLookups::Stop() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  wake_.notify_all();
  worker_.join();
  std::lock_guard lock(mu_);
  queue_.clear();
}

std::shared_ptr<httpserver::ClientOwner> OwnerLookups::Ask(
    std::shared_ptr<httpserver::ClientOwner>& slot, const std::string& client_address,
    const asio::any_io_executor& executor) {
  if (!lookup_) return nullptr;
  if (!slot) slot = std::make_shared<httpserver::ClientOwner>(executor);
  // Held by the caller: the request may outlive its connection's record.
  std::shared_ptr<httpserver::ClientOwner> owner = slot;
  if (!owner->asked) {
    owner->asked = true;
    std::optional<std::string> known = known_ ? known_(client_address) : std::nullopt;
    if (known) {
      owner->name = std::move(*known);
      owner->known.Set();
    } else {
      {
        std::lock_guard lock(mu_);
        queue_.push_back({owner, client_address, executor});
      }
      wake_.notify_one();
    }
  }
  return owner;
}

Task<std::string> OwnerLookups::Name(std::shared_ptr<httpserver::ClientOwner>& slot,
                                     const std::string& client_address) {
  auto executor = co_await asio::this_coro::executor;
  auto owner = Ask(slot, client_address, executor);
  if (!owner) co_return std::string();
  if (!co_await httpserver::WaitFor(owner->known, limit_)) co_return std::string();
  co_return owner->name;
}

// One record waiting for its connection's name: `then` runs when it goes, however the wait
// ended.
struct OwnerLookups::Waiter {
  OwnerLookups* lookups;
  std::shared_ptr<httpserver::ClientOwner> owner;
  std::function<void(std::string)> then;
  std::string name;

  ~Waiter() {
    if (name.empty() && owner->known.IsSet()) name = owner->name;
    {
      std::lock_guard lock(lookups->waiting_mu_);
      if (--lookups->waiting_for_[owner.get()] == 0) lookups->waiting_for_.erase(owner.get());
    }
    then(std::move(name));
    std::lock_guard lock(lookups->waiting_mu_);
    if (--lookups->waiting_ == 0) lookups->waiting_done_.notify_all();
  }
};

void OwnerLookups::WhenNamed(std::shared_ptr<httpserver::ClientOwner> owner,
                             const asio::any_io_executor& executor,
                             std::function<void(std::string)> then) {
  bool wait = false;
  {
    std::lock_guard lock(waiting_mu_);
    wait = !owner->known.IsSet() || waiting_for_.contains(owner.get());
    if (wait) {
      ++waiting_for_[owner.get()];
      ++waiting_;
    }
  }
  if (!wait) {
    then(owner->name);
    return;
  }
  auto waiter = std::make_shared<Waiter>(this, std::move(owner), std::move(then), std::string());
  logging::Spawn(executor, AwaitName(std::move(waiter)));
}

Task<void> OwnerLookups::AwaitName(std::shared_ptr<Waiter> waiter) {
  const bool known = co_await httpserver::WaitFor(waiter->owner->known, limit_);
  if (known) waiter->name = waiter->owner->name;
}

void OwnerLookups::Drain(Duration limit) {
  std::unique_lock lock(waiting_mu_);
  waiting_done_.wait_for(lock, limit, [this] { return waiting_ == 0; });
}

void OwnerLookups::Work(std::stop_token stop) {
  while (true) {
    Pending next;
    {
      std::unique_lock lock(mu_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // A connection that has ended needs no name.
    std::shared_ptr<httpserver::ClientOwner> owner = next.slot.lock();
    if (!owner) continue;
    std::string name = lookup_(next.client_address);
    // The record is set, and let go, on its own loop.
    asio::post(next.executor, [owner = std::move(owner), name = std::move(name)]() mutable {
      owner->name = std::move(name);
      owner->known.Set();
    });
  }
}

}  // namespace dravo::proxy
