/*
 * Checks format detection from raw text to the filled Document, and the two helpers IsCurl and
 * VersionText on their own. The tables feed Detect complete inputs, so JSON and YAML decoding take
 * part and the same version is tried as text, integer and float. Successes compare format and
 * normalised version as well as which of object and text is filled; failures compare the fixed
 * error and, where given, the exact message.
 */
#include "domain/apiclient/importing/detect.h"

#include <gtest/gtest.h>

#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {
namespace {

TEST(DetectTest, Formats) {
  struct Case {
    std::string input;
    std::string format;
    std::string version;
  };
  // The fourth case has both version fields, and "openapi" must win. Patch numbers are dropped, so
  // "3.0.3" becomes "3.0", and a bare 3 or 2 gains ".0".
  const Case cases[] = {
      {"$ curl https://x.test/a", "curl", ""},
      {"  curl\n", "curl", ""},
      {"\xEF\xBB\xBF curl -X POST https://x.test", "curl", ""},
      {R"({"openapi": "3.1.0", "swagger": "2.0"})", "openapi", "3.1"},
      {R"({"openapi": "3.0.3"})", "openapi", "3.0"},
      {R"({"openapi": 3})", "openapi", "3.0"},
      {"openapi: 3.1\ninfo: {}\n", "openapi", "3.1"},
      {"openapi: 3\n", "openapi", "3.0"},
      {R"({"swagger": 2})", "swagger", "2.0"},
      {R"({"swagger": "2"})", "swagger", "2.0"},
      {R"({"swagger": "2.0.1"})", "swagger", "2.0"},
      {"swagger: 2.0\n", "swagger", "2.0"},
      {R"({"info": {"schema": "https://schema.example.com/json/collection/v2.0.0/collection.json"}, "item": []})",
       "collection", "2.0"},
      {R"({"info": {"schema": "https://schema.example.com/json/collection/v2.1.0/collection.json"}})",
       "collection", "2.1"},
      {R"({"info": {}, "item": []})", "collection", "2.1"},
  };
  for (const auto& c : cases) {
    auto doc = Detect(c.input);
    ASSERT_TRUE(doc.has_value()) << c.input << ": " << doc.error().Message();
    EXPECT_EQ(doc->format, c.format) << c.input;
    EXPECT_EQ(doc->version, c.version) << c.input;
    EXPECT_TRUE(doc->source.empty());
    if (c.format == "curl") {
      EXPECT_FALSE(doc->object);
      // The "$" prompt stays in the stored command. The other curl inputs must start with "c",
      // which shows that the mark and the blanks before it are gone.
      EXPECT_EQ(doc->text.substr(0, 1), c.input.find('$') == 0 ? "$" : "c");
    } else {
      EXPECT_TRUE(doc->object);
      EXPECT_TRUE(doc->text.empty());
    }
  }
}

TEST(DetectTest, CurlSniffLooksAtTheFirstWordOnly) {
  EXPECT_TRUE(IsCurl("curl"));
  EXPECT_TRUE(IsCurl("$  curl -s x"));
  EXPECT_FALSE(IsCurl("CURL x"));
  EXPECT_FALSE(IsCurl("curl.exe x"));
  // A prompt alone leaves no second word to compare.
  EXPECT_FALSE(IsCurl("$"));
  // The 64 blanks fill the whole window that is examined, so the word after them is not seen.
  // Detect trims its input first and doesn't meet this case.
  EXPECT_FALSE(IsCurl(std::string(64, ' ') + "curl"));
  // In capitals it is no command: the text is read as YAML, a plain string at the top.
  EXPECT_TRUE(Detect("CURL https://x.test").error().Is(kUnrecognized));
}

TEST(DetectTest, Failures) {
  struct Case {
    std::string input;
    const l10n::Error* fixed;
    std::string message;
  };
  // In the "openapi: 2.0" case YAML yields a float, and the message still shows "2.0" because
  // VersionText restores the decimal part. The last collection case has no schema and is told
  // apart by "requests" together with "order".
  const Case cases[] = {
      {"[1, 2]", &kUnrecognized,
       "format not recognized: OpenAPI 3, Swagger 2, request collection v2, and cURL command are "
       "supported"},
      {R"({"name": "x"})", &kUnrecognized, ""},
      {"openapi: 2.0\n", &kUnsupported,
       "format version isn’t supported: OpenAPI 2.0, 3.x is supported"},
      {R"({"openapi": null})", &kUnsupported,
       "format version isn’t supported: the openapi field has no version"},
      {R"({"openapi": "  "})", &kUnsupported, ""},
      {R"({"openapi": "4.0"})", &kUnsupported,
       "format version isn’t supported: OpenAPI 4.0, 3.x is supported"},
      {R"({"swagger": "1.2"})", &kUnsupported,
       "format version isn’t supported: Swagger 1.2, 2.0 is supported"},
      {R"({"swagger": ""})", &kUnsupported,
       "format version isn’t supported: the swagger field has no version"},
      {R"({"info": {"schema": "https://schema.example.com/json/collection/v1.0.0/collection.json"}, "item": []})",
       &kUnsupported,
       "format version isn’t supported: collection 1.0.0, v2.0 and v2.1 are supported"},
      {R"({"id": "x", "name": "old", "order": [], "requests": []})", &kUnsupported,
       "format version isn’t supported: collection v1, save it again in v2.1 format"},
      {"", &kEmpty, "the document is empty"},
      {"{", &kMalformed, ""},
  };
  for (const auto& c : cases) {
    auto doc = Detect(c.input);
    ASSERT_FALSE(doc.has_value()) << c.input;
    EXPECT_TRUE(doc.error().Is(*c.fixed)) << c.input << ": " << doc.error().Message();
    // An empty message in the table means that only the kind of error is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(doc.error().Message(), c.message) << c.input;
    }
  }
  // The input is blank as well as one byte too long; the size error must come first.
  std::string big(kMaxInput + 1, ' ');
  EXPECT_TRUE(Detect(big).error().Is(kTooLarge));
}

TEST(DetectTest, VersionText) {
  EXPECT_EQ(VersionText(Value(3.1)), "3.1");
  EXPECT_EQ(VersionText(Value(3.0)), "3.0");
  EXPECT_EQ(VersionText(Value(std::int64_t{3})), "3.0");
  EXPECT_EQ(VersionText(Value(" 3.0.1 ")), "3.0.1");
  // A boolean has a scalar text, so it comes out as "true" and not as empty; the detectors then
  // refuse it as an unsupported version. Null and a list have no version text and give an empty
  // string.
  EXPECT_EQ(VersionText(Value(true)), "true");
  EXPECT_EQ(VersionText(Value()), "");
  EXPECT_EQ(VersionText(Value(List{})), "");
}

}  // namespace
}  // namespace dravo::importing
