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

// Malformed and awkward bodies: a fault anywhere refuses the whole body, and what is read keeps
// the meaning JSON gives it.
TEST(ScanJSON, MalformedAndAwkwardBodies) {
  auto read = [](std::string_view text) {
    auto scan = ScanJSON(text);
    if (!scan.json) return std::string("refused");
    std::string out;
    for (const auto& leaf : scan.leaves) {
      if (!out.empty()) out += " ";
      out += fieldpath::String(leaf.path) + "=" + leaf.value;
    }
    return out;
  };
  std::string nested_objects, nested_path;
  for (std::size_t i = 0; i < kMaxJSONDepth; ++i) {
    nested_objects += "{\"a\":";
    nested_path += i ? ".a" : "a";
  }
  nested_objects += "1" + std::string(kMaxJSONDepth, '}');
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      // truncated
      {"{\"a\":", "refused"},
      {"{\"a\"", "refused"},
      {"{\"a\":\"x", "refused"},
      {"[\"\\u12", "refused"},
      {"[\"a\\", "refused"},
      {"[1.", "refused"},
      {"[1e", "refused"},
      {"[-", "refused"},
      {"[tr", "refused"},
      {"{\"a\":[1,2", "refused"},
      {"[1", "refused"},
      // bad escapes
      {R"(["\x"])", "refused"},
      {R"(["\u12g4"])", "refused"},
      {R"(["\U0041"])", "refused"},
      {R"(["\'"])", "refused"},
      {R"(["\u00"])", "refused"},
      {R"(["\ud800\u12"])", "refused"},
      {R"(["\/\b\f\n\r\t\\\"\u0041"])", "[0]=/\b\f\n\r\t\\\"A"},
      // deep nesting: objects count as arrays do
      {nested_objects, nested_path + "=1"},
      {"{\"a\":" + nested_objects + "}", "refused"},
      // lone surrogates read as U+FFFD; a pair as its code point
      {R"(["\ud800"])", "[0]=\xef\xbf\xbd"},
      {R"(["\udc00x"])", "[0]=\xef\xbf\xbdx"},
      {R"(["\ud800\u0041"])",
       "[0]=\xef\xbf\xbd"
       "A"},
      {R"(["\ud800\ud800"])", "[0]=\xef\xbf\xbd\xef\xbf\xbd"},
      {R"(["\ud83d\ude00"])", "[0]=\xf0\x9f\x98\x80"},
      {R"(["\ude00\ud83d"])", "[0]=\xef\xbf\xbd\xef\xbf\xbd"},
      // leading zeros and other numbers outside the grammar
      {"[01]", "refused"},
      {"[-01]", "refused"},
      {"[00]", "refused"},
      {"[.5]", "refused"},
      {"[+1]", "refused"},
      {"[1.e5]", "refused"},
      {"[1e+]", "refused"},
      {"[0x10]", "refused"},
      {"[1.5x]", "refused"},
      {"[0,-0,0.0,0e0,-0E-0]", "[0]=0 [1]=-0 [2]=0.0 [3]=0e0 [4]=-0E-0"},
      // huge exponents and long digits stay the text they were
      {"[1e999999999999999999,-1E-400]", "[0]=1e999999999999999999 [1]=-1E-400"},
      {"{\"n\":123456789012345678901234567890}", "n=123456789012345678901234567890"},
      // words, punctuation, structure
      {"[nul]", "refused"},
      {"[nulll]", "refused"},
      {"[True]", "refused"},
      {"[1,,2]", "refused"},
      {"[,1]", "refused"},
      {"{,}", "refused"},
      {"{\"a\":1 \"b\":2}", "refused"},
      {"{\"a\"::1}", "refused"},
      {"[1]]", "refused"},
      {"[[1]", "refused"},
      {"{\"a\":1]", "refused"},
      {"[1}", "refused"},
      {std::string("[1]\0", 4), "refused"},
      // only the four JSON blanks separate tokens
      {"[1\f]", "refused"},
      {"[\xc2\xa0"
       "1]",
       "refused"},
      {"\xef\xbb\xbf[1]", "refused"},
      {"\t[ 1 ,\r\n2 ]\n", "[0]=1 [1]=2"},
      // control bytes must be escaped; other bytes pass as they are
      {"[\"a\tb\"]", "refused"},
      {"[\"a\x7f\"]", "[0]=a\x7f"},
      {"[\"\xff\"]", "[0]=\xff"},
      // a name given twice gives two leaves
      {R"({"a":1,"a":2})", "a=1 a=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace dravo::recorded
