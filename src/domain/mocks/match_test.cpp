/*
 * Fixes the behaviour of request patterns, mostly through tables: glob matching, specificity
 * scores, normalisation together with Covers, and the order and wording of validation errors. The
 * matching and scoring tests use patterns as written, while the Covers checks largely run on one
 * that went through Normalize first.
 */
#include "domain/mocks/match.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::mocks {
namespace {

TEST(PathGlobTest, SegmentsMatchAsTheTableSays) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"/users/", "/users", true},
      {"/users", "/users/", true},
      {"/", "/", true},
      {"/", "", true},
      {"/", "/a", false},
      {"/**", "/", true},
      {"/**", "/a/b/c", true},
      {"/api/**", "/api", true},
      {"/api/**", "/api/x/y", true},
      {"/api/*", "/api", false},
      {"/api/*", "/api/x", true},
      {"/a/*", "/a//", false},
      {"/a/*/c", "/a//c", true},
      {"/api/*/profile", "/api/42/profile", true},
      {"/api/*/profile", "/api/42/x/profile", false},
      {"/api/**/profile", "/api/42/profile", true},
      {"/api/**/profile", "/api/42/x/profile", true},
      {"/api/**/profile", "/api/profile", true},
      {"/API/users", "/api/users", false},
      {"/a*", "/a*", true},
      {"/a*", "/ab", false},
      {"/**/x/**", "/1/2/x/3", true},
      {"/a//b", "/a/b", false},
      {"//a//b//", "/a//b", true},
      {"/ab", "/a", false},
      {"/a", "/ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathMatches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
}

TEST(PathGlobTest, LongPathsLeaveTheStackRows) {
  std::string path, pattern = "/**";
  // Forty segments need rows of 41 entries, more than the 32 kept inline, so the glob cases below
  // run on the heap buffers.
  for (int i = 0; i < 40; ++i) path += "/s" + std::to_string(i);
  EXPECT_TRUE(PathMatches(pattern + "/s39", path));
  // "s38" is in the path but not at its end, and the pattern has nothing left to take "s39".
  EXPECT_FALSE(PathMatches(pattern + "/s38", path));
  // This pattern has no star, so it takes the plain text comparison and not the rows.
  EXPECT_TRUE(PathMatches(path, path + "/"));
}

TEST(MatchTest, SpecificityScores) {
  struct Case {
    Match match;
    int score;
  };
  const Case cases[] = {
      {{"", "", "/", {}}, 1000},
      {{"", "", "/**", {}}, 0},
      {{"", "", "/api/users", {}}, 1016},
      {{"", "", "/api/*", {}}, 12},
      {{"", "", "/api/*/profile", {}}, 20},
      {{"GET", "h", "/api/users", {}}, 1019},
      {{"", "", "/a*", {}}, 8},
      {{"", "", "/a", {{"query", "x", "1"}, {"body", "y", "2"}}}, 1028},
  };
  for (const auto& c : cases) EXPECT_EQ(c.match.Specificity(), c.score) << c.match.path;
}

TEST(MatchTest, NormalizeAndCover) {
  Match match = Match{" get ",
                      " API.Example.COM:8443 ",
                      "  /a/*  ",
                      {{" Body ", " $.data.id ", " v "}, {"QUERY", " q ", ""}}}
                    .Normalize();
  EXPECT_EQ(match.method, "GET");
  EXPECT_EQ(match.host, "api.example.com");
  EXPECT_EQ(match.path, "/a/*");
  // The blanks around the value " v " survive, since values are compared byte for byte, while the
  // source and name are trimmed.
  EXPECT_EQ(match.conditions,
            (std::vector<Condition>{{"body", "data.id", " v "}, {"query", "q", ""}}));
  EXPECT_TRUE(match.Covers("get", "api.example.com:80", "/a/b"));
  // A trailing dot on the request host is dropped in normalisation, so it still equals the stored
  // host.
  EXPECT_TRUE(match.Covers("GET", "API.EXAMPLE.COM.", "/a/b"));
  EXPECT_FALSE(match.Covers("POST", "api.example.com", "/a/b"));
  EXPECT_FALSE(match.Covers("GET", "other.example.com", "/a/b"));
  // An empty method and host skip their checks, so even a request without a host is covered.
  EXPECT_TRUE((Match{"", "", "/**", {}}.Covers("DELETE", "", "/x")));
  EXPECT_EQ((Match{"", "[::1]:8080", "/", {}}.Normalize().host), "::1");
  EXPECT_TRUE((Match{"", "", "/", {}}.Normalize().conditions.empty()));
}

TEST(MatchTest, ValidationOrderAndConditionErrors) {
  // The language is set first because messages are compared as English text further down.
  l10n::Set("en");
  auto error = [](Match match) {
    auto valid = match.Validate();
    return valid ? std::optional<l10n::Error>() : std::optional<l10n::Error>(valid.error());
  };
  EXPECT_FALSE(error({"GET", "", "/a", {}}));
  EXPECT_TRUE(error({"get", "", "/a", {}})->Is(kMethodInvalid));
  // Both the method and the path are wrong here, and the path is the one reported.
  EXPECT_TRUE(error({"get", "", "a", {}})->Is(kPathInvalid));
  for (const char* path : {"", "/a b", "/a?b", "/a#b"}) {
    EXPECT_TRUE(error({"", "", path, {}})->Is(kPathInvalid)) << path;
  }

  Match many{"", "", "/", {}};
  // Seventeen conditions are one too many; removing the last leaves sixteen, which is allowed. The
  // names differ so that the duplicate check stays out of it.
  for (int i = 0; i < 17; ++i) many.conditions.push_back({"query", "q" + std::to_string(i), ""});
  EXPECT_TRUE(error(many)->Is(kConditionsTooMany));
  many.conditions.pop_back();
  EXPECT_FALSE(error(many));

  std::string deep = "a";
  // One key and sixteen more make 17 steps, one over the limit.
  for (int i = 0; i < 16; ++i) deep += ".b";
  struct Case {
    Condition condition;
    const l10n::Error* want;
  };
  // A null want means that the condition is valid. The value of 1024 "ё" takes 2048 bytes in UTF-8
  // and still passes, because lengths count code points.
  const Case cases[] = {
      {{"header", "x", ""}, &kConditionSource},
      {{"query", "", "1"}, &kConditionName},
      {{"query", std::string(257, 'n'), ""}, &kConditionNameLong},
      {{"query", std::string(256, 'n'), ""}, nullptr},
      {{"query", "x", std::string(1025, 'v')}, &kConditionValueLong},
      {{"query", "x",
        [] {
          std::string s;
          for (int i = 0; i < 1024; ++i) s += "ё";
          return s;
        }()},
       nullptr},
      {{"body", "$.a..b", ""}, &kConditionPath},
      {{"body", "$.", ""}, &kConditionPath},
      {{"body", deep, ""}, &kConditionPathDeep},
      {{"body", "items[]", ""}, nullptr},  // a form field name
      {{"query", "$x", ""}, nullptr},
  };
  for (const auto& c : cases) {
    // A valid condition goes in front, so the tested one must be reported as number 2.
    auto got = error({"", "", "/", {{"query", "first", "1"}, c.condition}});
    if (!c.want) {
      EXPECT_FALSE(got) << c.condition.name << ": " << got->Message();
      continue;
    }
    ASSERT_TRUE(got) << c.condition.name;
    // Is still recognises the cause after ValidateConditions has wrapped it with the condition
    // number.
    EXPECT_TRUE(got->Is(*c.want)) << got->Message();
    EXPECT_TRUE(got->Message().starts_with("condition 2: ")) << got->Message();
  }
  auto duplicate = error({"", "", "/", {{"body", "$.a", "1"}, {"body", "a", "2"}}});
  ASSERT_TRUE(duplicate);
  EXPECT_TRUE(duplicate->Is(kConditionDuplicate));
  EXPECT_EQ(duplicate->Message(), "condition 2: a condition on this field already exists");
  // Sources keep equal names apart, and names are case-sensitive, so "a" and "A" are two fields.
  EXPECT_FALSE(error({"", "", "/", {{"query", "a", "1"}, {"body", "a", "2"}, {"query", "A", ""}}}));
  auto long_name = error({"", "", "/", {{"query", "a", ""}, {"query", std::string(300, 'x'), ""}}});
  EXPECT_EQ(long_name->Message(), "condition 2: name is longer than 256 characters");
}

}  // namespace
}  // namespace dravo::mocks
