#include "domain/certcheck/schedule.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <tuple>

#include "domain/certcheck/errors.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::certcheck {
namespace {

using namespace std::chrono_literals;

base::Time At(std::string_view rfc3339) {
  auto t = base::ParseTime(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(base::Time{});
}

const date::time_zone& Zone(std::string_view name) {
  const date::time_zone* zone = LocateZone(name);
  EXPECT_NE(zone, nullptr) << name;
  return zone != nullptr ? *zone : *LocateZone("UTC");
}

Schedule Daily(std::string at) { return Schedule{Every(kEveryDay), std::move(at), 0}; }
Schedule Weekly(int weekday, std::string at) {
  return Schedule{Every(kEveryWeek), std::move(at), weekday};
}

TEST(ScheduleTest, NormalizeAndValidate) {
  EXPECT_EQ(Normalize(Schedule{Every(" Week "), "7:30", 3}), Weekly(3, "07:30"));
  EXPECT_EQ(Normalize(Schedule{Every("day"), " 09:05 ", 5}), Daily("09:05"));
  EXPECT_EQ(Normalize(Schedule{Every("week"), "9:5", 2}).at, "9:5");  // kept as typed

  const struct {
    Schedule schedule;
    const l10n::Error* error;
  } cases[] = {
      {Daily("00:00"), nullptr},
      {Daily("23:59"), nullptr},
      {Weekly(7, "12:00"), nullptr},
      {Schedule{Every("month"), "09:00", 0}, &kScheduleEvery},
      {Schedule{Every(""), "09:00", 0}, &kScheduleEvery},
      {Daily("24:00"), &kScheduleAt},
      {Daily("9:5"), &kScheduleAt},
      {Daily("09:05:00"), &kScheduleAt},
      {Daily("0900"), &kScheduleAt},
      {Daily("ab:cd"), &kScheduleAt},
      {Schedule{Every("month"), "25:00", 0}, &kScheduleEvery},  // every is tested first
      {Weekly(0, "09:00"), &kScheduleWeekday},
      {Weekly(8, "09:00"), &kScheduleWeekday},
      {Weekly(0, "bad"), &kScheduleAt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule.every.String() + " " + c.schedule.at);
    auto valid = Validate(Normalize(c.schedule));
    if (c.error == nullptr) {
      EXPECT_TRUE(valid.has_value()) << valid.error().Message();
    } else {
      ASSERT_FALSE(valid.has_value());
      EXPECT_TRUE(valid.error().Is(*c.error)) << valid.error().Key();
    }
  }
}

TEST(ScheduleTest, ClockTexts) {
  ASSERT_TRUE(ParseClock("9:05").has_value());
  EXPECT_EQ(FormatClock(*ParseClock("9:05")), "09:05");
  // The integer reader takes a sign.
  EXPECT_EQ(FormatClock(ParseClock("+9:05").value_or(Clock{})), "09:05");
  EXPECT_EQ(FormatClock(ParseClock("12:+5").value_or(Clock{})), "12:05");
  for (std::string_view bad : {"", ":", "9", "9:", "123:00", "-1:00", "12:60", "12:-5"}) {
    EXPECT_FALSE(ParseClock(bad).has_value()) << bad;
  }
  EXPECT_EQ(Period(Daily("09:00")), 24h);
  EXPECT_EQ(Period(Weekly(1, "09:00")), 7 * 24h);
}

TEST(ScheduleTest, NextInZones) {
  const struct {
    std::string_view note;
    std::string_view zone;
    Schedule schedule;
    std::string_view now;
    std::string_view next;
  } cases[] = {
      {"a second before", "Europe/Berlin", Daily("09:00"), "2026-06-10T08:59:59+02:00",
       "2026-06-10T09:00:00+02:00"},
      {"exactly at the time", "Europe/Berlin", Daily("09:00"), "2026-06-10T09:00:00+02:00",
       "2026-06-11T09:00:00+02:00"},
      {"spring change skips 02:30", "Europe/Berlin", Daily("02:30"), "2026-03-29T00:00:00+01:00",
       "2026-03-29T03:30:00+02:00"},
      {"the day after the change", "Europe/Berlin", Daily("02:30"), "2026-03-29T04:00:00+02:00",
       "2026-03-30T02:30:00+02:00"},
      {"spring change in New York", "America/New_York", Daily("02:30"), "2026-03-08T00:00:00-05:00",
       "2026-03-08T03:30:00-04:00"},
      {"autumn change in New York, after the repeat", "America/New_York", Daily("09:00"),
       "2026-11-01T00:00:00-04:00", "2026-11-01T09:00:00-05:00"},
      {"quarter-hour offset", "Asia/Kathmandu", Daily("09:00"), "2026-06-01T00:00:00Z",
       "2026-06-01T09:00:00+05:45"},
      {"weekly, same weekday later", "Europe/Berlin", Weekly(1, "09:00"),
       "2026-06-08T10:00:00+02:00", "2026-06-15T09:00:00+02:00"},
      {"weekly on Sunday", "Asia/Kathmandu", Weekly(7, "23:59"), "2026-06-01T00:00:00+05:45",
       "2026-06-07T23:59:00+05:45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(base::FormatTime(Next(c.schedule, At(c.now), Zone(c.zone))),
              base::FormatTime(At(c.next)));
  }
  // A repeated wall time is one of its two moments.
  const base::Time repeated =
      Next(Daily("01:30"), At("2026-11-01T00:00:00-04:00"), Zone("America/New_York"));
  EXPECT_TRUE(repeated == At("2026-11-01T01:30:00-04:00") ||
              repeated == At("2026-11-01T01:30:00-05:00"))
      << base::FormatTime(repeated);
}

TEST(ScheduleTest, NoNextRun) {
  const auto& zone = Zone("Europe/Berlin");
  const base::Time now = At("2026-06-10T08:00:00Z");
  for (const Schedule& s : {Daily("25:00"), Weekly(9, "09:00"), Weekly(0, "09:00")}) {
    EXPECT_TRUE(base::IsZero(Next(s, now, zone))) << s.at << " " << s.weekday;
    EXPECT_TRUE(base::IsZero(NextAfterCheck(s, now, zone)));
  }
}

TEST(ScheduleTest, NextAfterCheckSkipsCloseSlots) {
  const auto& berlin = Zone("Europe/Berlin");
  // Daily at 09:00: five hours ahead is under a quarter day, six hours and a minute is not.
  EXPECT_EQ(NextAfterCheck(Daily("09:00"), At("2026-06-10T04:00:00+02:00"), berlin),
            At("2026-06-11T09:00:00+02:00"));
  EXPECT_EQ(NextAfterCheck(Daily("09:00"), At("2026-06-10T02:59:00+02:00"), berlin),
            At("2026-06-10T09:00:00+02:00"));
  // Weekly on Wednesday 09:00: 41 hours ahead is skipped, 42 hours ahead is kept.
  EXPECT_EQ(NextAfterCheck(Weekly(3, "09:00"), At("2026-06-08T16:00:00+02:00"), berlin),
            At("2026-06-17T09:00:00+02:00"));
  EXPECT_EQ(NextAfterCheck(Weekly(3, "09:00"), At("2026-06-08T15:00:00+02:00"), berlin),
            At("2026-06-10T09:00:00+02:00"));
}

// Many moments around the changes of several zones, against Python's own zone database reader.
TEST(ScheduleTest, AgreesWithPythonZoneinfo) {
  const std::vector<std::string> zones = {"Europe/Berlin", "America/New_York", "Asia/Kathmandu",
                                          "Australia/Lord_Howe", "UTC"};
  const std::vector<Schedule> schedules = {Daily("02:30"), Daily("01:30"),     Daily("09:00"),
                                           Daily("00:00"), Weekly(7, "02:30"), Weekly(1, "23:59")};
  const std::vector<std::pair<std::string_view, std::string_view>> spans = {
      {"2026-03-01T00:00:00Z", "2026-04-12T00:00:00Z"},
      {"2026-09-25T00:00:00Z", "2026-11-10T00:00:00Z"}};
  std::ostringstream input;
  std::vector<std::tuple<const date::time_zone*, Schedule, base::Time>> asked;
  for (const auto& name : zones) {
    for (const auto& s : schedules) {
      for (const auto& [from, to] : spans) {
        for (base::Time t = At(from); t < At(to); t += 7h + 13min) {
          input << name << ' ' << s.every.String() << ' ' << s.at << ' ' << s.weekday << ' '
                << base::UnixMillis(t) / 1000 << '\n';
          asked.emplace_back(&Zone(name), s, t);
        }
      }
    }
  }
  dravo::testing::TempDir dir("certcheck-next");
  const std::string cases = dir.File("cases.txt");
  dravo::testing::WriteFile(cases, input.str());
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  const std::string script =
      std::string(root ? root : ".") + "/src/domain/certcheck/testdata/next_oracle.py";
  const auto ran = dravo::testing::Shell("python3 " + dravo::testing::Quoted(script) + " < " +
                                         dravo::testing::Quoted(cases));
  ASSERT_EQ(ran.status, 0) << ran.output;
  std::istringstream answers(ran.output);
  std::size_t mismatches = 0;
  for (const auto& [zone, s, now] : asked) {
    long long next = 0, after = 0;
    ASSERT_TRUE(answers >> next >> after);
    const auto seconds = [](base::Time t) {
      return base::IsZero(t) ? 0LL : static_cast<long long>(base::UnixMillis(t) / 1000);
    };
    if (seconds(Next(s, now, *zone)) != next || seconds(NextAfterCheck(s, now, *zone)) != after) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << zone->name() << " " << s.every.String() << " " << s.at << " " << s.weekday
                      << " now " << base::FormatTime(now) << ": expected " << next << " " << after;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace dravo::certcheck
