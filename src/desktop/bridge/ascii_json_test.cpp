/*
 * Runs AsciiJson over a table of JSON texts and checks both the exact escaped text and that
 * parsing it gives back the expected strings.
 */
#include "desktop/bridge/ascii_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace dravo::bridge {
namespace {

TEST(AsciiJsonTest, CharactersPastAsciiBecomeEscapesThatReadBackTheSame) {
  // The first text holds its escape in ASCII already and must come out unchanged; the last holds a
  // lone 0xFF byte, which reads back as U+FFFD.
  struct Case {
    std::string text;
    std::string ascii;
    std::vector<std::string> read;
  } cases[] = {
      {R"(["web",")"
       "\\u00e9"
       R"("])",
       R"(["web","\u00e9"])",
       {"web", "\u00e9"}},
      {R"(["Service 1 · stand"])", R"(["Service 1 \u00b7 stand"])", {"Service 1 · stand"}},
      {R"(["Проверка\n"])",
       R"(["\u041f\u0440\u043e\u0432\u0435\u0440\u043a\u0430\n"])",
       {"Проверка\n"}},
      {R"(["ok 😀"])", R"(["ok \ud83d\ude00"])", {"ok 😀"}},
      {"[\"\xff\"]", R"(["\ufffd"])", {"\uFFFD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ascii);
    const std::string ascii = AsciiJson(c.text);
    EXPECT_EQ(ascii, c.ascii);
    std::vector<std::string> read;
    ASSERT_TRUE(base::json::Unmarshal(ascii, read));
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
}  // namespace dravo::bridge
