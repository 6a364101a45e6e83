#pragma once

// The ranges of chaos rules, all inclusive.

#include <cstdint>

namespace dravo::chaos {

inline constexpr std::int64_t kMaxProfileName = 128;  // code points, trimmed
inline constexpr std::int64_t kMinProbability = 1;
inline constexpr std::int64_t kMaxProbability = 100;
inline constexpr std::int64_t kMaxDelayMs = 120000;
inline constexpr std::int64_t kMinErrorCode = 400;
inline constexpr std::int64_t kMaxErrorCode = 599;
inline constexpr std::int64_t kMaxRetryAfterSec = 3600;
inline constexpr std::int64_t kMinHangSec = 1;
inline constexpr std::int64_t kMaxHangSec = 120;
inline constexpr std::int64_t kDefaultHangSec = 60;
inline constexpr std::int64_t kMinKBps = 1;
inline constexpr std::int64_t kMaxKBps = 102400;
inline constexpr std::int64_t kMaxLatencyMs = 10000;
inline constexpr int kSeedLength = 8;  // symbols of a seed code

}  // namespace dravo::chaos
