#include "proxy/activity.h"

#include <gtest/gtest.h>

namespace dravo::proxy {
namespace {

using namespace std::chrono_literals;

TEST(Activity, CountsExchangesAndIdleTime) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  Activity activity([&] { return now; });
  EXPECT_EQ(activity.InFlight(), 0);
  EXPECT_EQ(activity.Idle(), 0ns);
  now += 2s;
  EXPECT_EQ(activity.Idle(), 2s);
  {
    Activity::End a = activity.Begin();
    Activity::End b = activity.Begin();
    EXPECT_EQ(activity.InFlight(), 2);
    EXPECT_EQ(activity.Idle(), 0ns);
    now += 1s;
    a();
    a();  // only the first end counts
    EXPECT_EQ(activity.InFlight(), 1);
    now += 1s;
  }
  EXPECT_EQ(activity.InFlight(), 0);
  now += 3s;
  EXPECT_EQ(activity.Idle(), 3s);
}

}  // namespace
}  // namespace dravo::proxy
