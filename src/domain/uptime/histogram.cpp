#include "domain/uptime/histogram.h"

#include <cmath>

namespace dravo::uptime {
namespace {

double UpperBound(std::size_t bucket) {
  return bucket < kHistogramBounds.size() ? kHistogramBounds[bucket] : kHistogramOverflowEnd;
}

}  // namespace

void Histogram::Observe(double ms) {
  std::size_t bucket = 0;
  while (bucket < kHistogramBounds.size() && !(ms <= kHistogramBounds[bucket])) ++bucket;
  ++buckets[bucket];
}

Histogram Histogram::Add(const Histogram& other) const {
  Histogram sum = *this;
  for (std::size_t i = 0; i < kHistogramBuckets; ++i) sum.buckets[i] += other.buckets[i];
  return sum;
}

std::int64_t Histogram::Count() const {
  std::int64_t n = 0;
  for (std::int64_t c : buckets) n += c;
  return n;
}

std::optional<double> Histogram::Quantile(double q) const {
  const std::int64_t n = Count();
  if (n == 0) return std::nullopt;
  double want = std::ceil(q * static_cast<double>(n));
  // Beyond every count (q above 1) the rank cannot be reached; below 1 it is the first value.
  if (!(want <= static_cast<double>(n))) return kHistogramOverflowEnd;
  const std::int64_t rank = want < 1 ? 1 : static_cast<std::int64_t>(want);
  std::int64_t passed = 0;
  for (std::size_t i = 0; i < kHistogramBuckets; ++i) {
    const std::int64_t c = buckets[i];
    if (c == 0) continue;
    if (passed + c >= rank) {
      double lower = i == 0 ? 0 : kHistogramBounds[i - 1];
      double upper = UpperBound(i);
      return lower + (upper - lower) * static_cast<double>(rank - passed) / static_cast<double>(c);
    }
    passed += c;
  }
  return kHistogramOverflowEnd;
}

}  // namespace dravo::uptime
