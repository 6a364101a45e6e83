#include "base/nudge.h"

#include <gtest/gtest.h>

#include <thread>

namespace dravo::base {
namespace {

using namespace std::chrono_literals;

TEST(Nudge, KeepsOneNudgeForTheNextWaitAndEndsOnStopOrTime) {
  Nudge nudge;
  std::stop_source stop;
  nudge.Notify();
  nudge.Notify();
  EXPECT_TRUE(nudge.Wait(stop.get_token()));
  // The two nudges were one.
  EXPECT_FALSE(nudge.WaitUntil(stop.get_token(), Nudge::Clock::now() + 10ms));

  std::jthread waker([&] { nudge.Notify(); });
  EXPECT_TRUE(nudge.Wait(stop.get_token()));
  waker.join();

  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(nudge.Wait(stop.get_token()));
}

}  // namespace
}  // namespace dravo::base
