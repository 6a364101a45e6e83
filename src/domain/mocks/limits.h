#pragma once

// The limits of mock rules and their parts. Lengths count code points.

#include <cstddef>
#include <string_view>

#include "base/utf8.h"

namespace dravo::mocks {

inline constexpr int kMaxNameLength = 128;
inline constexpr int kMaxDescriptionLength = 2000;
inline constexpr int kMinStatus = 200;
inline constexpr int kMaxStatus = 599;
inline constexpr int kMaxDelayMs = 60000;
inline constexpr int kMaxConditions = 16;
inline constexpr int kMaxConditionNameLength = 256;
inline constexpr int kMaxConditionValueLength = 1024;
inline constexpr int kMaxBodyPathSteps = 16;
// Larger request bodies have no fields for conditions.
inline constexpr std::size_t kMaxConditionBody = 262144;
// A miss explanation shows this many values of a field, each cut to kMaxConditionValueLength.
inline constexpr std::size_t kMaxReceivedValues = 16;
inline constexpr int kMaxPort = 65535;
inline constexpr int kFirstMockPort = 9091;

inline bool ValidStatus(int status) { return status >= kMinStatus && status <= kMaxStatus; }

// Whether the text has more than `max` code points.
inline bool LongerThan(std::string_view text, int max) {
  return base::utf8::Count(text) > static_cast<std::size_t>(max);
}

}  // namespace dravo::mocks
