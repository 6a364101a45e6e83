#include "domain/uptime/retention.h"

#include <gtest/gtest.h>

namespace dravo::uptime {
namespace {

base::Time At(std::string_view text) { return *base::ParseTime(text); }

TEST(RetentionTest, CutoffMovesBackByCalendarMonths) {
  struct Case {
    std::string_view retention, now, cutoff;
  } cases[] = {
      {"1m", "2023-03-31T12:00:00Z", "2023-03-03T12:00:00Z"},  // 31 February runs over
      {"1m", "2024-03-31T12:00:00Z", "2024-03-02T12:00:00Z"},  // leap year
      {"3m", "2024-05-15T08:30:00.25Z", "2024-02-15T08:30:00.25Z"},
      {"1y", "2024-02-29T00:00:00Z", "2023-03-01T00:00:00Z"},
      {"2y", "2024-01-10T23:59:59Z", "2022-01-10T23:59:59Z"},
      {"6m", "2024-01-31T00:00:00Z", "2023-07-31T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto [cut, set] = Retention(std::string(c.retention)).Cutoff(At(c.now));
    EXPECT_TRUE(set) << c.retention;
    EXPECT_EQ(base::FormatTime(cut), c.cutoff) << c.retention << " " << c.now;
  }
  for (std::string_view keeps : {"all", "5y", ""}) {
    auto [cut, set] = Retention(std::string(keeps)).Cutoff(At("2024-03-31T12:00:00Z"));
    EXPECT_FALSE(set) << keeps;
    EXPECT_TRUE(base::IsZero(cut));
  }
}

TEST(RetentionTest, ShorterAndParsing) {
  auto r = [](std::string_view v) { return Retention(std::string(v)); };
  EXPECT_TRUE(r("1m").Shorter(r("all")));
  EXPECT_TRUE(r("1m").Shorter(r("3m")));
  EXPECT_FALSE(r("1y").Shorter(r("1y")));
  EXPECT_FALSE(r("2y").Shorter(r("1y")));
  EXPECT_FALSE(r("all").Shorter(r("1m")));
  EXPECT_TRUE(r("6m").Shorter(r("5y"))) << "an unknown text keeps everything";
  EXPECT_TRUE(Retention::Parse("2y"));
  EXPECT_TRUE(Retention::Parse(""));
  auto bad = Retention::Parse("5y");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Key(), "domain.uptime.error.unknown-retention");
}

}  // namespace
}  // namespace dravo::uptime
