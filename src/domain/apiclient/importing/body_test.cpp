/*
 * Checks how a media type is mapped to a body mode and how a media object's example or schema
 * becomes body text or form fields. The tables run inline JSON through Doc and BuildBody and
 * compare exact text, so indentation and quoting count too. The last test shares one resolver
 * between builds to look at the warnings it gathers.
 */
#include "domain/apiclient/importing/body.h"

#include <gtest/gtest.h>

#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/test_support.h"

namespace dravo::importing {
namespace {

using testing::Doc;

TEST(MediaTest, Modes) {
  struct Case {
    const char* type;
    const char* mode;
  };
  // The mode comes from the essence, so case, outer spaces and parameters play no part, and a
  // "+json" or "+xml" suffix counts. The text types differ: text/xml is "xml" while text/json is
  // "text".
  const Case cases[] = {
      {" Application/JSON; charset=utf-8 ", "json"},
      {"application/problem+json", "json"},
      {"text/json", "text"},
      {"application/x-www-form-urlencoded", "form"},
      {"multipart/form-data; boundary=x", "multipart"},
      {"application/xml", "xml"},
      {"application/atom+xml", "xml"},
      {"text/xml", "xml"},
      {"*/*", "text"},
      {"", "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaMode(c.type), c.mode) << c.type;
}

TEST(MediaTest, PickByModePreference) {
  // Document order alone would give text/plain; the JSON type comes last and still wins, because
  // mode preference is weighed first.
  ObjectRef content =
      Doc(R"({"text/plain": {}, "application/xml": 1, "application/problem+json": {"x": 1}})");
  MediaChoice choice = PickMedia(content);
  EXPECT_EQ(choice.type, "application/problem+json");
  EXPECT_EQ(choice.object.Text("x"), "1");
  EXPECT_EQ(PickMedia(Doc(R"({"application/xml": 1})")).type, "application/xml");
  // The value 1 is no object, so the type is reported with an empty reference.
  EXPECT_FALSE(PickMedia(Doc(R"({"application/xml": 1})")).object);
  EXPECT_EQ(PickMedia(ObjectRef{}).type, "");
}

TEST(BodyTest, Build) {
  struct Case {
    const char* type;
    const char* media;
    const char* text;
  };
  const Case cases[] = {
      // A text example that holds JSON is used verbatim; other texts are quoted.
      {"application/json", R"({"example": "{\"a\": 1}"})", "{\"a\": 1}"},
      {"application/json", R"({"example": "plain <b>"})", "\"plain <b>\""},
      {"application/json", R"({"schema": {"type": "string"}})", "\"\""},
      {"application/json", R"({"example": {"a": [1, "<&>"]}})",
       "{\n  \"a\": [\n    1,\n    \"<&>\"\n  ]\n}"},
      {"application/json", R"({"examples": {"one": {"summary": "s"}, "two": {"value": 5}}})", "5"},
      {"text/plain", R"({"example": "hello"})", "hello"},
      {"text/plain", R"({"example": null})", "null"},
      {"application/xml", R"({"example": "<a/>"})", "<a/>"},
      {"application/xml",
       R"({"schema": {"type": "object", "properties": {"id": {"type": "integer"}}}})",
       "<root>\n  <id>0</id>\n</root>"},
      {"application/json", R"({})", ""},
  };
  for (const auto& c : cases) {
    apiclient::Body body = BuildBody(c.type, Doc(c.media));
    EXPECT_EQ(body.text, c.text) << c.media;
    EXPECT_TRUE(body.form.empty());
  }
  // With nothing to sample the text is empty, but the mode is still set from the media type.
  EXPECT_EQ(BuildBody("application/json", Doc("{}")).mode, "json");
}

// No example is given, so the values come from the schema: 0 for the integer, a one-element list
// written as indented JSON, and empty text for the binary string and the null.
TEST(BodyTest, FormFields) {
  apiclient::Body body =
      BuildBody("multipart/form-data", Doc(R"({"schema": {"type": "object", "properties": {
      "file": {"type": "string", "format": "binary"},
      "n": {"type": "integer"},
      "tags": {"type": "array", "items": {"type": "string"}},
      "meta": {"type": "null"}}}})"));
  EXPECT_EQ(body.mode, "multipart");
  ASSERT_EQ(body.form.size(), 4u);
  EXPECT_EQ(body.form[0].key, "file");
  EXPECT_EQ(body.form[0].value, "");
  EXPECT_TRUE(body.form[0].enabled);
  EXPECT_EQ(body.form[1].value, "0");
  EXPECT_EQ(body.form[2].value, "[\n  \"\"\n]");
  EXPECT_EQ(body.form[3].value, "");
  EXPECT_TRUE(FormFields(Value("x")).empty());
}

TEST(BodyTest, ExternalSchemaGivesAnEmptyBodyAndOneWarning) {
  ObjectRef doc = Doc(R"({"a": {"schema": {"$ref": "https://x.test/s.json"}}})");
  Warnings warnings;
  Resolver r(doc, &warnings);
  // The second pass meets the same reference through the same resolver, and the count must stay at
  // 1.
  for (int i = 0; i < 2; ++i) {
    apiclient::Body body = BuildBody("application/json", doc.ObjectAt("a"), &r);
    EXPECT_EQ(body.text, "");
  }
  ASSERT_EQ(warnings.list().size(), 1u);
  EXPECT_EQ(warnings.list()[0].code, "externalRef");
  EXPECT_EQ(warnings.list()[0].count, 1);
}

}  // namespace
}  // namespace dravo::importing
