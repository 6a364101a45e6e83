#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravo::base {

using Clock = std::chrono::system_clock;
using Time = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

// The zero time, year 1 January 1 00:00:00 UTC, lies outside the range of `Time`: the default
// `Time{}` stands for it. Its RFC 3339 text is kZeroTimeText; its Unix milliseconds stay 0.
inline constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";
inline bool IsZero(Time t) { return t == Time{}; }

// RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped
// ("2024-03-05T10:00:09.5Z"); the zero time gives kZeroTimeText.
std::string FormatTime(Time t);
// Accepts RFC 3339 with any offset and fraction; the result is the instant. The zero time's
// instant gives `Time{}`; other instants outside the range of `Time` are refused.
std::optional<Time> ParseTime(std::string_view text);
std::int64_t UnixMillis(Time t);
Time FromUnixMillis(std::int64_t millis);
inline Time Now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }

}  // namespace dravo::base
