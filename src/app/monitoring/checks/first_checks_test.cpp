/*
 * Checks the due times of PlanFirstChecks in two ways. Small sets are compared with exact offsets
 * from a fixed now, while sets of thousands are tested for bounds: each target within its
 * interval, kept cadences, and a limit on how many checks start in one second.
 */
#include "app/monitoring/checks/first_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

// A fixed instant keeps the expected offsets independent of the real clock.
const base::Time kNow = base::ParseTime("2026-03-01T10:00:00Z").value();

FirstCheckTarget New(std::chrono::seconds interval) { return {.interval = interval}; }
FirstCheckTarget Paused(std::chrono::seconds interval) {
  return {.interval = interval, .paused = true};
}
// A negative age puts the last check after now, which one case uses.
FirstCheckTarget Restored(std::chrono::seconds interval, std::chrono::nanoseconds checked_ago) {
  return {.interval = interval, .last = kNow - checked_ago};
}

// Offsets from now; -1ns stands for no due time.
std::vector<std::chrono::nanoseconds> Offsets(const std::vector<base::Time>& due) {
  std::vector<std::chrono::nanoseconds> out;
  for (base::Time at : due) out.push_back(base::IsZero(at) ? -1ns : at - kNow);
  return out;
}

TEST(FirstChecksTest, SmallSetsKeepTheStepPausedOnesTakeNoPlaceAndHistoryKeepsItsCadence) {
  constexpr auto kNone = -1ns;
  struct Case {
    std::string name;
    std::vector<FirstCheckTarget> targets;
    std::vector<std::chrono::nanoseconds> want;
  };
  // Offsets follow the order of the targets, not of time: intervals of 300, 300 and 20 seconds
  // give 2.5, 3 and 2 seconds, as the shortest goes first. Five targets of 3 seconds have one
  // second left after the delay, shared by four gaps of 250 ms.
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"new targets in the order given", {New(60s), New(60s), New(60s)}, {2s, 2500ms, 3s}},
      {"paused ones have no due time and leave no gap",
       {Paused(60s), New(60s), Paused(20s), New(60s)},
       {kNone, 2s, kNone, 2500ms}},
      {"the shorter interval first", {New(300s), New(300s), New(20s)}, {2500ms, 3s, 2s}},
      {"a cadence that has not passed is kept",
       {Restored(300s, 100s), New(300s), Restored(60s, 30s)},
       {200s, 2s, 30s}},
      {"a passed cadence is spread with the new ones",
       {Restored(300s, 1h), New(300s), Restored(300s, 300s)},
       {2s, 2500ms, 3s}},
      {"a cadence sooner than the delay waits for it",
       {Restored(300s, 299s), Restored(300s, 298s)},
       {2s, 2s}},
      {"a last check in the future is not followed", {Restored(60s, -10s)}, {2s}},
      {"an interval shorter than the delay starts at the delay", {New(1s), New(1s)}, {2s, 2s}},
      {"the step narrows to fit an interval",
       {New(3s), New(3s), New(3s), New(3s), New(3s)},
       {2s, 2250ms, 2500ms, 2750ms, 3s}},
      {"and widens again once the short ones are in",
       {New(300s), New(3s), New(3s), New(3s), New(3s), New(3s)},
       {3500ms, 2s, 2250ms, 2500ms, 2750ms, 3s}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offsets(PlanFirstChecks(kNow, c.targets)), c.want) << c.name;
  }
}

// First checks that begin in each second after now.
std::map<long, int> PerSecond(const std::vector<base::Time>& due) {
  std::map<long, int> counts;
  for (base::Time at : due) {
    // Rounded down to whole seconds, so offsets of 2 s and 2.5 s both count in second 2.
    if (!base::IsZero(at)) ++counts[std::chrono::floor<std::chrono::seconds>(at - kNow).count()];
  }
  return counts;
}

int Busiest(const std::map<long, int>& counts) {
  int most = 0;
  for (const auto& [second, count] : counts) most = std::max(most, count);
  return most;
}

TEST(FirstChecksTest, LargeSetsComeWithinTheirIntervalsSpreadEvenly) {
  struct Case {
    std::string name;
    std::vector<FirstCheckTarget> targets;
    int busiest;  // first checks in any one second
  };
  // The 30-second target is given last yet has the earliest deadline, so it takes the first place
  // and the 2400 others follow it.
  std::vector<FirstCheckTarget> short_last(2400, New(300s));
  short_last.push_back(New(30s));
  std::vector<FirstCheckTarget> mostly_paused(3700, Paused(300s));
  mostly_paused.insert(mostly_paused.end(), 300, New(20s));
  std::vector<FirstCheckTarget> two_groups(1000, New(3600s));
  two_groups.insert(two_groups.end(), 1000, New(20s));
  std::vector<FirstCheckTarget> restarted;
  // Cadences run from 295 s after now down to 4.875 s before it. Those kept lie eight to a second,
  // and the spread ones add up to two, which gives the limit of 10.
  for (int i = 0; i < 2400; ++i) restarted.push_back(Restored(300s, 5s + i * 125ms));
  const std::vector<Case> cases = {
      // 2401 over 298 s.
      {"one short interval among many long ones", short_last, 9},
      // 300 over 18 s.
      {"a few live ones among paused ones", mostly_paused, 17},
      // 1000 over 18 s, then two a second.
      {"a short group before a long one", two_groups, 56},
      // Last checked 125 ms apart over 300 s: the 56 whose cadence passed go two a second.
      {"a restart keeps the cadences that have not passed", restarted, 10},
  };
  for (const Case& c : cases) {
    const std::vector<base::Time> due = PlanFirstChecks(kNow, c.targets);
    ASSERT_EQ(due.size(), c.targets.size()) << c.name;
    for (std::size_t i = 0; i < due.size(); ++i) {
      if (c.targets[i].paused) {
        EXPECT_TRUE(base::IsZero(due[i])) << c.name << " " << i;
        continue;
      }
      EXPECT_GE(due[i], kNow + kFirstCheckDelay) << c.name << " " << i;
      // Holds because every live interval here is longer than the delay; a shorter one would be
      // due at the delay, past its own end.
      EXPECT_LE(due[i], kNow + c.targets[i].interval) << c.name << " " << i;
      const base::Time cadence = c.targets[i].last + c.targets[i].interval;
      // No last check in these sets lies in the future, so a cadence at or after the delay is also
      // within the interval and must be kept exactly.
      if (!base::IsZero(c.targets[i].last) && cadence >= kNow + kFirstCheckDelay) {
        EXPECT_EQ(due[i], cadence) << c.name << " " << i;
      }
    }
    EXPECT_LE(Busiest(PerSecond(due)), c.busiest) << c.name;
  }
  // The hourly group, once the short one is in, goes at the widest step.
  const std::vector<base::Time> due = PlanFirstChecks(kNow, two_groups);
  for (const auto& [second, count] : PerSecond(due)) {
    // Earlier seconds hold the short group, which is packed far more densely.
    if (second >= 20) {
      EXPECT_LE(count, 2) << second;
    }
  }
  const base::Time last = *std::ranges::max_element(due);
  // The short group ends at about 20 s and 1000 steps of 500 ms follow, making 520 s. Steps are
  // cut to whole nanoseconds, so the last check may fall just short of that.
  EXPECT_GT(last, kNow + 519s);
  EXPECT_LE(last, kNow + 520s);
}

}  // namespace
}  // namespace dravo::app
