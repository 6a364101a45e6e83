/*
 * Checks how a case changes the answer to a request, and how cases and overrides are named, copied
 * and validated. The helpers Root, Change and Get build the rule, override and request for the
 * resolution tests, which pass them through NewOverlay and Resolve. The naming tests depend on the
 * current language, which is shared state: they set it before each group of expectations and put
 * English back after using Russian.
 */
#include "domain/mocks/cases.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/utf8.h"
#include "l10n/lang.h"

namespace dravo::mocks {
namespace {

Rule Root(std::string id, std::string path, bool enabled, std::string body = "") {
  Rule rule = New(std::move(id), "rule");
  rule.match.path = std::move(path);
  rule.enabled = enabled;
  rule.response.body_file = std::move(body);
  // A delay other than zero lets a test see that an override leaves it alone.
  rule.response.delay_ms = 250;
  return rule;
}

Override Change(std::string mock_id, bool enabled, int status) {
  return Override{std::move(mock_id), enabled, status, {{"X-Case", "1"}}, ""};
}

Request Get(std::string path) {
  Request request;
  request.method = "GET";
  request.path = std::move(path);
  return request;
}

TEST(ResolveTest, OverlayEnablesReplacesAndDisables) {
  // "/a" is covered by both "off" and the catch-all "wide", so the identifier of the winner shows
  // whether the disabled rule was allowed to compete.
  const std::vector<Rule> rules = {Root("off", "/a", false, "/root/off.body.json"),
                                   Root("on", "/b", true, "/root/on.body.json"),
                                   Root("wide", "/**", true)};
  Case active{"c1", "Smoke", {Change("off", true, 418), Change("on", false, 500)}};
  Overlay overlay = NewOverlay(active);

  Resolution a = Resolve(&overlay, rules, Get("/a"));
  EXPECT_EQ(a.layer, "case");
  EXPECT_EQ(a.case_id, "c1");
  EXPECT_EQ(a.case_name, "Smoke");
  EXPECT_EQ(a.rule.id, "off");
  EXPECT_TRUE(a.rule.enabled);
  EXPECT_EQ(a.rule.response.status, 418);
  EXPECT_EQ(a.rule.response.headers, (std::vector<Header>{{"X-Case", "1"}}));
  EXPECT_EQ(a.rule.response.body_file, "");  // no body file: an empty body
  EXPECT_EQ(a.rule.response.delay_ms, 250);  // the root's delay stays

  // The override for "on" would answer 500, yet being disabled it neither changes the answer nor
  // switches the root rule off.
  Resolution b = Resolve(&overlay, rules, Get("/b"));  // a disabled override changes nothing
  EXPECT_EQ(b.layer, "root");
  EXPECT_EQ(b.rule.id, "on");
  EXPECT_EQ(b.rule.response.status, 200);
  EXPECT_TRUE(b.case_id.empty());

  // With its override disabled, "off" is no candidate at all and the request falls to "wide".
  Case disabled{"c2", "Off", {Change("off", false, 418)}};
  Overlay quiet = NewOverlay(disabled);
  Resolution wide = Resolve(&quiet, rules, Get("/a"));
  EXPECT_EQ(wide.rule.id, "wide");
  EXPECT_EQ(wide.layer, "root");

  EXPECT_EQ(Resolve(nullptr, rules, Get("/a")).rule.id, "wide");
  EXPECT_EQ(Resolve(nullptr, rules, Get("/b")).layer, "root");
  // The only rule is disabled and no case enables it, so the layer stays empty.
  EXPECT_FALSE(Resolve(nullptr, {rules[0]}, Get("/a")).Found());
}

TEST(ResolveTest, TheFirstOverrideOfAMockWins) {
  Case active{"c", "C", {Change("m", true, 201), Change("m", true, 202)}};
  EXPECT_EQ(active.Override("m")->status, 201);
  EXPECT_FALSE(active.Override("other"));
  Overlay overlay = NewOverlay(active);
  EXPECT_EQ(Resolve(&overlay, {Root("m", "/", false)}, Get("/")).rule.response.status, 201);

  // The enabled second override must not step in for the disabled first one, so the root rule
  // stays off and nothing answers.
  Case disabled_first{"c", "C", {Change("m", false, 201), Change("m", true, 202)}};
  Overlay first = NewOverlay(disabled_first);
  EXPECT_FALSE(Resolve(&first, {Root("m", "/", false)}, Get("/")).Found());
}

TEST(ResolveTest, MatchingUsesTheRootRuleAndItsConditions) {
  Rule rule = Root("m", "/q", false);
  rule.match.conditions = {{"query", "v", "1"}};
  Overlay overlay = NewOverlay(Case{"c", "C", {Change("m", true, 201)}});
  Request request = Get("/q");
  // The case enables the rule, but its query condition still has to hold; the override cannot
  // bypass it.
  EXPECT_FALSE(Resolve(&overlay, {rule}, request).Found());
  request.query = {{"v", {"1"}}};
  EXPECT_EQ(Resolve(&overlay, {rule}, request).rule.response.status, 201);
}

TEST(CaseTest, NamesAndCopies) {
  l10n::Set("en");
  // The third name differs in case and outer spaces but still occupies "Copy of Smoke 2", which is
  // why the next free copy is number 3.
  std::vector<Case> cases = {
      {"1", "Smoke", {}}, {"2", "Copy of Smoke", {}}, {"3", " copy of smoke 2 ", {}}};
  EXPECT_TRUE(CaseNameTaken(cases, " SMOKE "));
  // Case "1" is the only one called Smoke, so leaving it out frees the name; this is what lets a
  // case keep its own name.
  EXPECT_FALSE(CaseNameTaken(cases, "smoke", "1"));
  EXPECT_TRUE(CaseNameTaken(cases, "smoke", "2"));
  EXPECT_EQ(CaseCopyName(cases, "  Smoke "), "Copy of Smoke 3");
  EXPECT_EQ(CaseCopyName(cases, "Other"), "Copy of Other");
  // The plain copy name never counts.
  EXPECT_EQ(CopyName("Smoke"), "Copy of Smoke");
  l10n::Set("ru");
  EXPECT_EQ(CopyName("Smoke"), "Smoke (копия)");
  l10n::Set("en");
}

TEST(CaseTest, CopiesOfLongNamesStayWithinTheNameLimit) {
  l10n::Set("en");
  const std::string long_name(120, 'x');
  const std::string cut(128 - 8, 'x');  // "Copy of " takes 8
  EXPECT_EQ(CopyName(long_name), "Copy of " + cut);
  EXPECT_EQ(CopyName(std::string(120, 'x')).size(), 128u);
  // The name has 115 + 5 + 2 = 122 code points and the whole would have 133. Cutting 5 leaves 117,
  // the last two of them spaces, and trimming those gives 115.
  EXPECT_EQ(CopyName(std::string(115, 'x') + "     yy", " 12"),
            "Copy of " + std::string(115, 'x') + " 12");  // cut, then trimmed
  // A name of 128 Cyrillic letters counts code points, not bytes.
  std::string cyrillic;
  // Each of these letters takes two bytes in UTF-8, so a limit counted in bytes would cut the name
  // far too short.
  for (int i = 0; i < 128; ++i) cyrillic += "ж";
  l10n::Set("ru");
  std::string copy = CopyName(cyrillic);
  EXPECT_EQ(base::utf8::Count(copy), 128u);
  EXPECT_TRUE(copy.starts_with("жж") && copy.ends_with("ж (копия)")) << copy;
  l10n::Set("en");
  std::vector<Case> cases = {{"1", "Copy of " + cut, {}}};
  std::string numbered = CaseCopyName(cases, long_name);
  // The unnumbered copy is taken. With " 2" the whole would be 8 + 120 + 2 = 130, so the name
  // gives up 2 and keeps 118.
  EXPECT_EQ(numbered, "Copy of " + std::string(118, 'x') + " 2");
  EXPECT_TRUE(NewCase("2", numbered).Validate());

  EXPECT_EQ(NewCase("id", "  Smoke  "), (Case{"id", "Smoke", {}}));
  EXPECT_TRUE((Case{"1", " ", {}}.Validate().error().Is(kCaseNameEmpty)));
  EXPECT_TRUE((Case{"1", std::string(129, 'c'), {}}.Validate().error().Is(kCaseNameLong)));
  // Status 900 passes because a case validates its name only; the outer spaces are harmless, since
  // the name is trimmed before it is measured.
  EXPECT_TRUE((Case{"1", " Smoke ", {Override{"m", true, 900, {}, ""}}}.Validate()));
}

TEST(OverrideTest, ReadNormaliseValidateAndCopy) {
  Override read;
  // The text gives neither "enabled" nor "status": the first keeps its default of true, the second
  // stays 0 until Normalize.
  ASSERT_TRUE(
      base::json::Unmarshal(R"({"mockId":"m","headers":[{"name":" A ","value":"1"}]})", read));
  EXPECT_TRUE(read.enabled);
  Override normal = read.Normalize();
  EXPECT_EQ(normal.status, 200);
  EXPECT_EQ(normal.headers, (std::vector<Header>{{"A", "1"}}));
  EXPECT_TRUE(normal.Validate());
  normal.status = 600;
  EXPECT_TRUE(normal.Validate().error().Is(kStatusInvalid));

  Rule rule = Root("m", "/", true, "m.body.json");
  rule.response.status = 201;
  EXPECT_EQ(OverrideOf(rule), (Override{"m", true, 201, rule.response.headers, "m.body.json"}));
  auto json = base::json::Marshal(Override{"m", false, 200, {}, ""});
  // An empty body file is left out of the JSON, while an empty header list is still written as [].
  EXPECT_EQ(*json, R"({"mockId":"m","enabled":false,"status":200,"headers":[]})");
}

}  // namespace
}  // namespace dravo::mocks
