/*
 * Pins down how breakpoint rules combine, normalise, validate and are edited in a list. The Rule
 * helper builds rules that differ only in identifier, path, stages and switch, so a failing case
 * points at one of those. Several lists hold the same identifier twice on purpose, because With
 * and Without act on every copy and not just the first.
 */
#include "domain/mocks/breakpoint.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace dravo::mocks {
namespace {

Breakpoint Rule(std::string id, std::string path, bool request, bool response,
                bool enabled = true) {
  // Method and host stay empty, and the cases below expect such a rule to cover a GET to host "h".
  return Breakpoint{std::move(id), enabled, Match{"", "", std::move(path), {}}, request, response};
}

TEST(BreakpointTest, StagesOrOverEveryCoveringRule) {
  struct Case {
    Breakpoints list;
    const char* path;
    std::pair<bool, bool> want;
  };
  // In the first case rule 1 gives {true, false} and rule 2 {false, true}, which merge to {true,
  // true}. In the fifth, the rule for "/b" does not cover "/a", so its response stage must not
  // leak into the result.
  const Case cases[] = {
      {{true, {Rule("1", "/a", true, false), Rule("2", "/a", false, true)}}, "/a", {true, true}},
      {{false, {Rule("1", "/**", true, true)}}, "/a", {false, false}},
      {{true, {Rule("1", "/a", true, true, false)}}, "/a", {false, false}},
      {{true, {Rule("1", "/**", false, true)}}, "/any/path", {false, true}},
      {{true, {Rule("1", "/b", true, true), Rule("2", "/*", true, false)}}, "/a", {true, false}},
      {{true, {}}, "/a", {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.list.Stages("GET", "h", c.path), c.want) << c.path;
}

TEST(BreakpointTest, MatchesByMethodHostAndPathAlone) {
  Breakpoint rule =
      Breakpoint{"1", true, Match{"post", "API.Example.com:443.", "/a", {{"query", "x", "1"}}},
                 true, false}
          .Normalize();
  // Method and host change case, the port and the closing dot go, and the query condition is gone.
  EXPECT_EQ(rule.match, (Match{"POST", "api.example.com", "/a", {}}));
  // A port in the exchange's host does not prevent a match, even one that differs from the port
  // the rule was written with.
  EXPECT_TRUE(rule.Matches("POST", "api.example.com:8443", "/a"));
  EXPECT_TRUE(rule.Matches("post", "API.EXAMPLE.COM", "/a/"));
  EXPECT_FALSE(rule.Matches("GET", "api.example.com", "/a"));
  EXPECT_FALSE(rule.Matches("POST", "other.example.com", "/a"));
  rule.enabled = false;
  EXPECT_FALSE(rule.Matches("POST", "api.example.com", "/a"));
  auto json = base::json::Marshal(rule);
  EXPECT_EQ(*json, R"({"id":"1","enabled":false,"match":{"method":"POST","host":"api.example.com",)"
                   R"("path":"/a"},"request":true,"response":false})");
}

TEST(BreakpointTest, ValidationRefusesNoStageAndBadPaths) {
  // Both the stage and the path are wrong here; the stage error comes back because it is checked
  // before the match.
  EXPECT_TRUE(Rule("1", "bad path", false, false).Validate().error().Is(kBreakpointStage));
  EXPECT_TRUE(Rule("1", "a", true, false).Validate().error().Is(kPathInvalid));
  EXPECT_TRUE(Rule("1", "/a?b", false, true).Validate().error().Is(kPathInvalid));
  // An empty identifier and a disabled rule both pass, since validation looks at neither.
  EXPECT_TRUE(Rule("", "/a", false, true, false).Validate());
}

TEST(BreakpointTest, WithReplacesInPlaceOrAppends) {
  Breakpoints list{
      false,
      {Rule("1", "/1", true, false), Rule("2", "/2", true, false), Rule("1", "/1b", true, false)}};
  // Both copies of "1" take the new rule and "2" keeps its place between them, so the length stays
  // 3.
  Breakpoints replaced = list.With(Rule("1", "/new", false, true));
  EXPECT_FALSE(replaced.enabled);
  ASSERT_EQ(replaced.rules.size(), 3u);
  EXPECT_EQ(replaced.rules[0].match.path, "/new");
  EXPECT_EQ(replaced.rules[1].id, "2");
  EXPECT_EQ(replaced.rules[2].match.path, "/new");
  EXPECT_EQ(list.rules[0].match.path, "/1");  // the old list is untouched
  Breakpoints appended = list.With(Rule("3", "/3", true, true));
  ASSERT_EQ(appended.rules.size(), 4u);
  EXPECT_EQ(appended.rules.back().id, "3");
}

TEST(BreakpointTest, WithoutRemovesEveryCopyOrSaysNotFound) {
  Breakpoints list{true,
                   {Rule("1", "/1", true, false), Rule("2", "/2", true, false),
                    Rule("1", "/1b", true, false), Rule("3", "/3", true, false)}};
  auto [kept, error] = list.Without("1");
  EXPECT_FALSE(error);
  ASSERT_EQ(kept.rules.size(), 2u);
  EXPECT_EQ(kept.rules[0].id, "2");
  EXPECT_EQ(kept.rules[1].id, "3");
  auto [same, missing] = list.Without("9");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->Is(kBreakpointNotFound));
  EXPECT_EQ(same, list);
}

}  // namespace
}  // namespace dravo::mocks
