#include "l10n/message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "l10n/arg_json.h"

namespace dravo::l10n {
namespace {

std::string R(std::string_view text, const Args& args = {}, std::string_view lang = "en") {
  auto m = Parse(text);
  EXPECT_TRUE(m.has_value()) << text << ": " << m.error();
  return m ? Render(*m, lang, args) : std::string();
}

// The cases the front end's message syntax runs too (frontend/test/message.test.ts).
base::json::Document SharedCases() {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/src/l10n/testdata/message_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  auto doc = base::json::Document::Parse(text.str());
  EXPECT_TRUE(doc.has_value()) << "message_cases.json does not parse";
  return doc ? std::move(*doc) : *base::json::Document::Parse("{}");
}

TEST(MessageTest, SharedCasesRender) {
  auto doc = SharedCases();
  auto render = doc.Root().Find("render");
  ASSERT_TRUE(render.has_value());
  ASSERT_GT(render->Size(), 0u);
  for (std::size_t i = 0; i < render->Size(); ++i) {
    auto c = render->Item(i);
    std::string text(c.Find("text")->AsString());
    Args args;
    auto given = *c.Find("args");
    for (std::size_t a = 0; a < given.Size(); ++a) {
      args.emplace(std::string(given.KeyAt(a)), ArgFromJson(given.ValueAt(a)));
    }
    EXPECT_EQ(R(text, args, c.Find("lang")->AsString()), c.Find("out")->AsString())
        << c.Find("what")->AsString();
  }
}

TEST(MessageTest, SharedCasesFailWithTheirPositions) {
  auto doc = SharedCases();
  auto invalid = doc.Root().Find("invalid");
  ASSERT_TRUE(invalid.has_value());
  for (std::size_t i = 0; i < invalid->Size(); ++i) {
    auto c = invalid->Item(i);
    auto m = Parse(c.Find("text")->AsString());
    ASSERT_FALSE(m.has_value()) << c.Find("text")->AsString();
    EXPECT_EQ(m.error(), c.Find("error")->AsString());
  }
}

// The core also renders texts as plural arguments (the front end passes numbers only).
TEST(MessageTest, TextArgumentInAPlural) {
  const char* plural = "{count, plural, one {# exchange paused} other {# exchanges paused}}";
  EXPECT_EQ(R(plural, {{"count", "5"}}), "5 exchanges paused");
  EXPECT_EQ(R(plural, {{"count", 1}}), "1 exchange paused");
}

TEST(MessageTest, PluralCategories) {
  for (int n : {1, 21, 101}) EXPECT_EQ(PluralCategory("ru", n), "one") << n;
  for (int n : {2, 3, 24}) EXPECT_EQ(PluralCategory("ru", n), "few") << n;
  for (int n : {0, 5, 11, 12, 14, 111}) EXPECT_EQ(PluralCategory("ru", n), "many") << n;
  EXPECT_EQ(PluralCategory("ru", 1.5), "other");
  EXPECT_EQ(PluralCategory("en", 1), "one");
  EXPECT_EQ(PluralCategory("en", -1), "one");
  EXPECT_EQ(PluralCategory("en", 1.0), "one");
  EXPECT_EQ(PluralCategory("en", 2), "other");
  EXPECT_EQ(PluralCategory("de", 1), "other");
  EXPECT_EQ(PluralCategory("en", "1"), "other");
}

}  // namespace
}  // namespace dravo::l10n
