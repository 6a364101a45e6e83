/*
 * Pins down how request text becomes field names and values: first the path syntax, then JSON
 * flattening with its depth and size limits, then form decoding, and last the merge of query and
 * body. Whole maps are mostly compared, so an unexpected extra field fails a test just as a
 * missing one does.
 */
#include "domain/mocks/fields.h"

#include <gtest/gtest.h>

#include "domain/mocks/limits.h"

namespace dravo::mocks {
namespace {

TEST(BodyPathTest, StepsAndCanonicalNames) {
  struct Case {
    const char* name;
    std::optional<int> steps;
  };
  const Case cases[] = {
      {"a", 1},
      {"data.items[0].id", 4},
      {"[0].id", 2},
      {"[10][2]", 2},
      {"a.$b", 2},
      {"", std::nullopt},
      {"a..b", std::nullopt},
      {".a", std::nullopt},
      {"a.", std::nullopt},
      {"a.[0]", std::nullopt},
      {"a[]", std::nullopt},
      {"a[01]", std::nullopt},
      {"a[x]", std::nullopt},
      {"a]", std::nullopt},
      {"a[0]b", std::nullopt},
      {"a[0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BodyPathSteps(c.name), c.steps) << c.name;

  EXPECT_EQ(CanonicalBodyName("$.data.id"), "data.id");
  EXPECT_EQ(CanonicalBodyName("$[0].id"), "[0].id");
  // Nothing valid follows the prefix here or in the next line, so the name keeps its "$".
  EXPECT_EQ(CanonicalBodyName("$."), "$.");
  EXPECT_EQ(CanonicalBodyName("$.a..b"), "$.a..b");
  EXPECT_EQ(CanonicalBodyName("data.id"), "data.id");
  EXPECT_EQ(CanonicalBodyName("$x"), "$x");
}

TEST(BodyFieldsTest, FlattensJsonWithLiteralNumbers) {
  auto fields = BodyFields("application/json",
                           R"({"a":{"b":[1,{"c":true}]},"$x":1,"d.e":2,"n":1.50,"z":null,)"
                           R"("s":"t\u00e9xt","empty":{},"list":[],"deep":{"$ok":"y","":"no"},)"
                           R"("big":12345678901234567890123})");
  ASSERT_TRUE(fields);
  // Missing on purpose are "$x" at the root, "d.e", the empty key, and the empty object and list,
  // which hold no scalar. The number 1.50 keeps its last zero because literals are stored as text.
  EXPECT_EQ(*fields, (Values{{"a.b[0]", {"1"}},
                             {"a.b[1].c", {"true"}},
                             {"n", {"1.50"}},
                             {"z", {"null"}},
                             {"s", {"t\u00e9xt"}},
                             {"deep.$ok", {"y"}},
                             {"big", {"12345678901234567890123"}}}));

  auto array = BodyFields("", R"([{"id":7}])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (Values{{"[0].id", {"7"}}}));
}

TEST(BodyFieldsTest, StopsAtSixteenSteps) {
  std::string body;
  // With "nest" as step 1 and twenty "k" steps below it, the scalar would stand at step 21, so the
  // whole branch vanishes while its sibling "flat" remains.
  for (int i = 0; i < 20; ++i) body += R"({"k":)";
  body += "1";
  for (int i = 0; i < 20; ++i) body += "}";
  body = R"({"flat":"v","nest":)" + body + "}";
  auto fields = BodyFields("application/json", body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (Values{{"flat", {"v"}}}));

  std::string fifteen = "1";
  for (int i = 0; i < 15; ++i) fifteen = "[" + fifteen + "]";
  fields = BodyFields("", "{\"a\":" + fifteen + "}");  // a[0]…[0]: sixteen steps
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 1u);
  EXPECT_EQ(BodyPathSteps(fields->begin()->first), 16);
}

TEST(BodyFieldsTest, RefusesWhatIsNotOneObjectOrArray) {
  // Two roots, bare scalars, malformed text and an empty body are told apart from an object
  // without fields by returning no result at all.
  for (const char* body : {R"({"a":1} {"b":2})", "42", R"("text")", "{bad", "", "null"}) {
    EXPECT_FALSE(BodyFields("application/json", body)) << body;
  }
  // The content type does not have to name JSON; what is not a form is scanned as JSON.
  EXPECT_TRUE(BodyFields("text/plain; charset=utf-8", " {\"a\":1}\n "));
  // A request nested as deep as its size allows has no body fields rather than a stack fault.
  std::string abyss =
      std::string(kMaxConditionBody / 2, '[') + std::string(kMaxConditionBody / 2, ']');
  EXPECT_FALSE(BodyFields("application/json", abyss));
  // The wrapping takes 8 bytes, 6 before the text and 2 after it, so this body is exactly at the
  // limit and passes; one more blank tips it over.
  std::string large = "{\"a\":\"" + std::string(kMaxConditionBody - 8, 'x') + "\"}";
  EXPECT_EQ(large.size(), kMaxConditionBody - 8 + 8);
  EXPECT_TRUE(BodyFields("", large));
  EXPECT_FALSE(BodyFields("", large + " "));
}

TEST(BodyFieldsTest, FormsDecodeByTheirPairs) {
  auto form = BodyFields("Application/X-WWW-Form-Urlencoded; charset=utf-8",
                         "a=1&b&a=2&c=x+y%21&bad=%zz&&semi=1;2&e=");
  ASSERT_TRUE(form);
  // "b" has no "=" and gets an empty value; "bad" fails to decode, the pair between "&&" is empty
  // and "semi" holds a semicolon, so those three leave no entry.
  EXPECT_EQ(*form, (Values{{"a", {"1", "2"}}, {"b", {""}}, {"c", {"x y!"}}, {"e", {""}}}));
}

TEST(RequestFieldsTest, QueryThenBody) {
  // The same name in both places gives two entries, since the source is part of the key.
  auto fields = RequestFields({{"q", {"1", "2"}}}, "application/json", R"({"q":"b"})");
  EXPECT_EQ(fields, (std::map<Field, std::vector<std::string>>{{{"query", "q"}, {"1", "2"}},
                                                               {{"body", "q"}, {"b"}}}));
}

}  // namespace
}  // namespace dravo::mocks
