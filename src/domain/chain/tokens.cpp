#include "domain/chain/tokens.h"

#include <chrono>

namespace dravo::chain {

bool Token::Usable(base::Time now) const {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  if (!Present()) return false;
  if (!HasExpiry()) return true;
  nanoseconds margin = seconds(60);
  std::int64_t lifetime = 0;
  bool measured = !__builtin_sub_overflow(expires_at.time_since_epoch().count(),
                                          obtained_at.time_since_epoch().count(), &lifetime);
  if (measured && lifetime > 0 && nanoseconds(lifetime / 2) < margin) {
    margin = nanoseconds(lifetime / 2);
  }
  // An expiry at the very start of the time range leaves nothing before it.
  if (expires_at.time_since_epoch() < base::Time::min().time_since_epoch() + margin) return false;
  return now < expires_at - margin;
}

}  // namespace dravo::chain
