/*
 * Builds formatters for fixed UTC moments and compares the exact text they give for days, clock
 * times, zones and counts. The fixture makes English the current language and puts the earlier one
 * back afterwards, so a test may call l10n::Set freely. Most formatters here are given a language
 * tag and do not depend on that shared setting; one made without a tag reads it at each call.
 */
#include "platform/htmlreport/formatter.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::htmlreport {
namespace {

// The literal must be a valid RFC 3339 time, since the parse result is dereferenced directly.
base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

class FormatterTest : public ::testing::Test {
 protected:
  // Set hands back the language it replaces, which TearDown needs to restore the shared state for
  // later tests.
  void SetUp() override { previous_ = l10n::Set("en"); }
  void TearDown() override { l10n::Set(previous_); }
  std::string previous_;
};

TEST_F(FormatterTest, DaysAndClockTimesInBothLanguages) {
  struct Case {
    std::string_view lang;
    std::string_view day, day_year, snapshot;
  };
  const Case cases[] = {
      {"en", "Nov 18", "Nov 18, 2026", "Nov 18, 2026, 14:05"},
      {"ru", "18 ноября", "18 ноября 2026", "18 ноября 2026, 14:05"},
  };
  // The fraction shows that seconds are cut and not rounded: 09.75 is written as "09", never "10".
  base::Time t = At("2026-11-18T14:05:09.75Z");
  for (const auto& c : cases) {
    Formatter f = NewFormatterIn(c.lang, {t, "UTC"});
    EXPECT_EQ(f.Day(t), c.day);
    EXPECT_EQ(f.DayYear(t), c.day_year);
    EXPECT_EQ(f.Snapshot(), c.snapshot);
    EXPECT_EQ(f.Seconds(t), "14:05:09");
    EXPECT_EQ(f.Clock(t), "14:05");
  }
  // The first day of a month has no leading zero, and a year is never grouped.
  Formatter en = NewFormatterIn("en", {t, "UTC"});
  EXPECT_EQ(en.DayYear(At("2026-01-01T00:00:00Z")), "Jan 1, 2026");
}

TEST_F(FormatterTest, MomentsAreShownInTheZoneOfTheReference) {
  // Half an hour before midnight UTC is 02:30 on the 19th at UTC+03:00, so both the date and the
  // clock must move with the zone.
  base::Time late = At("2026-11-18T23:30:00Z");
  Formatter moscow = NewFormatterIn("en", {late, "Europe/Moscow"});
  EXPECT_EQ(moscow.Day(late), "Nov 19");
  EXPECT_EQ(moscow.Seconds(late), "02:30:00");
  EXPECT_EQ(moscow.Snapshot(), "Nov 19, 2026, 02:30");

  // A default formatter and an unknown zone both show UTC.
  EXPECT_EQ(Formatter().Seconds(late), "23:30:00");
  Formatter unknown = NewFormatterIn("en", {late, "Nowhere/City"});
  EXPECT_EQ(unknown.Day(late), "Nov 18");
  EXPECT_EQ(unknown.ZoneName(), "UTC+00:00");
}

TEST_F(FormatterTest, ZoneNamesWithAndWithoutAbbreviations) {
  struct Case {
    std::string_view zone, at, name;
  };
  // New York appears twice because name and offset are taken at the reference moment: January
  // gives EST and -05:00, July gives EDT and -04:00. Kolkata covers an offset with minutes.
  const Case cases[] = {
      {"Europe/Moscow", "2026-11-18T12:00:00Z", "MSK, UTC+03:00"},
      {"America/New_York", "2026-01-15T12:00:00Z", "EST, UTC-05:00"},
      {"America/New_York", "2026-07-15T12:00:00Z", "EDT, UTC-04:00"},
      {"Asia/Kolkata", "2026-11-18T12:00:00Z", "IST, UTC+05:30"},
      {"Asia/Dubai", "2026-11-18T12:00:00Z", "UTC+04:00"},         // abbreviation "+04"
      {"America/Sao_Paulo", "2026-11-18T12:00:00Z", "UTC-03:00"},  // abbreviation "-03"
      {"UTC", "2026-11-18T12:00:00Z", "UTC+00:00"},
      {"", "2026-11-18T12:00:00Z", "UTC+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewFormatterIn("en", {At(c.at), std::string(c.zone)}).ZoneName(), c.name) << c.zone;
  }
}

TEST_F(FormatterTest, NearShowsTheDayOnlyForAnotherCalendarDay) {
  base::Time t = At("2026-11-18T09:00:05Z");
  Formatter en = NewFormatterIn("en", {t, "UTC"});
  EXPECT_EQ(en.Near(t, At("2026-11-18T23:59:59Z")), "09:00:05");
  // One second after the case above, the reference falls on the next calendar day, so the day is
  // added although only 15 hours separate the two moments.
  EXPECT_EQ(en.Near(t, At("2026-11-19T00:00:00Z")), "Nov 18, 09:00:05");
  EXPECT_EQ(en.Near(t, At("2027-11-18T09:00:05Z")), "Nov 18, 09:00:05");  // never the year
  // The zero time gives the dash whatever the reference is.
  EXPECT_EQ(en.Near(base::Time{}, t), "\u2014");
  EXPECT_EQ(NewFormatterIn("ru", {t, "UTC"}).Near(t, At("2026-11-20T10:00:00Z")),
            "18 ноября, 09:00:05");

  // The calendar day is the zone's: 22:30 and 23:30 UTC are one day in UTC and two in Moscow.
  base::Time a = At("2026-11-18T20:30:00Z");
  base::Time b = At("2026-11-18T21:30:00Z");
  EXPECT_EQ(en.Near(a, b), "20:30:00");
  // At UTC+03:00, 20:30 UTC is 23:30 on the 18th and 21:30 UTC is 00:30 on the 19th, so the day
  // appears here but not in the UTC formatter.
  EXPECT_EQ(NewFormatterIn("en", {b, "Europe/Moscow"}).Near(a, b), "Nov 18, 23:30:00");
}

TEST_F(FormatterTest, LanguageTagsAndTheCurrentLanguage) {
  base::Time t = At("2026-11-18T09:00:05Z");
  EXPECT_EQ(NewFormatterIn("ru-RU", {t, "UTC"}).Day(t), "18 ноября");
  EXPECT_EQ(NewFormatterIn("xx", {t, "UTC"}).Day(t), "Nov 18");

  // No tag is given, so the change of language below reaches this formatter after it was made.
  Formatter follows = NewFormatter({t, "UTC"});
  EXPECT_EQ(follows.Day(t), "Nov 18");
  l10n::Set("ru");
  EXPECT_EQ(follows.Day(t), "18 ноября");
  EXPECT_EQ(follows.Language(), "ru");
  // Russian groups digits with a no-break space, which keeps a number on one line.
  EXPECT_EQ(follows.Count(1234567), "1\u00a0234\u00a0567");
  // The explicit "en" holds although the current language is now Russian. The minus is U+2212, not
  // the ASCII hyphen.
  EXPECT_EQ(NewFormatterIn("en", {t, "UTC"}).Count(-1234567), "\u22121,234,567");
}

// The zone depends on the machine that runs the test, so only non-empty results can be expected,
// not a particular name.
TEST(LocalZone, NamesAZoneTheFormatterKnows) {
  std::string zone = LocalZone();
  ASSERT_FALSE(zone.empty());
  base::Time t = At("2026-11-18T09:00:05Z");
  EXPECT_FALSE(NewFormatterIn("en", {t, zone}).ZoneName().empty());
}

}  // namespace
}  // namespace dravo::htmlreport
