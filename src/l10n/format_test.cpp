#include "l10n/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "l10n/lang.h"

namespace dravo::l10n {
namespace {

TEST(FormatTest, NumbersPerLanguage) {
  EXPECT_EQ(FormatNumber("en", 1000), "1,000");
  EXPECT_EQ(FormatNumber("en", 999), "999");
  EXPECT_EQ(FormatNumber("ru", 1000), "1000");
  EXPECT_EQ(FormatNumber("ru", 12345), "12\u00a0345");
  EXPECT_EQ(FormatNumber("en", -1234567.5), "\u22121,234,567.5");
  EXPECT_EQ(FormatNumber("ru", -1234567.5), "\u22121\u00a0234\u00a0567,5");
  EXPECT_EQ(FormatNumber("en", 2.5), "2.5");
  EXPECT_EQ(FormatNumber("en", 1.0 / 3), "0.333333");
  EXPECT_EQ(FormatNumber("en", 3.0), "3");
  EXPECT_EQ(FormatNumber("en", -0.0), "0");
  EXPECT_EQ(FormatNumber("en", std::nan("")), "\u2014");
  EXPECT_EQ(FormatNumber("en", std::numeric_limits<double>::infinity()), "\u2014");
  EXPECT_EQ(FormatNumber("en", std::numeric_limits<std::int64_t>::min()),
            "\u22129,223,372,036,854,775,808");
  EXPECT_EQ(FormatNumber("en", std::uint64_t{18446744073709551615u}), "18,446,744,073,709,551,615");
  EXPECT_EQ(FormatNumber("de", 1234), "1,234");
  EXPECT_EQ(FormatNumber("en", "text"), "text");
  EXPECT_EQ(FormatNumber("en", true), "true");
}

TEST(FormatTest, FixedDecimals) {
  EXPECT_EQ(FormatFixed("en", 6, -0.0000001), "0.000000");
  EXPECT_EQ(FormatFixed("en", 2, 2.675), "2.67");  // the binary value lies below the tie
  EXPECT_EQ(FormatFixed("en", 1, 0.25), "0.2");    // exact tie goes to the even digit
  EXPECT_EQ(FormatFixed("en", -3, 12.7), "13");
  EXPECT_EQ(FormatFixed("ru", 2, 1234.5), "1234,50");
  EXPECT_EQ(Decimal("ru", 1, 98765.43), "98\u00a0765,4");
}

TEST(FormatTest, Dates) {
  using namespace std::chrono;
  year_month_day d{year{2024}, March, day{5}};
  EXPECT_EQ(DateIn("en", d), "Mar 5, 2024");
  EXPECT_EQ(DateIn("ru_RU.UTF-8", d), "05.03.2024");
  EXPECT_EQ(DateIn("de", d), "Mar 5, 2024");
}

}  // namespace
}  // namespace dravo::l10n
