/*
 * Runs documents through the whole import, from detection or a hand-built Document to the checked
 * draft, and looks at the error, the surviving requests and the warnings.
 */
#include "domain/apiclient/importing/parse.h"

#include <gtest/gtest.h>

#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/test_support.h"

namespace dravo::importing {
namespace {

using testing::Doc;
using testing::Fixture;

// Skips detection by setting format and version directly; the caller writes the commas between
// items.
Document Collection(std::string_view items) {
  return Document{
      std::string(kCollection),
      "2.1",
      Doc(std::string(R"({"info": {"name": "c"}, "item": [)") + std::string(items) + "]}"),
      {},
      {}};
}

TEST(ParseTest, Dispatch) {
  // Detection accepts a curl command, but Parse has no importer for it.
  auto curl = Detect("curl https://example.com");
  ASSERT_TRUE(curl.has_value());
  EXPECT_TRUE(Parse(*curl).error().Is(kUnrecognized));

  for (const char* name : {"collection_v21.json", "collection_v20.json", "petstore.yaml",
                           "shop_openapi.json", "billing_swagger.json"}) {
    auto draft = Parse(Fixture(name));
    ASSERT_TRUE(draft.has_value()) << name << ": " << draft.error().Text();
    EXPECT_TRUE(Check(*draft).has_value()) << name;
  }
}

// FETCH is not accepted as a method: alone it leaves nothing to import, beside a valid request it
// is dropped and named in a warning by method and name.
TEST(ParseTest, InvalidRequestsAreDroppedThenChecked) {
  const char* bad = R"({"name": "Odd", "request": {"method": "FETCH", "url": "https://h"}})";
  auto only_bad = Parse(Collection(bad));
  ASSERT_FALSE(only_bad.has_value());
  EXPECT_TRUE(only_bad.error().Is(kNoRequests));

  auto mixed =
      Parse(Collection(std::string(bad) + R"(, {"name": "Fine", "request": "https://h"})"));
  ASSERT_TRUE(mixed.has_value()) << mixed.error().Text();
  ASSERT_EQ(mixed->root.requests.size(), 1u);
  EXPECT_EQ(mixed->root.requests[0].name, "Fine");
  EXPECT_EQ(mixed->warnings, (std::vector<Warning>{{"invalidRequest", 1, {"FETCH Odd"}}}));
}

}  // namespace
}  // namespace dravo::importing
