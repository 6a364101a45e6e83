#include "proxy/owner_lookups.h"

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

Task<std::string> OwnerLookups::Name(std::shared_ptr<httpserver::ClientOwner>& slot,
                                     const std::string& client_address) {
  if (!lookup_) co_return std::string();
  auto executor = co_await asio::this_coro::executor;
  if (!slot) slot = std::make_shared<httpserver::ClientOwner>(executor);
  // Held here: the request may outlive its connection's record.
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
  if (!co_await httpserver::WaitFor(owner->known, limit_)) co_return std::string();
  co_return owner->name;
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
