#include "domain/fieldpath/number_text.h"

#include <gtest/gtest.h>

#include "domain/fieldpath/value.h"

namespace dravo::fieldpath {
namespace {

TEST(NumberTextTest, TokensAsWritten) {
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
      EXPECT_EQ(found->node.AsDouble(), std::stod(*c.want)) << c.path;
    }
  }
  EXPECT_EQ(NumberText("42", {}), "42");
  EXPECT_EQ(NumberText("[1,", *Parse("[3]")), std::nullopt);
}

}  // namespace
}  // namespace dravo::fieldpath
