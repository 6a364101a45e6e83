/*
 * Checks the life of a grant with a clock the test moves by hand, then that strings which were
 * never handed out as tokens are refused with kNotChosen.
 */
#include "api/file_grants.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dravo::api {
namespace {

using namespace std::chrono_literals;

TEST(FileGrants, TokensResolveUntilTheyExpire) {
  base::Time now = base::Now();
  // The clock captures `now` by reference, so adding to the variable moves time for the grants.
  FileGrants grants([&] { return now; });

  auto token = grants.Grant("/home/user/body.json");
  ASSERT_TRUE(token);
  // 7 characters of "chosen:" and two digits for each of the 16 random bytes.
  ASSERT_EQ(token->size(), 7u + 32u);
  EXPECT_TRUE(token->starts_with("chosen:"));
  EXPECT_TRUE(std::all_of(token->begin() + 7, token->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << *token;
  auto other = grants.Grant("/home/user/other.json");
  ASSERT_TRUE(other);
  EXPECT_NE(*token, *other);

  now += 29min;
  for (int i = 0; i < 3; ++i) {  // not used up by resolving
    auto path = grants.Resolve(*token);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/home/user/body.json");
  }
  // The earlier 29 minutes cancel out, which leaves the clock 30 minutes and 1 second after the
  // grants. The extra second matters: at exactly 30 minutes they would still resolve.
  now += 30min + 1s - 29min;  // just past the lifetime
  EXPECT_TRUE(grants.Resolve(*token).error().Is(kNotChosen));
  EXPECT_TRUE(grants.Resolve(*other).error().Is(kNotChosen));
}

TEST(FileGrants, PathsAndMadeUpTokensAreRefused) {
  FileGrants grants;
  ASSERT_TRUE(grants.Grant("/tmp/a"));
  for (const char* token :
       {"", "/tmp/a", "chosen:", "chosen:00000000000000000000000000000000", "CHOSEN:/tmp/a"}) {
    auto resolved = grants.Resolve(token);
    ASSERT_FALSE(resolved) << token;
    EXPECT_TRUE(resolved.error().Is(kNotChosen));
    EXPECT_EQ(resolved.error().Message(),
              "choose the file again: the app accepts only files chosen in the system dialog");
  }
}

}  // namespace
}  // namespace dravo::api
