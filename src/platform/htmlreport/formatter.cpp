/*
 * Writes the dates, times, counts and phrases of a report in one language and one time zone.
 * NewFormatterIn sets the language, zone and reference moment, and the other methods only read
 * them. A time passes through ToLocal and ToWall to get its calendar day and clock time in the
 * zone, and the text is built from those parts. Snapshot and ZoneName describe the reference
 * moment itself.
 */
#include "platform/htmlreport/formatter.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <exception>

#include "base/strings.h"
#include "l10n/format.h"
#include "l10n/lang.h"
#include "platform/locale/locale.h"

namespace dravo::htmlreport {
namespace {

// A moment on the wall clock of a zone, split into its calendar day and time of day.
struct Wall {
  std::chrono::year_month_day day;
  std::chrono::hh_mm_ss<std::chrono::seconds> time{std::chrono::seconds(0)};
};

// The offset is looked up for the given moment because daylight saving changes it within a year. A
// null zone counts as UTC.
std::chrono::seconds OffsetAt(const date::time_zone* zone, std::chrono::sys_seconds at) {
  return zone == nullptr ? std::chrono::seconds(0) : zone->get_info(at).offset;
}

std::chrono::local_seconds ToLocal(const date::time_zone* zone, base::Time t) {
  // Floor rounds towards the past even before 1970: half a second before the epoch becomes -1,
  // where a plain cast would give 0.
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  return std::chrono::local_seconds((seconds + OffsetAt(zone, seconds)).time_since_epoch());
}

Wall ToWall(const date::time_zone* zone, base::Time t) {
  auto local = ToLocal(zone, t);
  // The day is taken after the offset is added: 23:30 UTC at +03:00 is 02:30 on the next day.
  auto day = std::chrono::floor<std::chrono::days>(local);
  return Wall{std::chrono::year_month_day(day), std::chrono::hh_mm_ss(local - day)};
}

}  // namespace

std::string LocalZone() { return locale::LocalZoneName(); }

Formatter NewFormatterIn(std::string_view tag, const ZonedTime& now) {
  Formatter f;
  // An empty tag leaves lang_ empty, which means the current language at the time of each call
  // rather than the one in force now.
  if (!tag.empty()) f.lang_ = l10n::Match(tag);
  f.zone_ = locale::FindZone(now.zone);
  f.reference_ = now.time;
  return f;
}

std::string Formatter::Language() const { return lang_.empty() ? l10n::Current() : lang_; }

std::string Formatter::Month(base::Time t) const {
  unsigned month = static_cast<unsigned>(ToWall(zone_, t).day.month());
  std::string names = l10n::InLang(lang_, "platform.htmlreport.months");
  std::string_view rest = names;
  // The month names are one comma-separated text, so March is reached by dropping two entries. For
  // the last entry comma is npos and substr takes the rest. A list that is too short falls through
  // to the month's number.
  for (unsigned i = 1;; ++i) {
    std::size_t comma = rest.find(',');
    if (i == month) return std::string(base::TrimSpace(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return std::to_string(month);
}

std::string Formatter::Day(base::Time t) const {
  Wall w = ToWall(zone_, t);
  return l10n::InLang(
      lang_, "platform.htmlreport.day",
      {{"day", std::to_string(static_cast<unsigned>(w.day.day()))}, {"month", Month(t)}});
}

std::string Formatter::DayYear(base::Time t) const {
  Wall w = ToWall(zone_, t);
  return l10n::InLang(lang_, "platform.htmlreport.day-year",
                      {{"day", std::to_string(static_cast<unsigned>(w.day.day()))},
                       {"month", Month(t)},
                       {"year", std::to_string(static_cast<int>(w.day.year()))}});
}

std::string Formatter::Seconds(base::Time t) const {
  Wall w = ToWall(zone_, t);
  return fmt::format("{:02}:{:02}:{:02}", w.time.hours().count(), w.time.minutes().count(),
                     w.time.seconds().count());
}

std::string Formatter::Clock(base::Time t) const {
  Wall w = ToWall(zone_, t);
  return fmt::format("{:02}:{:02}", w.time.hours().count(), w.time.minutes().count());
}

std::string Formatter::Snapshot() const { return DayYear(reference_) + ", " + Clock(reference_); }

std::string Formatter::Near(base::Time t, base::Time reference) const {
  if (base::IsZero(t)) return "\u2014";
  // Whole dates are compared in the report's zone, so the same day of another year does not count
  // as equal. The day is left out only when both moments share it.
  if (ToWall(zone_, t).day == ToWall(zone_, reference).day) return Seconds(t);
  return Day(t) + ", " + Seconds(t);
}

std::string Formatter::ZoneName() const {
  auto at = std::chrono::floor<std::chrono::seconds>(reference_);
  std::string abbrev;
  std::chrono::seconds offset(0);
  if (zone_ != nullptr) {
    // Uses the reference moment, so a summer report and a winter one can show different names and
    // offsets for the same zone.
    auto info = zone_->get_info(at);
    abbrev = info.abbrev;
    offset = info.offset;
  }
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
  char sign = minutes < 0 ? '-' : '+';
  // The sign is taken off first so that division and remainder are both positive: -210 minutes
  // gives 3 and 30, written "UTC-03:30".
  if (minutes < 0) minutes = -minutes;
  std::string text = fmt::format("UTC{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
  // Some zones have only a numeric abbreviation such as "+03", which would repeat the offset. A
  // lettered one is put in front, as in "MSK, UTC+03:00".
  if (abbrev.empty() || abbrev.starts_with('+') || abbrev.starts_with('-') || abbrev == "UTC") {
    return text;
  }
  return abbrev + ", " + text;
}

// Passes Language() rather than lang_, so the number format gets an actual language even when none
// was chosen.
std::string Formatter::Count(std::int64_t n) const { return l10n::FormatInteger(Language(), n); }

Html Formatter::Rich(std::string_view key, const l10n::Args& args, const Codes& codes) const {
  return RichIn(lang_, key, args, codes);
}

std::vector<Line> Formatter::ExcerptLines(const contract::Excerpt& excerpt) const {
  return ExcerptLinesIn(lang_, excerpt);
}

std::chrono::local_seconds Formatter::Local(base::Time t) const { return ToLocal(zone_, t); }

}  // namespace dravo::htmlreport
