#include "base/event_hub.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace dravo::base {

struct Subscription::Lists {
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<const std::function<void(const void*)>> listener;
  };

  void Remove(std::uint64_t id) {
    std::unique_lock lock(mu);
    for (auto& [type, entries] : by_type) {
      auto found = std::ranges::find(entries, id, &Entry::id);
      if (found == entries.end()) continue;
      entries.erase(found);
      return;
    }
  }

  mutable std::shared_mutex mu;
  std::uint64_t next = 1;
  std::unordered_map<std::type_index, std::vector<Entry>> by_type;
};

Subscription::Subscription(Subscription&& other) noexcept
    : lists_(std::move(other.lists_)), id_(std::exchange(other.id_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    Reset();
    lists_ = std::move(other.lists_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Subscription::Reset() {
  if (id_ == 0) return;
  if (auto lists = lists_.lock()) lists->Remove(id_);
  lists_.reset();
  id_ = 0;
}

EventHub::EventHub() : lists_(std::make_shared<Subscription::Lists>()) {}

EventHub::~EventHub() = default;

Subscription EventHub::Add(std::type_index type, Erased listener) {
  auto shared = std::make_shared<const Erased>(std::move(listener));
  std::unique_lock lock(lists_->mu);
  const std::uint64_t id = lists_->next++;
  lists_->by_type[type].push_back({.id = id, .listener = std::move(shared)});
  return Subscription(lists_, id);
}

std::vector<std::shared_ptr<const EventHub::Erased>> EventHub::Listeners(
    std::type_index type) const {
  std::vector<std::shared_ptr<const Erased>> listeners;
  std::shared_lock lock(lists_->mu);
  auto found = lists_->by_type.find(type);
  if (found == lists_->by_type.end()) return listeners;
  listeners.reserve(found->second.size());
  for (const auto& entry : found->second) listeners.push_back(entry.listener);
  return listeners;
}

}  // namespace dravo::base
