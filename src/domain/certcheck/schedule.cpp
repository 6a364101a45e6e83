#include "domain/certcheck/schedule.h"

#include <date/tz.h>

#include <charconv>
#include <exception>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/certcheck/errors.h"

namespace dravo::certcheck {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::seconds;

constexpr int kCandidateDays = 9;

// A base-10 integer as the standard integer reader takes it, a leading sign included.
std::optional<int> ReadInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

date::local_seconds LocalOf(base::Time t, const date::time_zone& zone) {
  return zone.to_local(floor<seconds>(t));
}

// ISO 8601 weekday of the day the zone's wall clock shows at the moment.
unsigned IsoWeekday(base::Time t, const date::time_zone& zone) {
  return date::weekday(floor<days>(LocalOf(t, zone))).iso_encoding();
}

}  // namespace

Schedule Normalize(Schedule s) {
  s.every = Every(base::utf8::ToLower(base::TrimSpace(s.every.String())));
  s.at = std::string(base::TrimSpace(s.at));
  if (auto clock = ParseClock(s.at)) s.at = FormatClock(*clock);
  if (s.every == kEveryDay) s.weekday = 0;
  return s;
}

l10n::Result<void> Validate(const Schedule& s) {
  if (s.every != kEveryDay && s.every != kEveryWeek) return std::unexpected(kScheduleEvery);
  if (!ParseClock(s.at)) return std::unexpected(kScheduleAt);
  if (s.every == kEveryWeek && (s.weekday < 1 || s.weekday > 7)) {
    return std::unexpected(kScheduleWeekday);
  }
  return {};
}

std::chrono::hours Period(const Schedule& s) {
  return s.every == kEveryWeek ? std::chrono::hours(24 * 7) : std::chrono::hours(24);
}

std::optional<Clock> ParseClock(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hour_text = text.substr(0, colon);
  const std::string_view minute_text = text.substr(colon + 1);
  if (hour_text.empty() || hour_text.size() > 2 || minute_text.size() != 2) return std::nullopt;
  const auto hour = ReadInt(hour_text);
  const auto minute = ReadInt(minute_text);
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) {
    return std::nullopt;
  }
  return Clock{*hour, *minute};
}

std::string FormatClock(Clock clock) {
  std::string out(5, ':');
  out[0] = static_cast<char>('0' + clock.hour / 10 % 10);
  out[1] = static_cast<char>('0' + clock.hour % 10);
  out[3] = static_cast<char>('0' + clock.minute / 10 % 10);
  out[4] = static_cast<char>('0' + clock.minute % 10);
  return out;
}

base::Time WallClock(days day, Clock clock, const date::time_zone& zone) {
  const date::local_seconds wanted =
      date::local_days(day) + std::chrono::hours(clock.hour) + std::chrono::minutes(clock.minute);
  // The offset in force before a change: inside a skipped hour this lands past the gap.
  const date::local_info info = zone.get_info(wanted);
  date::sys_seconds moment{wanted.time_since_epoch() - info.first.offset};
  const date::local_seconds shown = zone.to_local(moment);
  if (wanted > shown) moment += wanted - shown;
  return std::chrono::time_point_cast<base::Time::duration>(moment);
}

base::Time Next(const Schedule& s, base::Time now, const date::time_zone& zone) {
  const auto clock = ParseClock(s.at);
  if (!clock) return base::Time{};
  const days today = floor<days>(LocalOf(now, zone)).time_since_epoch();
  for (int offset = 0; offset < kCandidateDays; ++offset) {
    const base::Time candidate = WallClock(today + days(offset), *clock, zone);
    if (candidate <= now) continue;
    if (s.every == kEveryWeek && IsoWeekday(candidate, zone) != static_cast<unsigned>(s.weekday)) {
      continue;
    }
    return candidate;
  }
  return base::Time{};
}

base::Time NextAfterCheck(const Schedule& s, base::Time ended, const date::time_zone& zone) {
  const base::Time next = Next(s, ended, zone);
  if (base::IsZero(next)) return next;
  if (next - ended < Period(s) / 4) return Next(s, next, zone);
  return next;
}

const date::time_zone* LocateZone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace dravo::certcheck
