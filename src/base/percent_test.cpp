#include "base/percent.h"

#include <gtest/gtest.h>

namespace dravo::base {
namespace {

TEST(PercentTest, DecodesOrRefuses) {
  EXPECT_EQ(PercentDecode("%D0%B0%20b.json"), "\xD0\xB0 b.json");
  EXPECT_EQ(PercentDecode("plain"), "plain");
  EXPECT_FALSE(PercentDecode("%4"));
  EXPECT_FALSE(PercentDecode("%zz"));
  EXPECT_FALSE(PercentDecode("a%"));
}

}  // namespace
}  // namespace dravo::base
