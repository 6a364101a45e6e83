/*
 * Checks lookup, rendering, embedded decoding and kind names against small documents parsed from
 * text. Most lookups go through At, which chains Parse, Find and Render, so one table row covers a
 * path from its text to the shown value. A separate test lets the source document go out of scope
 * to check who keeps an embedded value alive.
 */
#include "domain/fieldpath/value.h"

#include <gtest/gtest.h>

namespace dravo::fieldpath {
namespace {

namespace json = base::json;

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one. On bad text the failure is recorded and an empty document lets the test go on.
json::Document Doc(std::string_view text) {
  auto doc = json::Document::Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? *doc : json::Document();
}

// The rendered value at `path`, or "<none>".
std::string At(std::string_view path, const json::Document& doc) {
  auto parsed = Parse(path);
  // Differs from the text for a missing value, so a mistyped path in a table cannot pass as one
  // that finds nothing.
  if (!parsed) return "<invalid>";
  auto found = Find(*parsed, doc.Root());
  return found ? Render(found->node) : "<none>";
}

TEST(FindTest, LooksUpATableOfPaths) {
  json::Document doc = Doc(R"({
    "data": {"items": [{"status": "ok", "n": 5}, {"status": "gone", "n": 2.5}]},
    "payload": "{\"user\": {\"id\": 42, \"tags\": [\"a\"]}}",
    "plain": "not json",
    "double": "\"{\\\"x\\\": 1}\"",
    "nested": "{\"inner\": \"[1, {\\\"deep\\\": true}]\"}",
    "a.b": {"": "empty key"},
    "Case": 1,
    "nothing": null
  })");
  struct Case {
    std::string path;
    std::string want;
  };
  // In nested~inner~[1].deep the first "~" decodes the object holding inner, the second decodes
  // the array [1, {"deep": true}], and item 1 leads to true. "payload.user" fails because payload
  // is a string until a "~" enters it, and "data~" because data is an object.
  const Case cases[] = {
      {"$.data.items[0].status", "ok"},
      {"data.items[1].status", "gone"},
      {"data.items[1].n", "2.5"},
      {"data.items[2].status", "<none>"},
      {"data.items.status", "<none>"},
      {"data[0]", "<none>"},
      {"payload~user.id", "42"},
      {"payload~user.tags[0]", "a"},
      {"payload~user", R"({"id":42,"tags":["a"]})"},
      {"payload.user", "<none>"},
      {"plain~user.id", "<none>"},
      {"data~", "<none>"},
      // A string holding a JSON string is not embedded JSON: only objects and arrays are.
      {"double~", "<none>"},
      {"nested~inner~[1].deep", "true"},
      {"a\\.b.\"\"", "empty key"},
      {"case", "<none>"},  // names match exactly
      {"Case", "1"},
      {"nothing", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(c.path, doc), c.want) << c.path;
  }
  json::Document small = Doc(R"({"b": 1, "a": [true]})");
  // Members keep the order of the source, b before a; rendering does not sort them.
  EXPECT_EQ(At("", small), R"({"b":1,"a":[true]})");
  EXPECT_EQ(At("$", small), R"({"b":1,"a":[true]})");
}

TEST(FindTest, ValueFoundInEmbeddedJsonOutlivesTheLookup) {
  std::optional<Value> found;
  {
    json::Document doc = Doc(R"({"payload": "{\"user\": {\"name\": \"Ann\"}}"})");
    // The node found lies in the document decoded from payload, not in doc, so it outlives this
    // block only through the owner stored beside it.
    found = Find(*Parse("payload~user"), doc.Root());
  }
  ASSERT_TRUE(found.has_value());
  ASSERT_NE(found->owner, nullptr);
  EXPECT_EQ(Render(found->node), R"({"name":"Ann"})");
}

TEST(RenderTest, ShowsValuesAsText) {
  struct Case {
    std::string json;
    std::string want;
  };
  // Numbers are shown by value, not as spelled: 1e300 comes out as 1e+300. The largest unsigned
  // 64-bit integer keeps all its digits, which a double could not hold. A string on its own is
  // shown raw, while inside a container it stays quoted and "<" is escaped.
  const Case cases[] = {
      {"5", "5"},
      {"\"5\"", "5"},
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"0.1", "0.1"},
      {"1e300", "1e+300"},
      {R"("tab\tand \"quotes\"")", "tab\tand \"quotes\""},
      {R"({"b": [1, "<x>"], "a": {}})", R"({"b":[1,"\u003cx\u003e"],"a":{}})"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    json::Document doc = Doc(c.json);
    EXPECT_EQ(Render(doc.Root()), c.want) << c.json;
  }
}

TEST(DecodeEmbeddedTest, AcceptsOneObjectOrArray) {
  EXPECT_TRUE(DecodeEmbedded("{}"));
  EXPECT_TRUE(DecodeEmbedded(" \r\n\t[1, 2]\n "));
  EXPECT_TRUE(DecodeEmbedded(R"({"a": {"b": [null]}})"));
  EXPECT_FALSE(DecodeEmbedded(""));
  EXPECT_FALSE(DecodeEmbedded("   "));
  EXPECT_FALSE(DecodeEmbedded("42"));
  EXPECT_FALSE(DecodeEmbedded("\"{}\""));
  EXPECT_FALSE(DecodeEmbedded("{} {}"));
  EXPECT_FALSE(DecodeEmbedded("[1, 2] x"));
  EXPECT_FALSE(DecodeEmbedded("{\"a\": "));
  // The vertical tab is not JSON white space, although Parse trims it around a path.
  EXPECT_FALSE(DecodeEmbedded("\v{}"));
}

TEST(KindTest, NamesTheJsonKinds) {
  struct Case {
    std::string json;
    std::string want;
  };
  const Case cases[] = {{"{}", "object"},    {"[1]", "array"}, {"\"x\"", "string"},
                        {"1", "number"},     {"-1", "number"}, {"1.5", "number"},
                        {"true", "boolean"}, {"null", "null"}, {"18446744073709551615", "number"}};
  for (const Case& c : cases) {
    json::Document doc = Doc(c.json);
    EXPECT_EQ(KindName(KindOf(doc.Root())), c.want) << c.json;
  }
}

}  // namespace
}  // namespace dravo::fieldpath
