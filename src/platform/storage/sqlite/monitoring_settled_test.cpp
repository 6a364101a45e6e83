#include "platform/storage/sqlite/monitoring_settled.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "platform/storage/sqlite/monitoring_test_support.h"

namespace dravo::sqlite {
namespace {

using testing::kBackground;
using testing::NewBeat;

constexpr std::int64_t kHour = 3'600'000;

SettledSums Sums(std::string_view target, std::int64_t until) {
  SettledSums sums;
  sums.key.monitors = {uptime::TargetID(target)};
  sums.until = base::FromUnixMillis(until);
  return sums;
}

TEST(SettledCountsTest, KeepsSumsUntilASaveBeforeTheirBoundaryOrADeletion) {
  struct Case {
    std::string_view name;
    // Happens between Begin and Keep, or after Keep.
    std::int64_t saved_during = -1, saved_after = -1;
    bool dropped_during = false, dropped_after = false, abandoned = false;
    bool found;
  } cases[] = {
      {.name = "kept", .found = true},
      {.name = "a save after the boundary while reading",
       .saved_during = 10 * kHour,
       .found = true},
      {.name = "a save at the boundary afterwards", .saved_after = 10 * kHour, .found = true},
      {.name = "a save before the boundary while reading",
       .saved_during = 9 * kHour,
       .found = false},
      {.name = "a save before the boundary afterwards", .saved_after = 9 * kHour, .found = false},
      {.name = "a deletion while reading", .dropped_during = true, .found = false},
      {.name = "a deletion afterwards", .dropped_after = true, .found = false},
      {.name = "a failed read", .abandoned = true, .found = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettledCounts settled;
    const std::uint64_t ticket = settled.Begin();
    if (c.saved_during >= 0) settled.Saved(base::FromUnixMillis(c.saved_during));
    if (c.dropped_during) settled.Dropped();
    if (c.abandoned) {
      settled.Abandon(ticket);
    } else {
      settled.Keep(ticket, Sums("api", 10 * kHour));
    }
    if (c.saved_after >= 0) settled.Saved(base::FromUnixMillis(c.saved_after));
    if (c.dropped_after) settled.Dropped();
    const SettledKey key = Sums("api", 0).key;
    EXPECT_EQ(settled.Find(key, base::FromUnixMillis(11 * kHour)) != nullptr, c.found);
    // Never for a read that ends before the boundary, nor for other targets.
    EXPECT_EQ(settled.Find(key, base::FromUnixMillis(9 * kHour)), nullptr);
    EXPECT_EQ(settled.Find(Sums("web", 0).key, base::FromUnixMillis(11 * kHour)), nullptr);
  }
}

TEST(SettledCountsTest, TheLeastRecentlyUsedGoesBeyondTheLimit) {
  SettledCounts settled;
  const auto key = [](int i) { return Sums("t" + std::to_string(i), 0).key; };
  const base::Time later = base::FromUnixMillis(2 * kHour);
  for (int i = 0; i < static_cast<int>(SettledCounts::kKept); ++i) {
    settled.Keep(settled.Begin(), Sums("t" + std::to_string(i), kHour));
  }
  ASSERT_NE(settled.Find(key(0), later), nullptr);  // used: t1 is now the least recent
  settled.Keep(settled.Begin(), Sums("new", kHour));
  EXPECT_NE(settled.Find(key(0), later), nullptr);
  EXPECT_EQ(settled.Find(key(1), later), nullptr);
  EXPECT_NE(settled.Find(Sums("new", 0).key, later), nullptr);
}

// Folds insight's counts into what a report makes of them: each target's tally, each day's
// latency, each target and server's counts.
struct Folded {
  std::map<std::string, uptime::Rollup> tallies;
  std::map<std::int64_t, uptime::Histogram> latency;
  std::map<std::pair<std::string, std::string>, std::tuple<std::int64_t, std::int64_t>> servers;

  explicit Folded(const uptime::InsightCounts& counts) {
    const auto tally = [&](const uptime::Rollup& r) {
      auto& sum = tallies[r.monitor_id.String()];
      sum = sum.Merge(r);
      sum.monitor_id = {};
      sum.start = {};
    };
    for (const auto& r : counts.days) {
      tally(r);
      latency[base::UnixMillis(r.start)] = latency[base::UnixMillis(r.start)].Add(r.latency);
    }
    for (const auto& r : counts.tallies) tally(r);
    for (const auto& [start, histogram] : counts.latency) {
      latency[base::UnixMillis(start)] = latency[base::UnixMillis(start)].Add(histogram);
    }
    for (const auto& s : counts.servers) {
      auto& [checks, failures] = servers[{s.monitor_id.String(), s.server}];
      checks += s.checks;
      failures += s.causes.Total();
    }
  }
  friend bool operator==(const Folded&, const Folded&) = default;
};

class MonitoringSettledTest : public testing::MonitoringFixture {
 protected:
  void SaveAt(std::string_view target, std::int64_t at, std::string_view status,
              std::string_view server = "10.0.0.1:443") {
    auto beat = NewBeat(target, at, status, 20'000 + (at / 60'000 % 50) * 1'000);
    beat.server = std::string(server);
    Save(beat);
  }
  uptime::InsightCounts Read(bool summed) {
    auto counts = repo_.ReadCounts(kBackground, &days_, nullptr, {}, &servers_, summed);
    EXPECT_TRUE(counts) << counts.error().Message();
    return counts ? *counts : uptime::InsightCounts{};
  }
  // The summed read counts what the plain one does.
  void ExpectSame(std::string_view when) {
    SCOPED_TRACE(when);
    const Folded plain(Read(false));
    EXPECT_FALSE(plain.tallies.empty());
    EXPECT_TRUE(Folded(Read(true)) == plain);
  }

  // Six hours up to the next, by the clock: the hours before the current one are settled.
  const std::int64_t now_ = base::UnixMillis(base::Now());
  const std::int64_t from_ = (now_ / kHour - 6) * kHour;
  uptime::AggregateQuery days_{.monitors = {uptime::TargetID("api"), uptime::TargetID("web")},
                               .from = base::FromUnixMillis(from_),
                               .to = base::FromUnixMillis((now_ / kHour + 1) * kHour),
                               .source = "hour",
                               .bucket = "day",
                               .zone = nullptr,
                               .by_monitor = true,
                               .lean = false};
  uptime::RollupQuery servers_{
      .monitors = days_.monitors, .from = days_.from, .to = days_.to, .step = "hour"};
};

TEST_F(MonitoringSettledTest, SummedCountsAreThePlainOnesThroughSavesAndDeletions) {
  for (std::int64_t at = from_; at <= now_; at += 7 * 60'000) {
    SaveAt("api", at, at / 60'000 % 9 == 0 ? uptime::kStatusDown : uptime::kStatusUp);
    SaveAt("web", at + 1'000, uptime::kStatusUp, at / 60'000 % 2 ? "10.0.0.2:443" : "");
  }
  ExpectSame("first read");
  ExpectSame("the kept sums");
  SaveAt("api", now_, uptime::kStatusDown);
  ExpectSame("a check saved in the current hour");
  SaveAt("web", from_ + kHour + 5, uptime::kStatusDown, "10.0.0.9:443");
  ExpectSame("a check saved in a settled hour");
  ASSERT_TRUE(repo_.Forget(kBackground, uptime::TargetID("web")));
  ExpectSame("a target's history deleted");
  const Folded after(Read(true));
  EXPECT_EQ(after.tallies.count("web"), 0u);
}

}  // namespace
}  // namespace dravo::sqlite
