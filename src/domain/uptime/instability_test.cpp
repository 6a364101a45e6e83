#include "domain/uptime/instability.h"

#include <gtest/gtest.h>

namespace dravo::uptime {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const base::Time kStart = base::FromUnixMillis(1'700'000'000'000);

Beat Check(base::Time at, bool failed, std::string server = "") {
  Beat b;
  b.at = at;
  b.status = failed ? "down" : "up";
  b.server = std::move(server);
  return b;
}

// Feeds checks 30 s apart from kStart, "F" failing and "." passing; returns the watch.
InstabilityWatch Feed(std::string_view pattern) {
  InstabilityWatch watch;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    EXPECT_FALSE(watch.Add(Check(kStart + seconds(30) * i, pattern[i] == 'F')));
  }
  return watch;
}

TEST(InstabilityTest, OpensAtTwoRunsAndFivePercentOfTheHour) {
  struct Case {
    std::string pattern;
    bool active;
  } cases[] = {
      {std::string(94, '.') + "FF.FFF", true},               // 5 of 100 in 2 runs
      {std::string(95, '.') + "F.FFF", false},               // 4 of 100
      {std::string(80, '.') + std::string(20, 'F'), false},  // one run
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.pattern.size(), 100u);
    EXPECT_EQ(Feed(c.pattern).Active(), c.active) << c.pattern;
  }
  auto window = Feed(cases[0].pattern).Current();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->from, kStart + seconds(30) * 94);
  EXPECT_EQ(window->to, kStart + seconds(30) * 99);
  EXPECT_EQ(window->checks, 6);
  EXPECT_EQ(window->failures, 5);
  EXPECT_EQ(window->streak, 3);
  EXPECT_TRUE(window->monitor_id.empty());
}

TEST(InstabilityTest, ARunThatBeganBeforeTheHourIsNoNewRun) {
  // Down for two hours, one pass, one more failure: a single run start lies within the hour.
  std::string pattern(240, 'F');
  InstabilityWatch watch = Feed(pattern + ".F");
  EXPECT_FALSE(watch.Active());
}

TEST(InstabilityTest, TheHourEndsExactlyAnHourBack) {
  for (seconds gap : {seconds(hours(1)), hours(1) - seconds(1)}) {
    InstabilityWatch watch;
    watch.Add(Check(kStart, true));
    watch.Add(Check(kStart + minutes(1), false));
    watch.Add(Check(kStart + gap, true));
    EXPECT_EQ(watch.Active(), gap < hours(1));
  }
}

TEST(InstabilityTest, AWindowEndsAnHourAfterItsLatestFailure) {
  InstabilityWatch watch;
  watch.Add(Check(kStart, true));
  watch.Add(Check(kStart + minutes(1), false));
  watch.Add(Check(kStart + minutes(2), true));
  ASSERT_TRUE(watch.Active());
  watch.Add(Check(kStart + minutes(3), false));
  EXPECT_FALSE(watch.Add(Check(kStart + minutes(2) + hours(1) - seconds(1), false)));
  auto ended = watch.Add(Check(kStart + minutes(2) + hours(1), false));
  ASSERT_TRUE(ended);
  EXPECT_FALSE(watch.Active());
  EXPECT_EQ(ended->from, kStart);
  EXPECT_EQ(ended->to, kStart + minutes(2));
  EXPECT_EQ(ended->checks, 3);
  EXPECT_EQ(ended->failures, 2);
  EXPECT_EQ(ended->streak, 1);
  ASSERT_EQ(ended->servers.size(), 1u);
  EXPECT_EQ(ended->servers[0], (ServerShare{"", 3, 2}));
}

TEST(InstabilityTest, ServersWithNamesComeFirstByFailuresThenName) {
  InstabilityWatch watch;
  int minute = 0;
  auto add = [&](bool failed, std::string server) {
    watch.Add(Check(kStart + minutes(minute++), failed, std::move(server)));
  };
  add(true, "b");
  add(false, "b");
  add(true, "a");
  ASSERT_TRUE(watch.Active());
  for (int i = 0; i < 2; ++i) {
    add(true, "b");
    add(true, "a");
  }
  for (int i = 0; i < 5; ++i) add(true, "");
  add(false, "c");  // after the latest failure: not part of the window
  auto window = watch.Current();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->servers, (std::vector<ServerShare>{{"a", 3, 3}, {"b", 4, 3}, {"", 5, 5}}));
  EXPECT_EQ(window->checks, 12);
  EXPECT_EQ(window->streak, 10);
}

TEST(InstabilityTest, FinishClosesAndTheKeptHourCanOpenAgain) {
  InstabilityWatch idle;
  EXPECT_FALSE(idle.Finish());
  EXPECT_FALSE(idle.Current());

  InstabilityWatch watch;
  watch.Add(Check(kStart, true));
  watch.Add(Check(kStart + minutes(1), false));
  watch.Add(Check(kStart + minutes(2), true));
  auto finished = watch.Finish();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->failures, 2);
  EXPECT_FALSE(watch.Active());
  watch.Add(Check(kStart + minutes(3), false));
  ASSERT_TRUE(watch.Active());
  auto reopened = watch.Current();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->from, kStart);
  EXPECT_EQ(reopened->to, kStart + minutes(2));
  EXPECT_EQ(reopened->checks, 3);
}

}  // namespace
}  // namespace dravo::uptime
