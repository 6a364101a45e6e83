#include "base/event_hub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::base {
namespace {

struct Saved {
  std::string name;
};
struct Cleared {};

TEST(EventHub, DeliversByTypeInSubscriptionOrderUntilTheHandleEnds) {
  EventHub hub;
  std::vector<std::string> calls;
  auto first = hub.Subscribe<Saved>([&](const Saved& e) { calls.push_back("first " + e.name); });
  auto second = hub.Subscribe<Saved>([&](const Saved& e) { calls.push_back("second " + e.name); });
  {
    // Dropped at once: never called.
    auto dropped = hub.Subscribe<Saved>([&](const Saved&) { calls.push_back("dropped"); });
  }
  auto cleared = hub.Subscribe<Cleared>([&](const Cleared&) { calls.push_back("cleared"); });

  hub.Publish(Saved{"a"});
  first.Reset();
  first.Reset();  // a second time changes nothing
  Subscription moved = std::move(second);
  hub.Publish(Saved{"b"});  // the moved handle still holds the second subscription
  hub.Publish(Cleared{});
  moved = Subscription();
  hub.Publish(Saved{"c"});

  EXPECT_EQ(calls, (std::vector<std::string>{"first a", "second a", "second b", "cleared"}));
}

TEST(EventHub, HandleOutlivingItsHubDoesNothing) {
  Subscription kept;
  {
    EventHub hub;
    kept = hub.Subscribe<Saved>([](const Saved&) {});
    EXPECT_TRUE(kept);
  }
  kept.Reset();
  EXPECT_FALSE(kept);
}

TEST(EventHub, ListenerMaySubscribeAndPublishWhileDispatched) {
  EventHub hub;
  int cleared = 0;
  int later = 0;
  std::vector<Subscription> joined;
  auto saved = hub.Subscribe<Saved>([&](const Saved&) {
    // Joins from the next dispatch on; the hub's lock is not held here.
    joined.push_back(hub.Subscribe<Saved>([&](const Saved&) { ++later; }));
    hub.Publish(Cleared{});
  });
  auto counted = hub.Subscribe<Cleared>([&](const Cleared&) { ++cleared; });

  hub.Publish(Saved{"a"});
  EXPECT_EQ(later, 0);
  EXPECT_EQ(cleared, 1);
  hub.Publish(Saved{"b"});
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace dravo::base
