#include "base/strings.h"

#include <gtest/gtest.h>

#include <utility>

namespace dravo::base {
namespace {

TEST(StringsTest, CleanPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"/a/./b/../c", "/a/c"},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"a//b", "a/b"},
      {"a/..", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(StringsTest, TrimSpace) {
  EXPECT_EQ(TrimSpace("  a b \t\n"), "a b");
  EXPECT_EQ(TrimSpace("\u00a0x\u2003"), "x");
  EXPECT_EQ(TrimSpace(" \n "), "");
  // Bytes that are not UTF-8 are never space, also right before a trimmed end.
  EXPECT_EQ(TrimSpace("x\x80 "), "x\x80");
  EXPECT_EQ(TrimSpace(" \xE2\x80"), "\xE2\x80");
  EXPECT_EQ(TrimSpace("\xC2\xA0\xC2\xA0"), "");
}

TEST(StringsTest, HexLower) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(HexLower(bytes, sizeof bytes), "000fa5ff");
  EXPECT_EQ(HexLower(bytes, 0), "");
}

}  // namespace
}  // namespace dravo::base
