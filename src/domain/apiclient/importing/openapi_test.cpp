/*
 * Runs ParseOpenAPI on whole documents and compares the finished Draft, and calls ParameterValue
 * directly for its search order. Fixture files cover complete documents, while OpenAPI and Swagger
 * wrap inline JSON for tables of small cases. Most comparisons take whole vectors, so the order of
 * variables, headers and warnings is pinned along with their content. In the expected rows the
 * third member of a KeyValue follows the parameter's required flag, the fourth member of a
 * Variable marks it secret, and a Warning holds its code, a count and the names concerned.
 */
#include "domain/apiclient/importing/openapi.h"

#include <gtest/gtest.h>

#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/operations.h"
#include "domain/apiclient/importing/test_support.h"

namespace dravo::importing {
namespace {

using apiclient::KeyValue;
using apiclient::Request;
using apiclient::Variable;
using testing::Doc;
using testing::Fixture;

Document OpenAPI(std::string_view json) {
  return Document{std::string(kOpenAPI), "3.0", Doc(json), {}, {}};
}
// The source matters for Swagger because the scheme of the base URL can be taken from it when the
// document lists no schemes.
Document Swagger(std::string_view json, std::string source = {}) {
  return Document{std::string(kSwagger), "2.0", Doc(json), {}, std::move(source)};
}

// The pointer refers into the draft's own vector, so it is valid only while that draft lives
// unchanged. Null means the key is absent.
const Variable* Find(const Draft& draft, std::string_view key) {
  for (const auto& v : draft.variables) {
    if (v.key == key) return &v;
  }
  return nullptr;
}

TEST(OpenAPITest, PetstoreYAML) {
  auto draft = ParseOpenAPI(Fixture("petstore.yaml"));
  ASSERT_TRUE(draft.has_value()) << draft.error().Text();
  EXPECT_EQ(draft->root.name, "Swagger Petstore");
  EXPECT_TRUE(draft->root.requests.empty());
  ASSERT_EQ(draft->root.folders.size(), 1u);
  const Folder& pets = draft->root.folders[0];
  EXPECT_EQ(pets.name, "pets");
  ASSERT_EQ(pets.requests.size(), 3u);
  EXPECT_EQ(pets.requests[0].name, "List all pets");
  EXPECT_EQ(pets.requests[0].method, "GET");
  EXPECT_EQ(pets.requests[0].url, "{{baseUrl}}/pets");
  // An optional parameter is still imported, but with false in the third member; with no example
  // or default its value stays empty.
  EXPECT_EQ(pets.requests[0].query,
            (std::vector<KeyValue>{
                {"limit", "", false, "How many items to return at one time (max 100)"}}));
  // application/xml is listed first; JSON wins by preference and needs no header.
  const Request& create = pets.requests[1];
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.body.mode, "json");
  EXPECT_NE(create.body.text.find("\"id\""), std::string::npos) << create.body.text;
  EXPECT_TRUE(create.headers.empty());
  EXPECT_EQ(pets.requests[2].name, "Info for a specific pet");
  EXPECT_EQ(pets.requests[2].url, "{{baseUrl}}/pets/{{petId}}");
  // petId is registered by the path template and again by the path parameter, yet appears once
  // because VariableSet merges by name.
  EXPECT_EQ(draft->variables,
            (std::vector<Variable>{{"baseUrl", "http://petstore.swagger.io/v1", true, false},
                                   {"petId", "", true, false}}));
  EXPECT_TRUE(draft->warnings.empty());
}

TEST(OpenAPITest, ParametersSecurityAndTags) {
  auto draft = ParseOpenAPI(Fixture("shop_openapi.json"));
  ASSERT_TRUE(draft.has_value()) << draft.error().Text();
  const Folder& root = draft->root;
  ASSERT_EQ(root.folders.size(), 2u);  // the unused declared tag leaves no folder
  EXPECT_EQ(root.folders[0].name, "orders");
  EXPECT_EQ(root.folders[1].name, "billing");

  const Request& get = root.folders[0].requests.at(0);
  EXPECT_EQ(get.name, "Read one order");
  EXPECT_EQ(get.notes, "Reads it.");
  EXPECT_EQ(get.url, "{{baseUrl}}/orders/{{orderId}}");
  // A list value is flattened to comma-separated text, which is how ids becomes "1,2,3". Only
  // fields is required, so it alone carries true.
  EXPECT_EQ(get.query, (std::vector<KeyValue>{{"fields", "id", true, ""},
                                              {"ids", "1,2,3", false, ""},
                                              {"filter", "", false, ""}}));
  // The header "fields" survives beside the query parameter "fields" because parameters are told
  // apart by name and location together. Both cookies share one Cookie row, which is true as soon
  // as one of them is required.
  EXPECT_EQ(get.headers, (std::vector<KeyValue>{{"fields", "h", false, ""},
                                                {"X-Trace", "abc", true, ""},
                                                {"Cookie", "session=s1; theme=dark", true, ""}}));
  EXPECT_EQ(get.body.mode, "none");
  // OAuth 2 and the cookie key are skipped; the query key is taken.
  EXPECT_EQ(get.auth.type, "apikey");
  EXPECT_EQ(get.auth.key, "key");
  EXPECT_EQ(get.auth.value, "{{apiKey}}");
  EXPECT_EQ(get.auth.in, "query");

  const Request& put = root.folders[1].requests.at(0);
  // Without a summary the name is the method plus the path key exactly as written, here without a
  // leading slash. The URL of the same path does get the slash.
  EXPECT_EQ(put.name, "PUT orders/{orderId}");
  EXPECT_EQ(put.auth.type, "none");  // security: []
  // The mode is json although the media type is application/vnd.shop+json. That type differs from
  // the default for json, so the header list below ends with an explicit Content-Type.
  EXPECT_EQ(put.body.mode, "json");
  EXPECT_EQ(put.body.text, "{\n  \"n\": 1\n}");
  // Path-level parameters apply to every operation of the path.
  EXPECT_EQ(put.headers,
            (std::vector<KeyValue>{{"fields", "h", false, ""},
                                   {"X-Trace", "abc", true, ""},
                                   {"Content-Type", "application/vnd.shop+json", true, ""}}));

  // Operations without a usable tag stay at the root, in the order of the document's paths.
  ASSERT_EQ(root.requests.size(), 2u);
  const Request& del = root.requests[0];
  EXPECT_EQ(del.name, "DELETE orders/{orderId}");
  EXPECT_EQ(del.auth.type, "none");
  EXPECT_EQ(del.body.mode, "form");
  // The two are the path-level fields and X-Trace, shared with the PUT of the same path.
  EXPECT_EQ(del.headers.size(), 2u);  // no Content-Type for the default form type
  const Request& post = root.requests[1];
  // Empty braces and a brace that is not closed are kept as literal text and create no variable,
  // as the variable list below confirms.
  EXPECT_EQ(post.name, "POST /a/{}/b/{unclosed");
  EXPECT_EQ(post.url, "{{baseUrl}}/a/{}/b/{unclosed");
  EXPECT_TRUE(post.headers.empty());  // JSON with a charset needs no header
  EXPECT_EQ(post.auth.type, "bearer");
  EXPECT_EQ(post.auth.token, "{{token}}");

  // orderId is first added empty by the path template and then takes "o-7" from the path
  // parameter. The credentials start empty and are marked secret.
  EXPECT_EQ(draft->variables,
            (std::vector<Variable>{{"baseUrl", "https://eu.shop.example.com", true, false},
                                   {"orderId", "o-7", true, false},
                                   {"apiKey", "", true, true},
                                   {"token", "", true, true}}));
  EXPECT_EQ(draft->warnings,
            (std::vector<Warning>{{"extraServers", 1, {"https://backup.example.com"}},
                                  {"authUnsupported", 2, {"oauth", "cookieKey"}}}));
}

TEST(OpenAPITest, Servers) {
  struct Case {
    const char* servers;
    const char* base;
    std::vector<Warning> warnings;
  };
  const Case cases[] = {
      {"", "", {{"noBaseUrl", 1, {}}}},
      {R"("servers": [{"url": "/v1"}],)", "", {{"noBaseUrl", 1, {"/v1"}}}},
      {R"("servers": [{"url": "//h.example"}],)", "", {{"noBaseUrl", 1, {"//h.example"}}}},
      {R"("servers": [{"url": "{scheme}://h"}],)", "", {{"noBaseUrl", 1, {"{scheme}://h"}}}},
      {R"("servers": [{"url": "https://{host}/x", "variables": {"host": {}}}],)", "https:///x", {}},
      {R"("servers": [{"url": "https://{tenant}.h"}],)", "https://{tenant}.h", {}},
      {R"("servers": [{"url": ""}, {"url": "https://a/"}, {"url": "https://b"}],)",
       "https://a",
       {{"extraServers", 1, {"https://b"}}}},
  };
  for (const auto& c : cases) {
    auto draft =
        ParseOpenAPI(OpenAPI(std::string("{") + c.servers + R"("paths": {"/p": {"get": {}}}})"));
    ASSERT_TRUE(draft.has_value()) << c.servers;
    // baseUrl comes first and exists even when no address was usable, because each request URL
    // refers to it.
    EXPECT_EQ(draft->variables.at(0).key, "baseUrl");
    EXPECT_EQ(draft->variables.at(0).value, c.base) << c.servers;
    EXPECT_EQ(draft->warnings, c.warnings) << c.servers;
  }
}

TEST(OpenAPITest, ServerVariablesCannotGrowWithoutBound) {
  // Each default doubles the address; expansion stops at a bounded length.
  std::string vars;
  // v0 expands to "{v1}{v1}", v1 to "{v2}{v2}" and so on through v39, so full expansion would
  // yield 2^40 copies of "{v40}". A limit on the number of passes alone would not keep the text
  // small.
  for (int i = 0; i < 40; ++i) {
    if (i) vars += ",";
    vars += "\"v" + std::to_string(i) + "\": {\"default\": \"{v" + std::to_string(i + 1) + "}{v" +
            std::to_string(i + 1) + "}\"}";
  }
  auto draft = ParseOpenAPI(OpenAPI(R"({"servers": [{"url": "https://h/{v0}", "variables": {)" +
                                    vars + R"(}}], "paths": {"/p": {"get": {}}}})"));
  ASSERT_TRUE(draft.has_value());
  EXPECT_LE(draft->variables.at(0).value.size(), 64u * 1024);
}

TEST(SwaggerTest, SchemesAuthAndBodies) {
  auto draft = ParseOpenAPI(Fixture("billing_swagger.json"));
  ASSERT_TRUE(draft.has_value()) << draft.error().Text();
  const auto& requests = draft->root.requests;
  ASSERT_EQ(requests.size(), 4u);
  // A value found in the document is kept even though the optional row carries false.
  EXPECT_EQ(requests[0].query, (std::vector<KeyValue>{{"status", "open", false, ""}}));
  EXPECT_EQ(requests[0].auth.type, "apikey");
  EXPECT_EQ(requests[0].auth.key, "X-Api-Key");
  EXPECT_EQ(requests[0].auth.value, "{{apiKey}}");
  EXPECT_EQ(requests[0].auth.in, "header");

  // The body parameter wins over an earlier form parameter; JSON is preferred from consumes.
  EXPECT_EQ(requests[1].body.mode, "json");
  EXPECT_EQ(requests[1].body.text, "{\n  \"total\": 9.5\n}");
  EXPECT_TRUE(requests[1].headers.empty());

  // A "consumes" that is not a list hides the document's list.
  EXPECT_EQ(requests[2].name, "Replace scan");
  EXPECT_EQ(requests[2].body.mode, "json");
  EXPECT_EQ(requests[2].body.text, "{\n  \"n\": 0\n}");

  const Request& scan = requests[3];
  EXPECT_EQ(scan.url, "{{baseUrl}}/invoices/{{id}}/scan");
  EXPECT_EQ(scan.body.mode, "multipart");
  // The file field gets no row in the form; it is reported below as formFile under the request's
  // name, "Upload scan".
  EXPECT_EQ(scan.body.form, (std::vector<KeyValue>{{"comment", "ok", true, "a note"}}));
  EXPECT_TRUE(scan.headers.empty());

  // The order is that of first registration: apiKey comes from the auth of an earlier request, id
  // from a later path.
  EXPECT_EQ(draft->variables,
            (std::vector<Variable>{{"baseUrl", "https://billing.example.com/v2", true, false},
                                   {"apiKey", "", true, true},
                                   {"id", "inv-1", true, false}}));
  EXPECT_EQ(draft->warnings,
            (std::vector<Warning>{{"extraServers", 1, {"http://billing.example.com/v2"}},
                                  {"authUnsupported", 1, {"oauth"}},
                                  {"formFile", 1, {"Upload scan"}}}));
}

TEST(SwaggerTest, BaseURL) {
  struct Case {
    const char* fields;
    const char* source;
    const char* base;
    std::vector<Warning> warnings;
  };
  // In the first case the schemes are lowercased, the first one wins, the other becomes an extra
  // server, and "v1/" turns into "/v1". Without schemes an http or https source lends its own
  // scheme; a file path or ftp falls back to https. Without a host there is no base address, and a
  // host that is not text counts as missing.
  const Case cases[] = {
      {R"("host": "h", "basePath": "v1/", "schemes": ["HTTP", "https"],)",
       "",
       "http://h/v1",
       {{"extraServers", 1, {"https://h/v1"}}}},
      {R"("host": "h",)", "http://specs.example/s.json", "http://h", {}},
      {R"("host": "h",)", "HTTPS://specs.example/s.json", "https://h", {}},
      {R"("host": "h",)", "/home/me/s.json", "https://h", {}},
      {R"("host": "h",)", "ftp://specs.example/s.json", "https://h", {}},
      {R"("basePath": "/api",)", "", "", {{"noBaseUrl", 1, {"/api"}}}},
      {R"("host": {"a": 1},)", "", "", {{"noBaseUrl", 1, {}}}},
  };
  for (const auto& c : cases) {
    auto draft = ParseOpenAPI(
        Swagger(std::string("{") + c.fields + R"("paths": {"/p": {"get": {}}}})", c.source));
    ASSERT_TRUE(draft.has_value()) << c.fields;
    EXPECT_EQ(draft->variables.at(0).value, c.base) << c.fields << c.source;
    EXPECT_EQ(draft->warnings, c.warnings) << c.fields << c.source;
  }
}

TEST(OpenAPITest, FailuresAndLimits) {
  // An empty object is enough here, since the format is rejected before the content matters.
  Document collection{std::string(kCollection), "2.1", Doc("{}"), {}, {}};
  auto wrong = ParseOpenAPI(collection);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().Is(kUnsupported));
  EXPECT_NE(wrong.error().Text().find("an OpenAPI or Swagger document was expected"),
            std::string::npos);

  EXPECT_TRUE(ParseOpenAPI(OpenAPI(R"({"paths": {}})")).error().Is(kNoRequests));

  std::string paths;
  // 251 paths with 8 methods each make 2008 operations, which has to stay above kMaxRequests;
  // raising that limit may call for more paths here.
  for (int i = 0; i < 251; ++i) {
    if (i) paths += ",";
    paths +=
        "\"/p" + std::to_string(i) +
        R"(": {"get": {}, "put": {}, "post": {}, "delete": {}, "options": {}, "head": {}, "patch": {}, "trace": {}})";
  }
  auto many = ParseOpenAPI(OpenAPI(R"({"paths": {)" + paths + "}}"));
  ASSERT_FALSE(many.has_value());
  EXPECT_TRUE(many.error().Is(kTooManyRequests));
}

TEST(OperationsTest, ParameterValues) {
  struct Case {
    const char* parameter;
    const char* value;
  };
  // The cases follow the search order. An explicit null example ends the search, so the schema
  // default 1 is not used. A named example without "value" is passed over for the next one, the
  // parameter's own default 2 beats the schema's 3, and an object inside a list is dropped,
  // leaving "a,3". The example under "content" is the last resort.
  const Case cases[] = {
      {R"({"example": null, "schema": {"default": 1}})", ""},
      {R"({"x-example": 5})", "5"},
      {R"({"examples": {"a": {"summary": "s"}, "b": {"value": true}}})", "true"},
      {R"({"schema": {"type": "integer"}})", ""},
      {R"({"schema": {"enum": ["x", "y"]}})", "x"},
      {R"({"default": 2, "schema": {"default": 3}})", "2"},
      {R"({"type": "array", "items": {"default": ["a", {"b": 1}, 3]}})", "a,3"},
      {R"({"content": {"application/json": {"example": 1.5}}})", "1.5"},
  };
  for (const auto& c : cases) {
    Resolver resolver;
    EXPECT_EQ(ParameterValue(Doc(c.parameter), resolver), c.value) << c.parameter;
  }
}

TEST(OperationsTest, NamesAndPaths) {
  std::string summary(200, 's');
  // The path key lacks its leading slash and pads the placeholder with spaces, and of the tags the
  // number and the blank are skipped before " t " is trimmed to "t".
  auto draft = ParseOpenAPI(OpenAPI(R"({"paths": {"x/{ id }": {"get": {"summary": ")" + summary +
                                    R"(", "tags": [1, " ", " t "]}}}})"));
  ASSERT_TRUE(draft.has_value());
  ASSERT_EQ(draft->root.folders.size(), 1u);
  EXPECT_EQ(draft->root.folders[0].name, "t");
  const Request& request = draft->root.folders[0].requests.at(0);
  // 200 letters are cut to 127 plus one ellipsis, 128 characters in all.
  EXPECT_EQ(request.name, std::string(127, 's') + "\u2026");
  EXPECT_EQ(request.url, "{{baseUrl}}/x/{{id}}");
  // The variable must carry the trimmed name, or "{{id}}" in the URL would match nothing.
  ASSERT_NE(Find(*draft, "id"), nullptr);
}

}  // namespace
}  // namespace dravo::importing
