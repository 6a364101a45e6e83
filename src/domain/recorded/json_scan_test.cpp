#include "domain/recorded/json_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::recorded {
namespace {

struct Seen {
  std::string path;
  std::string value;
  std::string token;
};

std::vector<Seen> Leaves(std::string_view text) {
  std::vector<Seen> out;
  for (const auto& leaf : ScanJSON(text).leaves) {
    out.push_back({fieldpath::String(leaf.path), leaf.value,
                   std::string(text.substr(leaf.start, leaf.end - leaf.start))});
  }
  return out;
}

TEST(ScanJSON, PathsValuesAndSpans) {
  std::string text = R"( {"data": {"id" : "a7f3c9e1", "n":-1.50e+2},
    "orders":[{"id":7},[true,null]], "s":"a\"b\u00e9"} )";
  auto leaves = Leaves(text);
  ASSERT_EQ(leaves.size(), 6u);
  auto expect = [&](std::size_t i, std::string path, std::string value, std::string token) {
    EXPECT_EQ(leaves[i].path, path) << i;
    EXPECT_EQ(leaves[i].value, value) << i;
    EXPECT_EQ(leaves[i].token, token) << i;
  };
  expect(0, "data.id", "a7f3c9e1", "\"a7f3c9e1\"");
  expect(1, "data.n", "-1.50e+2", "-1.50e+2");
  expect(2, "orders[0].id", "7", "7");
  expect(3, "orders[1][0]", "true", "true");
  expect(4, "orders[1][1]", "null", "null");
  expect(5, "s", "a\"b\xc3\xa9", R"("a\"b\u00e9")");
}

TEST(ScanJSON, RefusesWhatIsNotOneCompleteContainer) {
  const char* cases[] = {
      "",           "  ",        "42",    "\"text\"", "{\"a\":1} trailing", "{} {}",     "{\"a\":1",
      "[1,]",       "{\"a\" 1}", "[01]",  "[1.]",     "[\"a\nb\"]",         "[\"\\x\"]", "[tru]",
      "{\"a\":1,}", "[1 2]",     "{1:2}", "]",
  };
  for (const char* text : cases) {
    auto scan = ScanJSON(text);
    EXPECT_FALSE(scan.json) << text;
    EXPECT_TRUE(scan.leaves.empty()) << text;
  }
  EXPECT_TRUE(ScanJSON(" [] \n").json);
  EXPECT_TRUE(ScanJSON("{}").json);
}

TEST(ScanJSON, RefusesNestingDeeperThanTheLimit) {
  auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
  };
  EXPECT_TRUE(ScanJSON(nested(kMaxJSONDepth)).json);
  EXPECT_FALSE(ScanJSON(nested(kMaxJSONDepth + 1)).json);
  EXPECT_FALSE(ScanJSON(std::string(100000, '[')).json);
}

TEST(ScanJSON, MemberNamesOfParents) {
  auto scan = ScanJSON(R"({"orders":[{"id":1}],"id":2})");
  ASSERT_EQ(scan.leaves.size(), 2u);
  EXPECT_EQ(InnermostKey(scan.leaves[0].path), "id");
  EXPECT_EQ(ParentKey(scan.leaves[0].path), "orders");
  EXPECT_EQ(ParentKey(scan.leaves[1].path), "");
}

}  // namespace
}  // namespace dravo::recorded
