#include "platform/monitoringreport/values.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "l10n/lang.h"

namespace dravo::monitoringreport {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const Formatter kEn("en", {});
const Formatter kRu("ru", {});

base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

TEST(ReportValues, PercentagesAreCutDownAndSharesRounded) {
  struct Case {
    std::string got, en;
  };
  const Case cases[] = {
      {Availability(kEn, 1), "100%"},
      {Availability(kEn, 0.99999), "99.99%"},
      {Availability(kEn, 0.999999999999), "99.99%"},
      {Availability(kEn, 0.5), "50.00%"},
      {Availability(kEn, 0), "0.00%"},
      // Exact shares that binary fractions land just below are not cut to the digit under.
      {Availability(kEn, 29.0 / 100), "29.00%"},
      {Percent(kEn, 0.12345, 1), "12.3%"},
      {Percent(kEn, 0.1299, 1), "12.9%"},
      {Percent(kEn, 0, 0), "0%"},
      {ShareOf(kEn, 1, 8), "12.5%"},
      {ShareOf(kEn, 1, 3), "33.3%"},
      {ShareOf(kEn, 2, 3), "66.7%"},
      {ShareOf(kEn, 5, 0), "0.0%"},
      {BarWidth(1, 3), "width:33.3%"},
      {BarWidth(1, 0), "width:0.0%"},
      {Ms(kEn, 0.4), "0"},
      {Ms(kEn, 0.5), "1"},
      {Ms(kEn, 1234.5), "1,235"},
      {Ms(kEn, 12345.6), "12,346"},
      {Ms(kRu, 1234.5), "1235"},
      {Ms(kRu, 12345.6), "12\u00a0346"},
      {Availability(kRu, 1), "100 %"},
      {Availability(kRu, 0.5), "50,00 %"},
      {ShareOf(kRu, 1, 8), "12,5 %"},
      {BarWidth(2, 3), "width:66.7%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.en);
}

TEST(ReportValues, DurationsInHoursMinutesAndSeconds) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string short_form, full;
  };
  const Case cases[] = {
      {seconds(0), "0 s", "0 s"},
      {seconds(45), "45 s", "45 s"},
      {seconds(90), "1 min", "1 min 30 s"},
      {seconds(61), "1 min", "1 min 01 s"},
      {hours(1) + seconds(5), "1 h", "1 h 0 min 05 s"},
      {hours(3) + minutes(20), "3 h 20 min", "3 h 20 min 00 s"},
      {hours(50), "50 h", "50 h 0 min 00 s"},
      {hours(1234), "1,234 h", "1,234 h 0 min 00 s"},
      {std::chrono::milliseconds(59500), "1 min", "1 min 00 s"},
      {-seconds(5), "0 s", "0 s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Duration(kEn, c.d, false), c.short_form);
    EXPECT_EQ(Duration(kEn, c.d, true), c.full);
  }
  EXPECT_EQ(Duration(kRu, hours(1) + seconds(5), true), "1 ч 0 мин 05 с");
}

TEST(ReportValues, DatesInTheReportZone) {
  // 23:30 UTC is already the next day three hours east.
  const Formatter moscow("en", {At("2026-11-10T12:00:00Z"), "Europe/Moscow"});
  const base::Time late = At("2026-11-10T23:30:00Z");
  EXPECT_EQ(moscow.Short(late), "Nov 11");
  EXPECT_EQ(moscow.Minute(late), "Nov 11, 02:30");
  EXPECT_EQ(moscow.Stamp(late), "Nov 11, 02:30:00");
  EXPECT_EQ(moscow.Weekday(late), "Wed 11");
  EXPECT_EQ(kEn.Weekday(late), "Tue 10");
  const Formatter moscow_ru("ru", {At("2026-11-10T12:00:00Z"), "Europe/Moscow"});
  EXPECT_EQ(moscow_ru.Short(late), "11 ноя");
  EXPECT_EQ(moscow_ru.Weekday(late), "Ср 11");

  struct Case {
    const Formatter& f;
    std::string got, want;
  };
  const base::Time nov9 = At("2026-11-09T10:00:00Z");
  const base::Time nov11 = At("2026-11-11T10:00:00Z");
  const Case cases[] = {
      {kEn, kEn.Days(nov9, nov11), "Nov 9–11"},
      {kRu, kRu.Days(nov9, nov11), "9–11 ноя"},
      {kEn, kEn.Days(nov9, nov9 + hours(5)), "Nov 9"},
      {kEn, kEn.Days(At("2026-11-30T10:00:00Z"), At("2026-12-02T10:00:00Z")), "Nov 30 — Dec 2"},
      {kEn, kEn.Days(At("2025-11-09T10:00:00Z"), nov9), "Nov 9 — Nov 9"},
      {kEn, kEn.Span(nov9, nov9 + minutes(65)), "Nov 9, 10:00 — 11:05"},
      {kEn, kEn.Span(nov9, nov11), "Nov 9, 10:00 — Nov 11, 10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ReportValues, ServersAndTones) {
  const std::pair<std::string, std::string> names[] = {
      {"api.example.com:443", "api.example.com"},
      {"10.0.0.1:80", "10.0.0.1"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"api.example.com:8443", "api.example.com:8443"},
      {"[2001:db8::1]:8443", "[2001:db8::1]:8443"},
      {"2001:db8::1", "2001:db8::1"},
      {"api.example.com", "api.example.com"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(ServerName(in), out) << in;

  EXPECT_EQ(Servers(kEn, {}).str(), "<span class=\"muted\">unknown</span>");
  EXPECT_EQ(Servers(kRu, {}).str(), "<span class=\"muted\">не определён</span>");
  EXPECT_EQ(Servers(kEn, {"a<b:443", "c:8080"}).str(), "<code>a&lt;b</code>, <code>c:8080</code>");

  EXPECT_EQ(ToneOf("low"), "bad");
  EXPECT_EQ(ToneOf("fair"), "warn");
  EXPECT_EQ(ToneOf("normal"), "ok");
  EXPECT_EQ(ToneOf(""), "muted");
}

}  // namespace
}  // namespace dravo::monitoringreport
