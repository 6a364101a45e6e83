#include "base/utf8.h"

#include <gtest/gtest.h>

namespace dravo::base::utf8 {
namespace {

TEST(Utf8Test, DecodesAndRepairs) {
  EXPECT_TRUE(Valid("héllo ж 😀"));
  EXPECT_FALSE(Valid("a\xff"));
  EXPECT_FALSE(Valid("\xc3"));          // cut sequence
  EXPECT_FALSE(Valid("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(Valid("\xc0\xaf"));      // overlong
  EXPECT_EQ(Sanitize("a\xff"
                     "b"),
            "a\uFFFDb");
  EXPECT_EQ(Count("жж😀"), 3u);
  EXPECT_EQ(Prefix("жжж", 2), "жж");
  EXPECT_TRUE(IsLetter(U'ж'));
  EXPECT_FALSE(IsLetter(U'1'));
  EXPECT_TRUE(IsNumber(U'٣'));
  EXPECT_EQ(ToUpper(U'ж'), U'Ж');
  EXPECT_EQ(ToLower("ПРИВЕТ World"), "привет world");
  EXPECT_TRUE(EqualFold("Content-Type", "content-type"));
  EXPECT_TRUE(EqualFold("ЖУК", "жук"));
  EXPECT_FALSE(EqualFold("abc", "abd"));
  // Signs that differ by the case bit without being letters stay apart.
  EXPECT_FALSE(EqualFold("[@", "{`"));
  // A letter outside ASCII that folds into it still matches its ASCII twin.
  EXPECT_TRUE(EqualFold("\u212Aey", "KEY"));
  EXPECT_FALSE(EqualFold("key", "keys"));
}

}  // namespace
}  // namespace dravo::base::utf8
