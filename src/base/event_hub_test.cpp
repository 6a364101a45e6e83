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

TEST(EventHub, DeliversByTypeInSubscriptionOrderUntilUnsubscribed) {
  EventHub hub;
  std::vector<std::string> calls;
  auto first = hub.Subscribe<Saved>([&](const Saved& e) { calls.push_back("first " + e.name); });
  hub.Subscribe<Saved>([&](const Saved& e) { calls.push_back("second " + e.name); });
  hub.Subscribe<Cleared>([&](const Cleared&) { calls.push_back("cleared"); });

  hub.Publish(Saved{"a"});
  hub.Unsubscribe(first);
  hub.Unsubscribe(first);  // a second time changes nothing
  hub.Unsubscribe(0);
  hub.Publish(Saved{"b"});
  hub.Publish(Cleared{});

  EXPECT_EQ(calls, (std::vector<std::string>{"first a", "second a", "second b", "cleared"}));
}

TEST(EventHub, ListenerMaySubscribeAndPublishWhileDispatched) {
  EventHub hub;
  int cleared = 0;
  int later = 0;
  hub.Subscribe<Saved>([&](const Saved&) {
    // Joins from the next dispatch on; the hub's lock is not held here.
    hub.Subscribe<Saved>([&](const Saved&) { ++later; });
    hub.Publish(Cleared{});
  });
  hub.Subscribe<Cleared>([&](const Cleared&) { ++cleared; });

  hub.Publish(Saved{"a"});
  EXPECT_EQ(later, 0);
  EXPECT_EQ(cleared, 1);
  hub.Publish(Saved{"b"});
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace dravo::base
