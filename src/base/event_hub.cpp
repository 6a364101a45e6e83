#include "base/event_hub.h"

#include <algorithm>
#include <mutex>

namespace dravo::base {

Subscription EventHub::Add(std::type_index type, Erased listener) {
  auto shared = std::make_shared<const Erased>(std::move(listener));
  std::unique_lock lock(mu_);
  const Subscription id = next_++;
  lists_[type].push_back(Entry{.id = id, .listener = std::move(shared)});
  return id;
}

void EventHub::Unsubscribe(Subscription subscription) {
  if (subscription == 0) return;
  std::unique_lock lock(mu_);
  for (auto& [type, entries] : lists_) {
    auto found = std::ranges::find(entries, subscription, &Entry::id);
    if (found == entries.end()) continue;
    entries.erase(found);
    return;
  }
}

std::vector<std::shared_ptr<const EventHub::Erased>> EventHub::Listeners(
    std::type_index type) const {
  std::vector<std::shared_ptr<const Erased>> listeners;
  std::shared_lock lock(mu_);
  auto found = lists_.find(type);
  if (found == lists_.end()) return listeners;
  listeners.reserve(found->second.size());
  for (const auto& entry : found->second) listeners.push_back(entry.listener);
  return listeners;
}

}  // namespace dravo::base
