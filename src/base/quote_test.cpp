#include "base/quote.h"

#include <gtest/gtest.h>

namespace dravo::base {
namespace {

TEST(QuoteTest, EscapesLikeAQuotedVerb) {
  EXPECT_EQ(Quote("a.b"), "\"a.b\"");
  EXPECT_EQ(Quote("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  EXPECT_EQ(Quote("tab\there\n"), "\"tab\\there\\n\"");
  EXPECT_EQ(Quote("\x01\x7f"), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("привет"), "\"привет\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\u200b"), "\"\\u200b\"");
  EXPECT_EQ(QuoteRune(U'x'), "'x'");
  EXPECT_EQ(QuoteRune(U'\''), "'\\''");
}

}  // namespace
}  // namespace dravo::base
