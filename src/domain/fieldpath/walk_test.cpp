/*
 * Checks which fields Walk lists, in what order, with which concrete path and value, and when it
 * reports the list as incomplete. Entries flattens a result into tuples of text, so whole lists
 * can be compared at once. Further tests read paths back through Parse and Find, keep results
 * longer than their source, and walk a document thousands of levels deep.
 */
#include "domain/fieldpath/walk.h"

#include <gtest/gtest.h>

#include <utility>

namespace dravo::fieldpath {
namespace {

namespace json = base::json;

json::Document Doc(std::string_view text) {
  auto doc = json::Document::Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? *doc : json::Document();
}

// (concrete path, field, rendered value) of every entry.
std::vector<std::tuple<std::string, std::string, std::string>> Entries(const Fields& fields) {
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  // Values are compared as rendered text, in which a string and a number with the same characters
  // look alike.
  for (const Found& f : fields.found) out.emplace_back(f.path, f.field, Render(f.value.node));
  return out;
}

using Entry = std::tuple<std::string, std::string, std::string>;

TEST(WalkTest, ListsEachGeneralisedFieldOnceAtItsFirstOccurrence) {
  // The second element adds nothing, since items[] and items[].k are known from the first; the
  // third adds only extra.
  json::Document doc = Doc(R"({"items": [{"k": 1}, {"k": 2}, {"k": 3, "extra": true}]})");
  Fields fields = Walk(doc.Root(), 2000);
  EXPECT_TRUE(fields.complete);
  EXPECT_EQ(Entries(fields), (std::vector<Entry>{
                                 {"items", "items", R"([{"k":1},{"k":2},{"k":3,"extra":true}])"},
                                 {"items[0]", "items[]", R"({"k":1})"},
                                 {"items[0].k", "items[].k", "1"},
                                 // Fields first seen in a later element keep that element's path.
                                 {"items[2].extra", "items[].extra", "true"},
                             }));
}

TEST(WalkTest, SortsKeysGeneralisesIdentifiersAndEntersEmbeddedJson) {
  // The keys are written out of order on purpose of the check: in byte order "$" comes before
  // capitals and capitals before small letters, so $ref and Alpha lead the list.
  json::Document doc = Doc(R"({
    "zeta": 1,
    "users": {
      "123e4567-e89b-12d3-a456-426614174000": {"name": "a"},
      "42": {"name": "b", "age": 3}
    },
    "payload": "{\"b\": [1], \"a\": \"x\"}",
    "a.b": {"": null},
    "Alpha": [[]],
    "$ref": "#/x"
  })");
  Fields fields = Walk(doc.Root(), 2000);
  EXPECT_TRUE(fields.complete);
  // The payload entry is the string itself, blanks included, because the field is recorded before
  // its JSON is entered. The key 42 adds only age: users.{key}.name was already taken from the
  // UUID key.
  EXPECT_EQ(Entries(fields),
            (std::vector<Entry>{
                {"$ref", "$ref", "#/x"},
                {"Alpha", "Alpha", "[[]]"},
                {"Alpha[0]", "Alpha[]", "[]"},
                {"a\\.b", "a\\.b", R"({"":null})"},
                {"a\\.b.\"\"", "a\\.b.\"\"", "null"},
                {"payload", "payload", R"({"b": [1], "a": "x"})"},
                {"payload~a", "payload~a", "x"},
                {"payload~b", "payload~b", "[1]"},
                {"payload~b[0]", "payload~b[]", "1"},
                // Both keys of users are {key}: the first in byte order gives the paths.
                {"users", "users",
                 R"({"123e4567-e89b-12d3-a456-426614174000":{"name":"a"},)"
                 R"("42":{"name":"b","age":3}})"},
                {"users.123e4567-e89b-12d3-a456-426614174000", "users.{key}", R"({"name":"a"})"},
                {"users.123e4567-e89b-12d3-a456-426614174000.name", "users.{key}.name", "a"},
                {"users.42.age", "users.{key}.age", "3"},
                {"zeta", "zeta", "1"},
            }));
  // Every concrete path finds the value it was listed with.
  for (const Found& f : fields.found) {
    auto path = Parse(f.path);
    ASSERT_TRUE(path.has_value()) << f.path;
    // The lookup starts again from the root, so it also tests that the printed path is escaped
    // correctly.
    auto again = Find(*path, doc.Root());
    ASSERT_TRUE(again.has_value()) << f.path;
    EXPECT_EQ(Render(again->node), Render(f.value.node)) << f.path;
  }
}

TEST(WalkTest, EmbeddedJsonAtTheRootAndInsideEmbeddedJson) {
  // The root is itself a string holding JSON. It has no entry, yet the paths of its members begin
  // with the "~" that entered it.
  json::Document doc = Doc(R"("{\"p\": \"[{\\\"id\\\": 7}]\"}")");
  Fields fields = Walk(doc.Root(), 2000);
  EXPECT_EQ(Entries(fields), (std::vector<Entry>{
                                 {"~p", "~p", R"([{"id": 7}])"},
                                 {"~p~[0]", "~p~[]", R"({"id":7})"},
                                 {"~p~[0].id", "~p~[].id", "7"},
                             }));
  // Values inside embedded documents stay valid after the walk and the source are gone.
  Fields kept;
  {
    json::Document inner = Doc(R"({"p": "{\"q\": {\"r\": \"deep\"}}"})");
    kept = Walk(inner.Root(), 2000);
  }
  ASSERT_EQ(kept.found.size(), 3u);
  // Entries 1 and 2 lie in the embedded document that their owner keeps. Entry 0 is a node of
  // inner, which is gone by now, so it must not be rendered here.
  EXPECT_EQ(Render(kept.found[2].value.node), "deep");
}

TEST(WalkTest, StopsAtTheLimit) {
  std::string text = "{";
  // The closing x matters: keys that counted as identifiers would merge into one {key} field, and
  // there would be fewer than 2001 distinct ones.
  for (int i = 0; i < 2001; ++i) text += (i ? ",\"f" : "\"f") + std::to_string(i) + "x\": 0";
  text += "}";
  json::Document doc = Doc(text);
  Fields over = Walk(doc.Root(), 2000);
  EXPECT_FALSE(over.complete);
  EXPECT_EQ(over.found.size(), 2000u);

  json::Document exact = Doc(R"({"a": {"b": 1}, "c": [1, 2]})");
  // The fields are a, a.b, c and c[], so a limit of 4 is just enough. With 3 the walk stops when
  // c[] turns up, and the three found before it are kept.
  Fields at = Walk(exact.Root(), 4);
  EXPECT_TRUE(at.complete);
  EXPECT_EQ(at.found.size(), 4u);
  Fields under = Walk(exact.Root(), 3);
  EXPECT_FALSE(under.complete);
  EXPECT_EQ(
      Entries(under),
      (std::vector<Entry>{{"a", "a", R"({"b":1})"}, {"a.b", "a.b", "1"}, {"c", "c", "[1,2]"}}));
  // Repeats of a known field do not count against the limit.
  json::Document repeats = Doc(R"([1, 2, 3, 4, 5])");
  Fields one = Walk(repeats.Root(), 1);
  EXPECT_TRUE(one.complete);
  EXPECT_EQ(Entries(one), (std::vector<Entry>{{"[0]", "[]", "1"}}));
}

TEST(WalkTest, ScalarsAndEmptyContainersHaveNoFields) {
  // The last text is a string holding an empty object: it is entered, but there is nothing in it
  // to list.
  for (const char* text : {"1", "\"text\"", "null", "{}", "[]", "\"{}\""}) {
    json::Document doc = Doc(text);
    Fields fields = Walk(doc.Root(), 10);
    EXPECT_TRUE(fields.complete) << text;
    EXPECT_TRUE(fields.found.empty()) << text;
  }
}

TEST(WalkTest, DeepDocumentsDoNotExhaustTheStack) {
  // The outermost of the 5000 arrays is the root and is not listed, which leaves 4999 fields. Each
  // lies inside the one before, so the last entry is the deepest, with "[]" written 4999 times.
  std::string text(5000, '[');
  text += std::string(5000, ']');
  json::Document doc = Doc(text);
  Fields fields = Walk(doc.Root(), 10000);
  EXPECT_TRUE(fields.complete);
  ASSERT_EQ(fields.found.size(), 4999u);
  std::string deepest;
  for (int i = 0; i < 4999; ++i) deepest += "[]";
  EXPECT_EQ(fields.found.back().field, deepest);
}

}  // namespace
}  // namespace dravo::fieldpath
