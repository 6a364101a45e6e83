#pragma once

// When a certificate set runs by itself: every day or every week on one weekday, at a wall-clock
// time of the zone the scheduler passes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/term.h"
#include "l10n/error.h"

namespace date {
class time_zone;
}  // namespace date

namespace dravo::certcheck {

using Every = traffic::Term<struct EveryTag>;
inline constexpr std::string_view kEveryDay = "day";
inline constexpr std::string_view kEveryWeek = "week";

struct Schedule {
  Every every;
  std::string at;   // "HH:MM"
  int weekday = 0;  // ISO 8601, 1 = Monday to 7 = Sunday; 0 for a daily schedule

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("every", &Schedule::every), Member("at", &Schedule::at),
                      Member("weekday", &Schedule::weekday, kOmitEmpty)};
  }
  friend bool operator==(const Schedule&, const Schedule&) = default;
};

// "every" trimmed and lower-cased, "at" in two-digit form when it parses, no weekday for "day".
Schedule Normalize(Schedule schedule);
// kScheduleEvery, kScheduleAt or kScheduleWeekday, in that order.
l10n::Result<void> Validate(const Schedule& schedule);

// Seven days for a weekly schedule, one day otherwise.
std::chrono::hours Period(const Schedule& schedule);
// The first scheduled moment strictly after `now`; the zero time when there is none.
base::Time Next(const Schedule& schedule, base::Time now, const date::time_zone& zone);
// The next run after one that ended at `ended`: a slot closer than a quarter of the period is
// skipped, so a late run does not run again at once.
base::Time NextAfterCheck(const Schedule& schedule, base::Time ended, const date::time_zone& zone);

// A zone of the system's time-zone database by name; null when it has none of that name.
const date::time_zone* LocateZone(std::string_view name);

struct Clock {
  int hour = 0;
  int minute = 0;
};
// "H:MM" or "HH:MM", 00:00 to 23:59.
std::optional<Clock> ParseClock(std::string_view text);
std::string FormatClock(Clock clock);

// The moment the zone's wall clock shows the time on the day (days since 1970-01-01 on the
// wall clock). A time that the zone skips (a spring change) is moved on by the gap, so the result
// never shows an earlier time than wanted: 02:30 on a day that jumps from 02:00 to 03:00 is 03:30.
base::Time WallClock(std::chrono::days day, Clock clock, const date::time_zone& zone);

}  // namespace dravo::certcheck
