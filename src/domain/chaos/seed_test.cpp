#include "domain/chaos/seed.h"

#include <gtest/gtest.h>

#include "domain/chaos/errors.h"
#include "l10n/lang.h"

namespace dravo::chaos {
namespace {

TEST(SeedTest, PrintsEightSymbolsWithAHyphen) {
  EXPECT_EQ(Seed{0}.String(), "0000-0000");
  EXPECT_EQ(Seed{kSeedLimit - 1}.String(), "ZZZZ-ZZZZ");
  EXPECT_EQ(Seed{1}.String(), "0000-0001");
  EXPECT_EQ(Seed{32}.String(), "0000-0010");
  EXPECT_EQ(Seed{kSeedLimit}.String(), "0000-0000");  // the high bits are dropped
}

TEST(SeedTest, ParsesForgivingCodes) {
  auto canonical = ParseSeed("K7Q2-9F3M");
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->String(), "K7Q2-9F3M");
  for (std::string_view text : {"k7q2 9f3m", "K7Q29F3M", "  k7q2-\u00a09F3m ", "K7-Q2-9F-3M"}) {
    auto seed = ParseSeed(text);
    ASSERT_TRUE(seed) << text;
    EXPECT_EQ(*seed, *canonical) << text;
  }
  auto confusable = ParseSeed("OIL0-0000");
  ASSERT_TRUE(confusable);
  EXPECT_EQ(confusable->String(), "0110-0000");
}

TEST(SeedTest, RefusesWrongLengthsAndSymbols) {
  l10n::Set("en");
  for (std::string_view text :
       {"K7Q2-9F3", "K7Q2-9F3MX", "K7U2-9F3M", "", "K7Q2-9F3Ж", "K7Q2_9F3M"}) {
    auto seed = ParseSeed(text);
    ASSERT_FALSE(seed) << text;
    EXPECT_TRUE(seed.error().Is(kSeedInvalid));
  }
  EXPECT_EQ(kSeedInvalid.Message(), "enter a code of 8 letters and digits, like K7Q2-9F3M");
}

TEST(SeedTest, TextRoundTripsAndRefusesLargeValues) {
  for (std::uint64_t value :
       {std::uint64_t{0}, std::uint64_t{31}, std::uint64_t{0xABCDE12345}, kSeedLimit - 1}) {
    Seed seed{value};
    auto text = seed.MarshalText();
    ASSERT_TRUE(text);
    Seed back;
    ASSERT_TRUE(back.UnmarshalText(*text));
    EXPECT_EQ(back, seed);
  }
  auto large = Seed{kSeedLimit}.MarshalText();
  ASSERT_FALSE(large);
  EXPECT_TRUE(large.error().Is(kSeedInvalid));
  Seed kept{7};
  EXPECT_FALSE(kept.UnmarshalText("nope"));
  EXPECT_EQ(kept, Seed{7});
}

TEST(SeedTest, NewSeedsFitFortyBits) {
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(NewSeed().Valid());
}

}  // namespace
}  // namespace dravo::chaos
