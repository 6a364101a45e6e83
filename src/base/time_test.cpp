#include "base/time.h"

#include <gtest/gtest.h>

namespace dravo::base {
namespace {

TEST(TimeTest, FormatsAndParsesRfc3339) {
  using namespace std::chrono;
  Time t = sys_days{year{2024} / March / day{5}} + hours{10} + seconds{9} + milliseconds{500};
  EXPECT_EQ(FormatTime(t), "2024-03-05T10:00:09.5Z");
  EXPECT_EQ(FormatTime(t + nanoseconds{1}), "2024-03-05T10:00:09.500000001Z");
  EXPECT_EQ(ParseTime("2024-03-05T10:00:09.5Z"), t);
  EXPECT_EQ(ParseTime("2024-03-05T12:00:09.5+02:00"), t);
  EXPECT_EQ(UnixMillis(t), 1709632809500);
  EXPECT_EQ(FromUnixMillis(1709632809500), t);
  for (const char* bad : {"", "2024-03-05", "2024-13-05T10:00:00Z", "2024-03-05T10:00:00",
                          "2024-03-05T10:00:00.Z", "2024-03-05T10:00:00Zx"}) {
    EXPECT_FALSE(ParseTime(bad).has_value()) << bad;
  }
}

TEST(TimeTest, TheZeroTimeIsYearOne) {
  EXPECT_EQ(FormatTime(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(ParseTime("0001-01-01T00:00:00Z"), Time{});
  EXPECT_EQ(ParseTime("0001-01-01T03:00:00+03:00"), Time{});
  EXPECT_EQ(UnixMillis(Time{}), 0);
  // Files written before keep their meaning.
  EXPECT_EQ(ParseTime("1970-01-01T00:00:00Z"), Time{});
  // Instants that nanoseconds since 1970 cannot hold are refused, not wrapped around.
  for (const char* far : {"0001-01-01T00:00:01Z", "1000-06-01T00:00:00Z", "9999-12-31T23:59:59Z",
                          "0001-01-01T00:00:00.5Z"}) {
    EXPECT_FALSE(ParseTime(far).has_value()) << far;
  }
  EXPECT_TRUE(ParseTime("1700-01-01T00:00:00Z").has_value());
  EXPECT_TRUE(ParseTime("2200-01-01T00:00:00Z").has_value());
}

}  // namespace
}  // namespace dravo::base
