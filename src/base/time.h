#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravo::base {

using Clock = std::chrono::system_clock;
using Time = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

// RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped
// ("2024-03-05T10:00:09.5Z").
std::string FormatTime(Time t);
// Accepts RFC 3339 with any offset and fraction; the result is the instant.
std::optional<Time> ParseTime(std::string_view text);
std::int64_t UnixMillis(Time t);
Time FromUnixMillis(std::int64_t millis);
inline Time Now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }

}  // namespace dravo::base
