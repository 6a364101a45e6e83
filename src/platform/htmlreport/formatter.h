#pragma once

// Dates, clock times and counts as the program's HTML reports show them, in the report's
// language and time zone.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "platform/htmlreport/excerpt.h"
#include "platform/htmlreport/html.h"

namespace date {
class time_zone;
}

namespace dravo::htmlreport {

// A moment with the time zone it is seen in.
struct ZonedTime {
  base::Time time;
  // An IANA zone name such as "Europe/Moscow"; empty, or a name the system does not know, is UTC.
  std::string zone;
};

// The name of the local time zone (locale::LocalZone); "UTC" when it cannot be told.
std::string LocalZone();

class Formatter {
 public:
  // No language (the current one at each call), no zone (UTC) and the zero reference moment.
  Formatter() = default;

  // "Nov 18" / "18 ноября".
  std::string Day(base::Time t) const;
  // "Nov 18, 2026" / "18 ноября 2026".
  std::string DayYear(base::Time t) const;
  // "14:05:09".
  std::string Seconds(base::Time t) const;
  // "14:05".
  std::string Clock(base::Time t) const;
  // DayYear and Clock of the reference moment: "Nov 18, 2026, 14:05".
  std::string Snapshot() const;
  // Seconds when both fall on one calendar day of the zone, else Day and Seconds (never the
  // year); "—" for the zero time.
  std::string Near(base::Time t, base::Time reference) const;
  // The zone at the reference moment: "MSK, UTC+03:00", or the offset alone ("UTC+05:00") when
  // the zone's abbreviation is empty, a bare offset or "UTC".
  std::string ZoneName() const;
  // The number with the language's digit grouping.
  std::string Count(std::int64_t n) const;
  Html Rich(std::string_view key, const l10n::Args& args = {}, const Codes& codes = {}) const;
  // The excerpt's lines with their notes in the formatter's language.
  std::vector<Line> ExcerptLines(const contract::Excerpt& excerpt) const;
  // The moment on the wall clock of the formatter's zone, to the second.
  std::chrono::local_seconds Local(base::Time t) const;

  // The language the formatter writes in now: its own, or the current one when it has none.
  std::string Language() const;
  base::Time Reference() const { return reference_; }

 private:
  friend Formatter NewFormatterIn(std::string_view tag, const ZonedTime& now);
  std::string Month(base::Time t) const;

  std::string lang_;
  const date::time_zone* zone_ = nullptr;
  base::Time reference_{};
};

// A formatter in the supported language matched to the tag (an unknown tag gives English; an
// empty one follows the current language), in the zone of `now`, with `now` as reference.
Formatter NewFormatterIn(std::string_view tag, const ZonedTime& now);
inline Formatter NewFormatter(const ZonedTime& now) { return NewFormatterIn({}, now); }

}  // namespace dravo::htmlreport
