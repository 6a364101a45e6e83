#include "domain/uptime/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "domain/uptime/rollup.h"

namespace dravo::uptime {
namespace {

std::size_t BucketOf(double ms) {
  Histogram h;
  h.Observe(ms);
  return static_cast<std::size_t>(std::find(h.buckets.begin(), h.buckets.end(), 1) -
                                  h.buckets.begin());
}

TEST(HistogramTest, ValuesFallIntoTheFirstBucketWhoseBoundHoldsThem) {
  struct Case {
    double ms;
    std::size_t bucket;
  } cases[] = {{5, 0},
               {5.0001, 1},
               {-3, 0},
               {0, 0},
               {42, 6},
               {60000, 31},
               {60000.5, 32},
               {std::numeric_limits<double>::quiet_NaN(), 32},
               {std::numeric_limits<double>::infinity(), 32}};
  for (const Case& c : cases) EXPECT_EQ(BucketOf(c.ms), c.bucket) << c.ms;
}

TEST(HistogramTest, QuantilesInterpolateInsideTheirBucket) {
  Histogram empty;
  EXPECT_FALSE(empty.Quantile(0.5));
  EXPECT_FALSE(Rollup{}.Percentiles());

  Histogram one;
  one.Observe(42);
  for (double q : {0.0, 0.01, 0.5, 1.0}) EXPECT_EQ(one.Quantile(q), 50.0) << q;
  EXPECT_EQ(one.Quantile(1.5), 600000.0);

  Histogram ten;
  for (int i = 0; i < 10; ++i) ten.Observe(16 + i * 0.4);
  EXPECT_EQ(ten.Quantile(0.5), 17.5);
  EXPECT_EQ(ten.Quantile(0.95), 20.0);
  EXPECT_EQ(ten.Quantile(0), 15.5);

  Histogram slow;
  slow.Observe(70000);
  EXPECT_EQ(slow.Quantile(0.5), 600000.0);
  EXPECT_EQ(ten.Add(one).Count(), 11);
}

// Within one bucket the interpolated quantile of uniform values stays within the bucket's
// width divided by the sample count of the exact quantile of the sorted values.
TEST(HistogramTest, QuantilesFollowASortedReferenceWithinOneBucket) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> latency(100.0001, 125.0);  // bucket 9
  Histogram h;
  std::vector<double> sorted;
  for (int i = 0; i < 100000; ++i) {
    double ms = latency(random);
    h.Observe(ms);
    sorted.push_back(ms);
  }
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(h.buckets[9], 100000);
  for (double q : {0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.99, 1.0}) {
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    double reference = sorted[rank - 1];
    auto got = h.Quantile(q);
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, reference, 0.25) << q;  // 1 % of the bucket's width of 25 ms
  }
}

Beat Checked(std::string status, double ms, std::string cause = "", Remarks remarks = {}) {
  Beat b;
  b.status = std::move(status);
  b.timing.total =
      std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
  b.cause = std::move(cause);
  b.remarks = remarks;
  return b;
}

TEST(RollupTest, CountsEachStatusWhereItBelongs) {
  Rollup pending;
  pending.Count(Checked("pending", 30, "timeout"));
  EXPECT_EQ(pending.pending, 1);
  EXPECT_EQ(pending.causes.Of("timeout"), 1);
  EXPECT_EQ(pending.checks, 0);
  EXPECT_EQ(pending.total_ms_sum, 0);
  EXPECT_EQ(pending.latency.Count(), 0);

  Rollup down;
  down.Count(Checked("down", 80, "", kRemarkSlow));
  EXPECT_EQ(down.down, 1);
  EXPECT_EQ(down.checks, 1);
  EXPECT_EQ(down.causes.Of("unknown"), 1);
  EXPECT_EQ(down.causes.Total(), 1);
  EXPECT_EQ(down.total_ms_sum, 80);
  EXPECT_EQ(down.total_ms_max, 80);
  EXPECT_EQ(down.latency.Count(), 0);
  EXPECT_EQ(down.slow, 0);

  Rollup degraded;
  degraded.Count(Checked("degraded", 120, "", kRemarkSlow | kRemarkShape));
  EXPECT_EQ(degraded.degraded, 1);
  EXPECT_EQ(degraded.checks, 1);
  EXPECT_EQ(degraded.slow, 1);
  EXPECT_EQ(degraded.shape, 1);
  EXPECT_EQ(degraded.certificate, 0);
  EXPECT_EQ(degraded.latency.buckets[9], 1);
  EXPECT_EQ(degraded.causes.Total(), 0);
  EXPECT_EQ(degraded.causes.Of("bogus"), 0);

  degraded.monitor_id = TargetID("a");
  Rollup merged = degraded.Merge(down).Merge(pending);
  EXPECT_EQ(merged.monitor_id, TargetID("a"));
  EXPECT_EQ(merged.total_ms_max, 120);
  EXPECT_EQ(merged.Failures(), 2);
  EXPECT_EQ(merged.Attempts(), 3);
  EXPECT_EQ(merged.Summary(), (Summary{3, 0, 1, 1, 1}));
  auto percentiles = merged.Percentiles();
  ASSERT_TRUE(percentiles);
  EXPECT_EQ(percentiles->first, 125);
}

TEST(RollupTest, FloorCutsToTheUTCHourOrDay) {
  // 10:37:12.5 at UTC+3 is 07:37:12.5 UTC.
  auto at = base::ParseTime("2024-03-05T10:37:12.5+03:00");
  ASSERT_TRUE(at);
  EXPECT_EQ(base::FormatTime(Floor("hour", *at)), "2024-03-05T07:00:00Z");
  EXPECT_EQ(base::FormatTime(Floor("day", *at)), "2024-03-05T00:00:00Z");
  EXPECT_EQ(Floor("week", *at), Floor("hour", *at));
  EXPECT_EQ(StepDuration("day"), std::chrono::hours(24));
  EXPECT_EQ(StepDuration("week"), std::chrono::hours(1));
}

}  // namespace
}  // namespace dravo::uptime
