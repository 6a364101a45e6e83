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

class EventHub;

// One subscription: it lasts as long as this handle, and dropping the handle ends it. A
// dispatch already under way may still reach the listener once. A handle that outlives its hub
// does nothing.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }

  // Ends the subscription now; a second call changes nothing.
  void Reset();
  explicit operator bool() const { return id_ != 0; }

 private:
  friend class EventHub;
  struct Lists;
  Subscription(std::weak_ptr<Lists> lists, std::uint64_t id) : lists_(std::move(lists)), id_(id) {}

  std::weak_ptr<Lists> lists_;
  std::uint64_t id_ = 0;
};

class EventHub {
 public:
  EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;
  ~EventHub();

  // Calls `listener` with every event of type E published from now on, while the handle lives.
  template <class E>
  Subscription Subscribe(std::function<void(const E&)> listener) {
    return Add(typeid(E), [listener = std::move(listener)](const void* event) {
      listener(*static_cast<const E*>(event));
    });
  }

  template <class E>
  void Publish(const E& event) const {
    for (const auto& listener : Listeners(typeid(E))) (*listener)(&event);
  }

 private:
  using Erased = std::function<void(const void*)>;

  Subscription Add(std::type_index type, Erased listener);
  std::vector<std::shared_ptr<const Erased>> Listeners(std::type_index type) const;

  std::shared_ptr<Subscription::Lists> lists_;
};

}  // namespace dravo::base
