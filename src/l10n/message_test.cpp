#include "l10n/message.h"

#include <gtest/gtest.h>

namespace dravo::l10n {
namespace {

std::string R(std::string_view text, const Args& args = {}, std::string_view lang = "en") {
  auto m = Parse(text);
  EXPECT_TRUE(m.has_value()) << text << ": " << m.error();
  return m ? Render(*m, lang, args) : std::string();
}

TEST(MessageTest, RendersArgumentsAndPlurals) {
  const char* plural = "{count, plural, one {# exchange paused} other {# exchanges paused}}";
  EXPECT_EQ(R(plural, {{"count", 1}}), "1 exchange paused");
  EXPECT_EQ(R(plural, {{"count", 1234}}), "1,234 exchanges paused");
  EXPECT_EQ(R(plural, {}), "{count}");
  EXPECT_EQ(R(plural, {{"count", "5"}}), "5 exchanges paused");
  EXPECT_EQ(R("hello {name}!", {{"name", "Ann"}}), "hello Ann!");
  EXPECT_EQ(R("hello {name}!"), "hello {name}!");
  EXPECT_EQ(R("{ n }", {{"n", 2.5}}), "2.5");
  const char* ru = "{n, plural, one {# файл} few {# файла} many {# файлов} other {# файла}}";
  EXPECT_EQ(R(ru, {{"n", 21}}, "ru"), "21 файл");
  EXPECT_EQ(R(ru, {{"n", 3}}, "ru"), "3 файла");
  EXPECT_EQ(R(ru, {{"n", 12345}}, "ru"), "12\u00a0345 файлов");
  EXPECT_EQ(R(ru, {{"n", 1.5}}, "ru"), "1,5 файла");
}

TEST(MessageTest, ApostropheQuoting) {
  EXPECT_EQ(R("it''s"), "it's");
  EXPECT_EQ(R("'{x}'"), "{x}");
  EXPECT_EQ(R("it's"), "it's");
  EXPECT_EQ(R("{n, plural, other {'#' and #}}", {{"n", 3}}), "# and 3");
  EXPECT_EQ(R("a '#' b"), "a '#' b");
  EXPECT_EQ(R("'{it''s}' done"), "{it's} done");
  EXPECT_EQ(R("'{open"), "{open");
}

TEST(MessageTest, SyntaxErrorsCarryPositions) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{a", "position 2: expected } or , after argument name \"a\""},
      {"}", "position 0: unmatched }"},
      {"{}", "position 1: argument name expected"},
      {"{n, select, a {x}}", "position 10: unsupported argument type \"select\""},
      {"{n, plural one {x}}", "position 11: expected , after plural"},
      {"{n, plural, one {x}}", "position 20: plural \"n\" has no other form"},
      {"{n, plural, single {x} other {y}}", "position 18: unknown plural form \"single\""},
      {"{n, plural, one {x} one {y} other {z}}", "position 23: repeated plural form \"one\""},
      {"{n, plural, other x}", "position 18: expected { after \"other\""},
      {"{n, plural, other {x", "position 20: unclosed {"},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.text);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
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
