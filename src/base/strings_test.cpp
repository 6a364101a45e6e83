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
}

}  // namespace
}  // namespace dravo::base
