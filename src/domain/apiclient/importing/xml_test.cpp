/*
 * Checks the XML text produced for pairs of a value and a schema, plus the name and text helpers.
 * Table cases resolve their links against one shared document, compare the text exactly and then
 * parse it with pugixml, so an expectation that is not well-formed fails too. A separate test uses
 * a schema that links back to itself many times to show that property lookups stay bounded.
 */
#include "domain/apiclient/importing/xml.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/test_support.h"

namespace dravo::importing {
namespace {

using testing::Doc;

// The components every case may link to.
constexpr std::string_view kDocument = R"({"components": {"schemas": {
  "Pet": {"type": "object", "properties": {"name": {"type": "string"}, "age": {"type": "integer"}}},
  "Tag": {"type": "string"},
  "Ns": {"type": "object", "xml": {"namespace": "urn:x", "prefix": "x"},
         "properties": {"id": {"type": "integer", "xml": {"attribute": true}}}}}}})";

TEST(XMLTextTest, Table) {
  struct Case {
    const char* value;
    const char* schema;
    const char* want;  // nullptr: no text
  };
  // The Ns case combines several rules: id moves into the start tag behind the namespace
  // declaration, n has no value and becomes an empty child, and the root takes its name from the
  // link and its prefix from the hint. The cases without a text fail on an empty name, a space, a
  // leading digit and a prefix that starts with a digit.
  const Case cases[] = {
      {R"({"name": "Rex", "age": 3})", R"({"$ref": "#/components/schemas/Pet"})",
       "<Pet>\n  <name>Rex</name>\n  <age>3</age>\n</Pet>"},
      {R"({"name": "Rex"})", R"({"type": "object"})", "<root>\n  <name>Rex</name>\n</root>"},
      {R"({"id": 7})", R"({"properties": {"id": {"xml": {"attribute": true}}}})",
       "<root id=\"7\"/>"},
      {R"({"id": 7, "n": null})", R"({"$ref": "#/components/schemas/Ns"})",
       "<x:Ns xmlns:x=\"urn:x\" id=\"7\">\n  <n/>\n</x:Ns>"},
      {R"({"a": 1})", R"({"xml": {"namespace": "urn:y", "name": "doc"}})",
       "<doc xmlns=\"urn:y\">\n  <a>1</a>\n</doc>"},
      // Lists: unwrapped give siblings named after the property, wrapped one element of items.
      {R"({"tags": ["a", "b"]})", R"({"properties": {"tags": {"items": {"type": "string"}}}})",
       "<root>\n  <tags>a</tags>\n  <tags>b</tags>\n</root>"},
      {R"({"tags": ["a"]})", R"({"properties": {"tags": {"items": {"xml": {"name": "tag"}}}}})",
       "<root>\n  <tag>a</tag>\n</root>"},
      {R"({"tags": ["a", "b"]})",
       R"({"properties": {"tags": {"xml": {"wrapped": true}, "items": {"type": "string"}}}})",
       "<root>\n  <tags>\n    <item>a</item>\n    <item>b</item>\n  </tags>\n</root>"},
      {R"({"tags": ["a"]})",
       R"({"properties": {"tags": {"xml": {"wrapped": true}, "items": {"$ref": "#/components/schemas/Tag"}}}})",
       "<root>\n  <tags>\n    <Tag>a</Tag>\n  </tags>\n</root>"},
      {R"({"tags": []})", R"({"properties": {"tags": {"xml": {"wrapped": true}}}})",
       "<root>\n  <tags/>\n</root>"},
      {R"({"tags": [], "b": 1})", R"({})", "<root>\n  <b>1</b>\n</root>"},
      // Prefixed items of an unwrapped list carry the property's name and namespace.
      {R"({"tags": ["a"]})",
       R"({"properties": {"tags": {"xml": {"prefix": "t", "namespace": "urn:t"}, "items": {}}}})",
       "<root>\n  <t:tags xmlns:t=\"urn:t\">a</t:tags>\n</root>"},
      {R"({"t": "a&b<c\u0001", "q": "x"})",
       R"({"properties": {"q": {"xml": {"attribute": true}}}})",
       "<root q=\"x\">\n  <t>a&amp;b&lt;c\uFFFD</t>\n</root>"},
      {R"({"q": "say \"hi\"\nnow"})", R"({"properties": {"q": {"xml": {"attribute": true}}}})",
       "<root q=\"say &quot;hi&quot;&#xA;now\"/>"},
      {"null", "{}", "<root/>"},
      {R"(["x"])", "{}", "<root>\n  <item>x</item>\n</root>"},
      {R"({"": 1})", "{}", nullptr},
      {R"({"a b": 1})", "{}", nullptr},
      {R"({"1a": 1})", "{}", nullptr},
      {R"({"a": 1})", R"({"xml": {"prefix": "1p"}})", nullptr},
      {R"({"\u0436-\u0437.1_": 1})", "{}",
       "<root>\n  <\u0436-\u0437.1_>1</\u0436-\u0437.1_>\n</root>"},
  };
  ObjectRef doc = Doc(kDocument);
  for (const auto& c : cases) {
    // Links in a case's schema resolve against doc, not against the schema itself.
    Resolver r(doc, nullptr);
    auto value = Decode(c.value);
    ASSERT_TRUE(value.has_value()) << c.value;
    auto got = XMLText(*value, Value(Doc(c.schema)), &r);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.value << " gave " << got.value_or("");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.value;
    EXPECT_EQ(*got, c.want) << c.value;
    // pugixml checks that tags nest but does not know namespaces, so prefixes and their
    // declarations are covered by the text comparison alone.
    pugi::xml_document parsed;
    auto result = parsed.load_string(got->c_str());
    EXPECT_TRUE(result) << *got << ": " << result.description();
    // One root element is promised, so the first node may have no sibling.
    EXPECT_FALSE(parsed.first_child().next_sibling()) << *got;
  }
}

TEST(XMLTextTest, WideSelfComposedSchemasStayFast) {
  // Fifty parts that each lead back to the schema: a plain search would visit 50^6 schemas per key.
  std::string doc = R"({"S": {"allOf": [)";
  for (int i = 0; i < 50; ++i) doc += std::string(i ? "," : "") + R"({"$ref": "#/S"})";
  // Only the oneOf part defines b, so its attribute hint is found only if the links back do not
  // use up the search.
  doc += R"(], "oneOf": [{"properties": {"b": {"xml": {"attribute": true}}}}]}})";
  ObjectRef root = Doc(doc);
  Resolver r(root, nullptr);
  auto value = Decode(R"({"a": 1, "b": 2, "c": 3})");
  auto got = XMLText(*value, Value(Doc(R"({"$ref": "#/S"})")), &r);
  ASSERT_TRUE(got.has_value());
  // The attribute shows that the schema of b was found; a and c are defined in no part, so their
  // lookups end without one and they become plain elements.
  EXPECT_EQ(*got, "<S b=\"2\">\n  <a>1</a>\n  <c>3</c>\n</S>");
}

TEST(XMLTextTest, Helpers) {
  EXPECT_TRUE(IsXMLName("_a-1.b"));
  EXPECT_FALSE(IsXMLName("-a"));
  // Writer::Name joins prefix and local name itself, so a colon inside either is refused.
  EXPECT_FALSE(IsXMLName("a:b"));
  EXPECT_FALSE(IsXMLName("a\xff"));
  EXPECT_EQ(ValidXMLText("ok\t\n"), "ok\t\n");
  // Sanitizing replaces the invalid byte, and the XML check replaces the control character.
  EXPECT_EQ(ValidXMLText("a\xff\x01"), "a\uFFFD\uFFFD");
  EXPECT_EQ(ValidXMLText("\uFFFE"), "\uFFFD");
  // Only the last link counts. It is cut at its last slash before ~1 is decoded, so the decoded
  // slash stays in the name.
  EXPECT_EQ(RefName(RefPath().With("#/a").With("#/components/schemas/a~1b~0c")), "a/b~c");
  EXPECT_EQ(RefName(RefPath()), "");
}

}  // namespace
}  // namespace dravo::importing
