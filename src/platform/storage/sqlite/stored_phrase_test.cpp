#include "platform/storage/sqlite/stored_phrase.h"

#include <gtest/gtest.h>

namespace dravo::sqlite {
namespace {

TEST(StoredPhraseTest, EncodesKeyAndSortedArguments) {
  EXPECT_EQ(EncodePhrase(l10n::Phrase::Literal("plain words")), "");
  EXPECT_EQ(EncodePhrase(l10n::Phrase::Restore("a.key", {}, "text")), R"({"key":"a.key"})");
  EXPECT_EQ(EncodePhrase(l10n::Phrase::Restore(
                "a.key", {{"zeta", "<b>&"}, {"alpha", 3}, {"mid", 2.5}}, "text")),
            R"({"key":"a.key","args":{"alpha":3,"mid":2.5,"zeta":"\u003cb\u003e\u0026"}})");
}

TEST(StoredPhraseTest, DecodesOrFallsBackToThePlainText) {
  auto phrase = DecodePhrase(R"({"key":"a.key","args":{"count":3,"name":"x"}})", "3 of x");
  EXPECT_EQ(phrase.key(), "a.key");
  EXPECT_EQ(phrase.text(), "3 of x");
  ASSERT_EQ(phrase.args().size(), 2u);
  EXPECT_EQ(phrase.args().at("count"), l10n::Arg(3.0));  // numbers come back as real numbers
  EXPECT_EQ(phrase.args().at("name"), l10n::Arg("x"));

  // Round trip.
  auto stored = EncodePhrase(phrase);
  auto again = DecodePhrase(stored, phrase.text());
  EXPECT_TRUE(again.Same(phrase));
  EXPECT_EQ(EncodePhrase(again), stored);

  for (std::string_view broken : {"", "{", "[1]", R"({"key":""})", R"({"args":{"a":1}})",
                                  R"({"key":5})", R"({"key":"k","args":[1]})"}) {
    auto literal = DecodePhrase(broken, "shown text");
    EXPECT_EQ(literal.key(), "") << broken;
    EXPECT_EQ(literal.text(), "shown text") << broken;
    EXPECT_TRUE(literal.args().empty()) << broken;
  }
}

}  // namespace
}  // namespace dravo::sqlite
