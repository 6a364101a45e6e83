#include "platform/relay/header_budget.h"

#include <algorithm>

#include "platform/relay/errors.h"

namespace dravo::relay {

capture::ReadResult HeaderBudget::Read(std::span<char> buffer) {
  if (remaining_ < 0) return source_.Read(buffer);
  if (remaining_ == 0) return {0, false, kRequestHeadersTooLarge};
  auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), remaining_));
  capture::ReadResult r = source_.Read(buffer.first(n));
  remaining_ -= static_cast<std::int64_t>(r.size);
  return r;
}

}  // namespace dravo::relay
