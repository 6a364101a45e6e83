#pragma once

// Latencies in 33 fixed buckets, the same bounds everywhere they are stored or added.

#include <array>
#include <cstdint>
#include <optional>

namespace dravo::uptime {

inline constexpr std::size_t kHistogramBuckets = 33;
// Upper bounds in ms of buckets 0 to 31; bucket 32 takes everything above 60000 ms.
inline constexpr std::array<double, kHistogramBuckets - 1> kHistogramBounds = {
    5,    10,   15,   20,   30,   40,    50,    75,    100,   125,  150,
    200,  250,  300,  400,  500,  600,   750,   1000,  1250,  1500, 2000,
    2500, 3000, 4000, 5000, 7500, 10000, 15000, 20000, 30000, 60000};
// Where interpolation ends inside the overflow bucket.
inline constexpr double kHistogramOverflowEnd = 600000;

struct Histogram {
  std::array<std::int64_t, kHistogramBuckets> buckets{};

  // Counts the value in the first bucket whose bound is at least it; NaN overflows.
  void Observe(double ms);
  Histogram Add(const Histogram& other) const;
  std::int64_t Count() const;
  // The upper end of the covered share of the bucket holding rank ceil(q × n); nullopt when
  // empty.
  std::optional<double> Quantile(double q) const;

  friend bool operator==(const Histogram&, const Histogram&) = default;
};

}  // namespace dravo::uptime
