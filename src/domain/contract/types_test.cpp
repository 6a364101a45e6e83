#include "domain/contract/types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "domain/contract/errors.h"
#include "domain/contract/shape.h"
#include "l10n/lang.h"

namespace dravo::contract {
namespace {

TEST(TypesTest, NamesStringAndJSONFormFollowBitOrder) {
  struct Case {
    Types types;
    std::string text;
    std::string json;
  };
  for (const Case& c : std::vector<Case>{
           {Types(36), "string | null", R"(["string","null"])"},
           {Types(), "", "[]"},
           {kAllTypes, "object | array | string | number | boolean | null | json",
            R"(["object","array","string","number","boolean","null","json"])"},
           {kJson | kObject, "object | json", R"(["object","json"])"},
       }) {
    EXPECT_EQ(c.types.String(), c.text);
    EXPECT_EQ(base::json::Marshal(c.types).value(), c.json);
    auto back = DecodeTypes(c.json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.types);
  }
  EXPECT_TRUE(Types(36).Has(kNull | kObject));
  EXPECT_FALSE(Types(36).Has(kNumber | kJson));
  EXPECT_FALSE(Types().Has(Types()));
}

TEST(TypesTest, LabelNamesEmbeddedJSONThroughTheLookup) {
  l10n::Set("en");
  EXPECT_EQ((kString | kJson).Label(l10n::T), "string | string (JSON)");
  l10n::Set("ru");
  EXPECT_EQ((kNumber | kJson).Label(l10n::T), "number | строка (JSON)");
  l10n::Set("en");
  EXPECT_EQ(Types().Label(l10n::T), "");
}

TEST(TypesTest, ReadingTheJSONForm) {
  // Duplicates are harmless and the set read replaces the previous value.
  Types types = kObject;
  ASSERT_TRUE(base::json::Unmarshal(R"(["null","string","null"])", types).has_value());
  EXPECT_EQ(types, kString | kNull);

  // An unknown name leaves the value unchanged.
  types = kArray;
  EXPECT_FALSE(base::json::Unmarshal(R"(["string","integer"])", types).has_value());
  EXPECT_EQ(types, kArray);
  auto unknown = DecodeTypes(R"(["String"])");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(kUnknownType));
  EXPECT_EQ(unknown.error().Message(), "the saved response model has an unknown field type");

  // Anything but an array of strings is the reader's own error.
  for (std::string_view json : {R"("string")", "[1]", R"({"a":1})", "[", ""}) {
    auto read = DecodeTypes(json);
    ASSERT_FALSE(read.has_value()) << json;
    EXPECT_FALSE(read.error().Is(kUnknownType)) << json;
  }
}

}  // namespace
}  // namespace dravo::contract
