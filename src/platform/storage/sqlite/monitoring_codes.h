#pragma once

// The stored numbers of the monitoring history's code columns. The cause codes are not the
// positions of the domain's cause order: 9 is "unknown" and 10 "denied".

#include <cstdint>
#include <string_view>

#include "domain/uptime/beat.h"

namespace dravo::sqlite {

// 0 unknown, 1 up, 2 degraded, 3 pending, 4 down, 5 paused; any other status is 0.
std::int64_t StatusCode(std::string_view status);
uptime::Status StatusOf(std::int64_t code);

// 0 for none or an unlisted cause.
std::int64_t CauseCode(std::string_view cause);
uptime::Cause CauseOf(std::int64_t code);

// 0 none, 1 failure, 2 shape, 3 sample.
std::int64_t KeepCode(std::string_view keep);
uptime::ExchangeKeep KeepOf(std::int64_t code);

inline constexpr std::string_view kKeepFailure = "failure";
inline constexpr std::string_view kKeepShape = "shape";
inline constexpr std::string_view kKeepSample = "sample";

// A duration in whole tenths of a millisecond, rounded half away from zero.
std::int64_t Tenths(uptime::Duration d);

inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

}  // namespace dravo::sqlite
