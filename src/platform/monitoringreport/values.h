#pragma once

// Every number, date and duration of the monitoring report goes through these, so that the
// whole document speaks one language with one style of dates, percentages and durations.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "l10n/args.h"
#include "platform/htmlreport/formatter.h"
#include "platform/htmlreport/html.h"

namespace dravo::monitoringreport {

// The report's language, zone and moment of making; copied freely into every section.
class Formatter {
 public:
  Formatter() = default;
  // In the language matched to the tag (empty: the current one at each call) and the zone of
  // `generated` (UTC when it has none).
  Formatter(std::string_view language, const htmlreport::ZonedTime& generated);

  const htmlreport::Formatter& Shared() const { return shared_; }
  // The language texts are written in now.
  std::string Language() const { return shared_.Language(); }
  std::string T(std::string_view key, const l10n::Args& args = {}) const;
  htmlreport::Html Rich(std::string_view key, const l10n::Args& args = {},
                        const htmlreport::Codes& codes = {}) const {
    return shared_.Rich(key, args, codes);
  }
  // A whole number with the language's digit grouping.
  std::string Count(std::int64_t n) const { return shared_.Count(n); }

  // "Nov": the short month name.
  std::string Month(base::Time t) const;
  // "Nov 11" / "11 ноя".
  std::string Short(base::Time t) const;
  // "Mon 9".
  std::string Weekday(base::Time t) const;
  // "Nov 11, 14:05:09".
  std::string Stamp(base::Time t) const;
  // "Nov 11, 14:05".
  std::string Minute(base::Time t) const;
  bool SameDay(base::Time a, base::Time b) const;
  // "Nov 11, 14:05 — 15:10", or both ends in full on different days.
  std::string Span(base::Time from, base::Time to) const;
  // "Nov 11", "Nov 9–11" or "Nov 30 — Dec 2".
  std::string Days(base::Time from, base::Time to) const;

 private:
  std::chrono::year_month_day DayOf(base::Time t) const;
  std::string DayNumber(base::Time t) const;

  htmlreport::Formatter shared_;
};

// 100·x with exactly `digits` decimals, cut down (never rounded up), as "12.3%".
std::string Percent(const Formatter& f, double x, int digits);
// "100%" from 1 up; below, Percent with two decimals, which never reaches 100.
std::string Availability(const Formatter& f, double x);
// part/whole as a percentage with one decimal, halves away from zero; 0 over a zero whole.
std::string ShareOf(const Formatter& f, std::int64_t part, std::int64_t whole);
// The same rounded share as a CSS width: "width:33.3%".
std::string BarWidth(std::int64_t part, std::int64_t whole);
// part/whole; 0 over a zero whole.
double Share(std::int64_t part, std::int64_t whole);
// Milliseconds as a whole number, halves away from zero, without the unit.
std::string Ms(const Formatter& f, double x);
// "1 h 5 min", or with `full` every smaller unit down to the seconds: "1 h 0 min 05 s".
std::string Duration(const Formatter& f, std::chrono::nanoseconds d, bool full);
// The address without a port of 443 or 80; anything else unchanged.
std::string ServerName(std::string_view server);
// The server names as code, or a muted "unknown" for none.
htmlreport::Html Servers(const Formatter& f, const std::vector<std::string>& servers);
// "ok", "warn", "bad" for the grades "normal", "fair", "low"; "muted" for anything else.
std::string_view ToneOf(std::string_view grade);

}  // namespace dravo::monitoringreport
