/*
 * Checks that NumberText returns a number exactly as the JSON text spells it, at the place a
 * parsed path names, and nothing when the path misses or ends on something else. The first test
 * also decodes the same text and follows the same path with Find, so both ways of reading must
 * agree on where a number lies. The second uses texts that are cut off, carry extra content or
 * break the number grammar.
 */
#include "domain/fieldpath/number_text.h"

#include <gtest/gtest.h>

#include "domain/fieldpath/value.h"

namespace dravo::fieldpath {
namespace {

TEST(NumberTextTest, TokensAsWritten) {
  // 1.50 and 1E+3 would lose their spelling on the way through a double, and the 23-digit integer
  // does not fit 64 bits, so the wanted strings can only come from the raw text.
  const std::string doc = R"( {
    "price": 1.50, "big": 12345678901234567890123, "exp": 1E+3, "neg": -0.0,
    "list": [ {"skip": [1, "]", {"x": "}"}]}, [2.10 , 3] ],
    "k\u00e9y\"": 7.0, "dup": 1.0, "dup": 2.00,
    "inner": "{\"n\": 4.20, \"deeper\": \"[5.000]\"}",
    "text": "1.5", "flag": true, "none": null, "obj": {}
  } )";
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"price", "1.50"},         {"big", "12345678901234567890123"},
      {"exp", "1E+3"},           {"neg", "-0.0"},
      {"list[1][0]", "2.10"},    {"list[1][1]", "3"},
      {"list[0].skip[0]", "1"},  {"kéy\"", "7.0"},
      {"dup", "2.00"},  // the last of equal names, as decoding keeps it
      {"inner~n", "4.20"},       {"inner~deeper~[0]", "5.000"},
      {"text", std::nullopt},    {"flag", std::nullopt},
      {"none", std::nullopt},    {"obj", std::nullopt},
      {"list[2]", std::nullopt}, {"missing", std::nullopt},
      {"price.x", std::nullopt}, {"list.x", std::nullopt},
  };
  auto decoded = base::json::Document::Parse(doc);
  ASSERT_TRUE(decoded);
  for (const Case& c : cases) {
    auto path = Parse(c.path);
    ASSERT_TRUE(path) << c.path;
    EXPECT_EQ(NumberText(doc, *path), c.want) << c.path;
    // Wherever a number is found, decoding finds the same value there.
    if (c.want) {
      auto found = Find(*path, decoded->Root());
      ASSERT_TRUE(found) << c.path;
      // Compared as doubles, since decoding does not keep the spelling; the line with NumberText
      // has already checked that.
      EXPECT_EQ(found->node.AsDouble(), std::stod(*c.want)) << c.path;
    }
  }
  // The empty path addresses the whole text, here a bare number.
  EXPECT_EQ(NumberText("42", {}), "42");
  EXPECT_EQ(NumberText("[1,", *Parse("[3]")), std::nullopt);
}

// Bodies that are not one clean document: what follows the first value does not count (captures
// read that value alone), and a number outside the grammar is no number.
TEST(NumberTextTest, MalformedBodies) {
  const std::string deep = std::string(1500, '[') + "1.0" + std::string(1500, ']');
  std::string deep_path;
  for (int i = 0; i < 1500; ++i) deep_path += "[0]";
  // A complete first "n" is not enough in {"n":1.50,"n": because a later equal name would win, so
  // the cut-off object yields nothing.
  struct Case {
    std::string json;
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"n":1.50} trailing)", "n", "1.50"},
      {R"({"n":1.50}{"n":2})", "n", "1.50"},
      {R"({"n":1.50,"n":)", "n", std::nullopt},
      {R"({"a":{"n":1.5)", "a.n", std::nullopt},
      {R"({"a":"x)", "a", std::nullopt},
      {R"({"s":"\q","n":1})", "n", std::nullopt},
      {R"({"n":01})", "n", std::nullopt},
      {R"({"n":1.5x})", "n", std::nullopt},
      {R"({"n":-})", "n", std::nullopt},
      {R"({"n":1e999999999999})", "n", "1e999999999999"},
      {R"({"n":[1,2}})", "n[1]", std::nullopt},
      {R"({"in":"{\"n\": 2.0","n":1})", "in~n", std::nullopt},
      {deep, deep_path, "1.0"},
  };
  for (const Case& c : cases) {
    auto path = Parse(c.path);
    ASSERT_TRUE(path) << c.path;
    EXPECT_EQ(NumberText(c.json, *path), c.want) << c.json;
  }
}

}  // namespace
}  // namespace dravo::fieldpath
