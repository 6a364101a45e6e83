#include "domain/chain/expiry.h"

#include <cmath>

#include "base/strings.h"
#include "domain/uptime/decimal.h"

namespace dravo::chain {
namespace {

constexpr double kUnixMillisFrom = 1e12;
constexpr double kUnixSecondsFrom = 1e9;

// Whole units of `unit` nanoseconds since the epoch, held at the end of the range. Counted in
// integers: a double is too coarse for nanoseconds of a present-day instant.
base::Time Since(double units, std::int64_t unit) {
  std::int64_t nanos = 0;
  if (units >= 9.2e18 || __builtin_mul_overflow(static_cast<std::int64_t>(units), unit, &nanos)) {
    return base::Time::max();
  }
  return base::Time(std::chrono::nanoseconds(nanos));
}

}  // namespace

base::Time ExpiryOf(std::string_view text, base::Time now) {
  text = base::TrimSpace(text);
  if (text.empty()) return {};
  if (auto number = uptime::ReadDecimal(text)) {
    double n = *number;
    if (!std::isfinite(n) || n <= 0) return {};
    if (n >= kUnixMillisFrom) return Since(std::trunc(n), 1'000'000);
    if (n >= kUnixSecondsFrom) return Since(std::trunc(n), 1'000'000'000);
    // Below 10^9 seconds, so the nanoseconds fit; `now` is a clock reading, far from the end.
    return now + std::chrono::nanoseconds(static_cast<std::int64_t>(n * 1e9));
  }
  if (auto instant = base::ParseTime(text)) return *instant;
  return {};
}

}  // namespace dravo::chain
