// A small API description in YAML taken through detection, references and body building, the way
// the importers use this library.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "domain/apiclient/importing/body.h"
#include "domain/apiclient/importing/detect.h"

namespace dravo::importing {
namespace {

constexpr std::string_view kPetStore = R"(openapi: 3.0.3
info:
  title: Pet store
  version: "1.0"
paths:
  /pets:
    post:
      requestBody:
        content:
          text/plain: {schema: {type: string}}
          application/xml:
            schema: {$ref: '#/components/schemas/Pet'}
          application/json:
            schema: {$ref: '#/components/schemas/Pet'}
components:
  schemas:
    Base: &base
      type: object
      properties:
        id: {type: integer, format: int64, readOnly: true}
        created: {type: string, format: date-time}
    Pet:
      allOf:
        - $ref: '#/components/schemas/Base'
        - type: object
          xml: {name: pet, prefix: p, namespace: 'urn:pets'}
          properties:
            name: {type: string, example: Rex}
            kind: {type: string, enum: [dog, cat], xml: {attribute: true}}
            tags:
              type: array
              xml: {wrapped: true}
              items: {$ref: '#/components/schemas/Tag'}
            owner: {$ref: 'https://example.com/owner.json'}
    Tag: {type: string, example: friendly}
    Copy:
      <<: *base
      description: merged from Base
)";

TEST(DocumentTest, OpenAPIBodiesFromYAML) {
  auto doc = Detect(kPetStore);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  EXPECT_EQ(doc->format, "openapi");
  EXPECT_EQ(doc->version, "3.0");
  EXPECT_EQ(doc->object.ObjectAt("info").Text("version"), "1.0");
  EXPECT_EQ(doc->object.ObjectAt("components").ObjectAt("schemas").ObjectAt("Copy").Keys(),
            (std::vector<std::string>{"type", "properties", "description"}));

  Warnings warnings;
  Resolver resolver(doc->object, &warnings);
  ObjectRef content = doc->object.ObjectAt("paths")
                          .ObjectAt("/pets")
                          .ObjectAt("post")
                          .ObjectAt("requestBody")
                          .ObjectAt("content");
  MediaChoice media = PickMedia(content);
  ASSERT_EQ(media.type, "application/json");
  apiclient::Body json = BuildBody(media.type, media.object, &resolver);
  EXPECT_EQ(json.mode, "json");
  EXPECT_EQ(
      json.text,
      "{\n  \"created\": \"2026-01-01T00:00:00Z\",\n  \"name\": \"Rex\",\n  \"kind\": \"dog\",\n"
      "  \"tags\": [\n    \"friendly\"\n  ]\n}");

  apiclient::Body xml =
      BuildBody("application/xml", content.ObjectAt("application/xml"), &resolver);
  EXPECT_EQ(xml.text,
            "<Pet kind=\"dog\">\n  <created>2026-01-01T00:00:00Z</created>\n  <name>Rex</name>\n"
            "  <tags>\n    <Tag>friendly</Tag>\n  </tags>\n</Pet>");
  pugi::xml_document parsed;
  EXPECT_TRUE(parsed.load_string(xml.text.c_str()));

  // The external owner link is reported once, however many bodies meet it.
  ASSERT_EQ(warnings.list().size(), 1u);
  EXPECT_EQ(warnings.list()[0].code, "externalRef");
  EXPECT_EQ(warnings.list()[0].count, 1);
  EXPECT_EQ(warnings.list()[0].items, std::vector<std::string>{"https://example.com/owner.json"});
}

}  // namespace
}  // namespace dravo::importing
