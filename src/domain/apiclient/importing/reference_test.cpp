/*
 * Tests the path from a link to a sample: pointers are resolved in a document, the resolver
 * follows chains of them and warns, and the sampler builds values from the schemas they lead to.
 * Schemas are inline JSON and results are mostly compared as marshalled text, so member order
 * counts too. The later tests feed in recursive, wide, deep and long-chained schemas to show that
 * each limit of the sampler ends the work without help from the others' warnings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/resolver.h"
#include "domain/apiclient/importing/sample.h"
#include "domain/apiclient/importing/test_support.h"

namespace dravo::importing {
namespace {

using testing::Doc;

std::string Json(const std::optional<Value>& v) {
  if (!v) return "<none>";
  return MarshalPlain(*v).value();
}

TEST(PointerTest, Escapes) {
  ObjectRef doc = Doc(R"({"a/b": {"m~n": 1}, "{x}": [10, 20], "sp ace": true, "n": null})");
  Value root(doc);
  struct Case {
    const char* ref;
    const char* want;  // JSON of the target, or "" for an error
  };
  // A null `want` stands for the root itself. "#/n" must be found although its value is null,
  // while the failing rows cover a leading zero, an index past the end, a sign, a missing member,
  // a bad percent escape and a pointer without its slash.
  const Case cases[] = {
      {"#", nullptr},         {"#/a~1b/m~0n", "1"}, {"#/%7Bx%7D/1", "20"},
      {"#/sp%20ace", "true"}, {"#/n", "null"},      {"#/%7Bx%7D/01", ""},
      {"#/%7Bx%7D/2", ""},    {"#/%7Bx%7D/-1", ""}, {"#/missing", ""},
      {"#/bad%zz", ""},       {"#a", ""},
  };
  for (const auto& c : cases) {
    auto got = Pointer(root, c.ref);
    if (!c.want) {
      ASSERT_TRUE(got.has_value());
      // Compares addresses: the result has to point into the given root and not to a copy.
      EXPECT_EQ(*got, &root);
    } else if (*c.want == 0) {
      ASSERT_FALSE(got.has_value()) << c.ref;
      EXPECT_EQ(got.error().Message(),
                std::string("reference not found in the document: ") + c.ref);
    } else {
      ASSERT_TRUE(got.has_value()) << c.ref;
      EXPECT_EQ(MarshalPlain(**got).value(), c.want) << c.ref;
    }
  }
}

TEST(ResolverTest, WarnsOncePerLink) {
  ObjectRef doc = Doc(R"({
    "components": {"schemas": {
      "Pet": {"type": "object"},
      "A": {"$ref": "#/components/schemas/B"},
      "B": {"$ref": "#/components/schemas/A"}}},
    "ext": {"$ref": "other.yaml#/Pet"},
    "broken": {"$ref": "#/components/schemas/Nope"}})");
  Warnings warnings;
  Resolver r(doc, &warnings);
  // The link comes from another document but resolves in the resolver's own; the "type" beside it
  // is ignored, so "object" is read from Pet.
  auto pet = r.Follow(Doc(R"({"$ref": "#/components/schemas/Pet", "type": "ignored"})"));
  ASSERT_TRUE(pet.ok);
  EXPECT_EQ(pet.object.Text("type"), "object");
  EXPECT_EQ(pet.path.refs(), std::vector<std::string>{"#/components/schemas/Pet"});
  // Three rounds over the same links must leave one warning per link, in the order they were first
  // met.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(r.Deref(doc.Get("ext")));
    EXPECT_FALSE(r.Deref(doc.Get("broken")));
    EXPECT_FALSE(r.Deref(doc.ObjectAt("components").ObjectAt("schemas").Get("A")));
  }
  ASSERT_EQ(warnings.list().size(), 3u);
  EXPECT_EQ(warnings.list()[0].code, "externalRef");
  EXPECT_EQ(warnings.list()[0].count, 1);
  EXPECT_EQ(warnings.list()[0].items, std::vector<std::string>{"other.yaml#/Pet"});
  EXPECT_EQ(warnings.list()[1].code, "brokenRef");
  EXPECT_EQ(warnings.list()[2].code, "refCycle");
  // The link that closes the loop is named: from A's value the path is B, A, then B again.
  EXPECT_EQ(warnings.list()[2].items, std::vector<std::string>{"#/components/schemas/B"});
}

TEST(ResolverTest, ChainsOf32LinksAreFollowedAnd33AreCycles) {
  // Builds s0 to s<links>, where each entry links to the next and the last is a plain schema, so
  // following s0 takes exactly `links` steps.
  auto chain = [](int links) {
    std::string json = R"({"d": {)";
    for (int i = 0; i < links; ++i) {
      json += "\"s" + std::to_string(i) + "\": {\"$ref\": \"#/d/s" + std::to_string(i + 1) + "\"},";
    }
    json += "\"s" + std::to_string(links) + "\": {\"type\": \"string\"}}}";
    return json;
  };
  // With 32 links the path is full when s32 is reached, but s32 has no link and is returned. With
  // 33, s32 holds one more link while the path already has 32, so it is reported as a cycle though
  // nothing repeats.
  for (int links : {32, 33}) {
    ObjectRef doc = Doc(chain(links));
    Warnings warnings;
    Resolver r(doc, &warnings);
    auto got = r.Follow(doc.ObjectAt("d").Get("s0"));
    EXPECT_EQ(got.ok, links == 32) << links;
    EXPECT_EQ(warnings.list().empty(), links == 32) << links;
    if (links == 33) {
      EXPECT_EQ(warnings.list()[0].code, "refCycle");
    }
  }
}

TEST(SchemaSampleTest, Table) {
  struct Case {
    const char* schema;
    const char* want;
  };
  // The rows fix the precedence and rounding rules. A minimum of 1.5 rounds up to 2, an exclusive
  // 5 gives 6 in both the boolean and the numeric form, and 1e300 is clamped to the largest 64-bit
  // integer. "default" beats "examples", a null "const" ends the search without a sample, and in
  // "allOf" the later "b" replaces the earlier one.
  const Case cases[] = {
      {R"({"type": "string", "format": "DATE-TIME"})", R"("2026-01-01T00:00:00Z")"},
      {R"({"type": "string", "format": "binary"})", R"("")"},
      {R"({"format": "email"})", R"("user@example.com")"},
      {R"({"type": "string", "format": "uri"})", R"("https://example.com")"},
      {R"({"type": "integer", "minimum": 1.5})", "2"},
      {R"({"type": "integer", "minimum": 5, "exclusiveMinimum": true})", "6"},
      {R"({"type": "integer", "exclusiveMinimum": 5})", "6"},
      {R"({"type": "integer", "minimum": 1e300})", "9223372036854775807"},
      {R"({"type": "number", "exclusiveMinimum": 2.5})", "3.5"},
      {R"({"type": "number", "minimum": 3})", "3"},
      {R"({"type": ["null", "integer"]})", "0"},
      {R"({"type": "null"})", "<none>"},
      {R"({"type": "Integer"})", "<none>"},
      {R"({"type": "boolean"})", "false"},
      {R"({"enum": ["b", "a"], "type": "string"})", R"("b")"},
      {R"({"examples": [7], "default": 3})", "3"},
      {R"({"const": null, "type": "string"})", "<none>"},
      {R"({"allOf": [{"properties": {"a": {"type": "integer"}, "b": {"type": "string"}}},
                     {"properties": {"b": {"type": "boolean"}}}]})",
       R"({"a":0,"b":false})"},
      {R"({"oneOf": [{"type": "string"}, {"type": "number"}]})", R"("")"},
      {R"({"anyOf": [{"type": "null"}], "type": "integer"})", "0"},
      {R"({"type": "object", "properties": {"id": {"type": "integer", "readOnly": true},
                                             "name": {"type": "string"}}})",
       R"({"name":""})"},
      {R"({"type": "array", "items": {"type": "integer", "minimum": 4}})", "[4]"},
      {R"({"type": "array"})", "[]"},
      {R"({"type": "array", "items": {"type": "null"}})", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Json(SchemaSample(Value(Doc(c.schema)))), c.want) << c.schema;
  }
}

TEST(SchemaSampleTest, RecursionAndLimits) {
  ObjectRef doc = Doc(R"({"components": {"schemas": {"Node": {"type": "object", "properties": {
      "name": {"type": "string"},
      "children": {"type": "array", "items": {"$ref": "#/components/schemas/Node"}}}}}}})");
  Warnings warnings;
  Resolver r(doc, &warnings);
  // The array's item links back to Node, which is already on the path, so the item is dropped and
  // the array stays empty. Ordinary recursion like this is no refCycle warning.
  auto sample = SchemaSample(Value(Doc(R"({"$ref": "#/components/schemas/Node"})")), &r);
  EXPECT_EQ(Json(sample), R"({"name":"","children":[]})");
  EXPECT_TRUE(warnings.list().empty());

  std::string wide = R"({"type": "object", "properties": {)";
  for (int i = 0; i < 60; ++i)
    wide += (i ? ",\"p" : "\"p") + std::to_string(i) + "\": {\"type\": \"integer\"}";
  wide += "}}";
  auto w = SchemaSample(Value(Doc(wide)));
  ASSERT_TRUE(w);
  // Of p0 to p59 the first 50 are kept, in schema order.
  EXPECT_EQ(w->AsObject().Len(), 50u);
  EXPECT_EQ(w->AsObject().Keys().back(), "p49");

  // Objects nest 6 levels below the top; deeper ones stay empty.
  std::string deep = R"({"type": "string"})";
  for (int i = 0; i < 10; ++i) deep = R"({"type": "object", "properties": {"x": )" + deep + "}}";
  // The ten objects sit at depths 0 to 9. Those at depths 0 to 5 get their "x"; the one at depth 6
  // comes back empty.
  EXPECT_EQ(Json(SchemaSample(Value(Doc(deep)))), R"({"x":{"x":{"x":{"x":{"x":{"x":{}}}}}}})");
}

TEST(SchemaSampleTest, NodeBudgetBoundsWideAndDeepSchemas) {
  // Every level has 50 properties of the next level: without the budget 50^6 nodes.
  std::string doc = R"({"d": {)";
  for (int level = 0; level < 7; ++level) {
    doc += (level ? ",\"L" : "\"L") + std::to_string(level) +
           R"(": {"type": "object", "properties": {)";
    // The 50 properties share one link text. That is no repetition, since the path grows along a
    // branch and not across siblings.
    for (int i = 0; i < 50; ++i) {
      doc += (i ? ",\"p" : "\"p") + std::to_string(i) + R"(": {"$ref": "#/d/L)" +
             std::to_string(level + 1) + "\"}";
    }
    doc += "}}";
  }
  doc += R"(, "L7": {"type": "integer"}}})";
  ObjectRef root = Doc(doc);
  Resolver r(root, nullptr);
  auto sample = SchemaSample(root.ObjectAt("d").Get("L0"), &r);
  ASSERT_TRUE(sample);
  std::size_t leaves = 0;
  // A named std::function, because the lambda has to call itself.
  std::function<void(const Value&)> count = [&](const Value& v) {
    if (ObjectRef o = v.AsObject()) {
      for (const auto& m : o.All()) count(m.value);
    } else {
      ++leaves;
    }
  };
  count(*sample);
  EXPECT_LT(leaves, 2000u);
}

TEST(SchemaSampleTest, LongCompositionChainsAreBounded) {
  // Each schema composes the next through a link of its own: no repetition stops the chain, the
  // nesting limit does, long before the stack could.
  std::string doc = R"({"s": {)";
  // A link here leads to an "allOf" and not straight to another link, so each step follows one
  // link and the resolver's limit of 32 never applies.
  for (int i = 0; i < 5000; ++i) {
    doc += (i ? ",\"s" : "\"s") + std::to_string(i) + R"(": {"allOf": [{"$ref": "#/s/s)" +
           std::to_string(i + 1) + "\"}]}";
  }
  doc += R"(, "s5000": {"type": "integer"}}})";
  ObjectRef root = Doc(doc);
  Resolver r(root, nullptr);
  EXPECT_FALSE(SchemaSample(root.ObjectAt("s").Get("s0"), &r).has_value());
  // From s4960 it takes 40 links, so 41 nested sample calls, to reach the integer. That is below
  // the limit of 100, and the 0 is passed back up through the compositions.
  EXPECT_EQ(Json(SchemaSample(root.ObjectAt("s").Get("s4960"), &r)), "0");
}

}  // namespace
}  // namespace dravo::importing
