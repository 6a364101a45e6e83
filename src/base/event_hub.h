#pragma once

// A typed hub for live events. Subscribers name the event type they want; a publisher hands an
// event to every subscriber of its type, in subscription order, on the publishing thread and with
// no lock of the hub held, so a listener may subscribe, unsubscribe or publish in turn.

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace dravo::base {

// The handle of one subscription; 0 names none.
using Subscription = std::uint64_t;

class EventHub {
 public:
  EventHub() = default;
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Calls `listener` with every event of type E published from now on.
  template <class E>
  Subscription Subscribe(std::function<void(const E&)> listener) {
    return Add(typeid(E), [listener = std::move(listener)](const void* event) {
      listener(*static_cast<const E*>(event));
    });
  }
  // Ends the subscription; a dispatch already under way may still reach it once.
  void Unsubscribe(Subscription subscription);

  template <class E>
  void Publish(const E& event) const {
    for (const auto& listener : Listeners(typeid(E))) (*listener)(&event);
  }

 private:
  using Erased = std::function<void(const void*)>;
  struct Entry {
    Subscription id;
    std::shared_ptr<const Erased> listener;
  };

  Subscription Add(std::type_index type, Erased listener);
  std::vector<std::shared_ptr<const Erased>> Listeners(std::type_index type) const;

  mutable std::shared_mutex mu_;
  Subscription next_ = 1;
  std::unordered_map<std::type_index, std::vector<Entry>> lists_;
};

}  // namespace dravo::base
