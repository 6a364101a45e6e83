/*
 * Runs ParseCollection on two fixtures and on inline collections and compares the resulting
 * drafts. The fixtures cover a whole tree with inherited auth, secrets and warnings; the helpers
 * Collection and Only wrap a single item so that the other tests can look at one address, body or
 * name at a time. The last tests cover the refusals: a document that is not a collection with an
 * object, and one with too many requests.
 */
#include "domain/apiclient/importing/collection.h"

#include <gtest/gtest.h>

#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/test_support.h"

namespace dravo::importing {
namespace {

using apiclient::KeyValue;
using apiclient::Request;
using testing::Doc;
using testing::Fixture;

// Stands for an already detected document, so the parser's format check passes without a detection
// step.
Document Collection(std::string_view json) {
  return Document{std::string(kCollection), "2.1", Doc(json), {}, {}};
}

// The single request of a collection with one item.
Request Only(std::string_view item) {
  auto draft = ParseCollection(
      Collection(std::string(R"({"info": {"name": "c"}, "item": [)") + std::string(item) + "]}"));
  EXPECT_TRUE(draft.has_value());
  // Returns an empty request after recording the failure, since ASSERT macros need a function that
  // returns void; the caller's own checks still run.
  if (!draft || draft->root.requests.size() != 1) {
    ADD_FAILURE() << item;
    return {};
  }
  return draft->root.requests.front();
}

TEST(CollectionTest, VersionTwoOneFixture) {
  auto draft = ParseCollection(Fixture("collection_v21.json"));
  ASSERT_TRUE(draft.has_value()) << draft.error().Text();
  EXPECT_EQ(draft->format, "collection");
  EXPECT_EQ(draft->version, "2.1");
  const Folder& root = draft->root;
  EXPECT_EQ(root.name, "Orders service");
  ASSERT_EQ(root.folders.size(), 1u);
  const Folder& orders = root.folders[0];
  EXPECT_EQ(orders.name, "Orders");
  ASSERT_EQ(orders.requests.size(), 1u);
  ASSERT_EQ(orders.folders.size(), 1u);
  EXPECT_EQ(orders.folders[0].name, "Archive");
  ASSERT_EQ(orders.folders[0].requests.size(), 1u);
  ASSERT_EQ(root.requests.size(), 4u);
  EXPECT_EQ(root.requests[0].name, "Create order");
  EXPECT_EQ(root.requests[3].name, "Login");

  const Request& list = orders.requests[0];
  EXPECT_EQ(list.method, "GET");
  EXPECT_EQ(list.url, "{{host}}/orders");
  // A dynamic name that is kept also keeps the spaces inside its braces.
  EXPECT_EQ(list.query, (std::vector<KeyValue>{{"page", "1", true, ""},
                                               {"size", "{{ $randomInt }}", true, "page size"}}));
  // A disabled header stays in the list with its flag off, and an unknown dynamic name stays in
  // the text and shows up among the warnings below.
  EXPECT_EQ(list.headers, (std::vector<KeyValue>{{"X-Trace", "{{$uuid}}", true, ""},
                                                 {"X-Mail", "{{$randomEmail}}", true, ""},
                                                 {"X-Off", "1", false, ""}}));
  // Inherited OAuth 2 has no equivalent.
  EXPECT_EQ(list.auth.type, "none");

  const Request& by_id = orders.folders[0].requests[0];
  EXPECT_EQ(by_id.url, "https://api.example.com:8443/v1/orders/{{id}}");
  EXPECT_EQ(by_id.auth.type, "none");

  // Its own bearer auth replaces the inherited OAuth 2 entirely.
  const Request& create = root.requests[0];
  EXPECT_EQ(create.body.mode, "json");
  EXPECT_EQ(create.body.text, R"({"id": "{{$uuid}}"})");
  EXPECT_EQ(create.auth.type, "bearer");
  EXPECT_EQ(create.auth.token, "{{orderToken}}");

  // The GraphQL variables are decoded and indented again as part of the body, not pasted as text.
  const Request& search = root.requests[1];
  EXPECT_EQ(search.body.mode, "json");
  EXPECT_EQ(search.body.text,
            "{\n  \"query\": \"query { orders(first: 2) { id } }\",\n  \"variables\": {\n"
            "    \"a\": 1\n  }\n}");

  // Only the text field remains; the warnings below name this request for its file field.
  const Request& upload = root.requests[2];
  EXPECT_EQ(upload.body.mode, "multipart");
  EXPECT_EQ(upload.body.form, (std::vector<KeyValue>{{"note", "hello", true, ""}}));

  const Request& login = root.requests[3];
  EXPECT_EQ(login.body.mode, "form");
  EXPECT_EQ(login.body.form, (std::vector<KeyValue>{{"user", "ann", true, ""}}));

  // All three are declared, since names added by the parser come last and have no value. The
  // bearer token above refers to orderToken, which is enough to make it secret. In the warnings,
  // six requests less one with bearer auth and one with noauth leave four for oauth2.
  EXPECT_EQ(draft->variables,
            (std::vector<apiclient::Variable>{{"host", "https://shop.example.com", true, false},
                                              {"orderToken", "", true, true},
                                              {"stamp", "{{$uuid}}", true, true}}));
  // The collection's test script is blank; the request that sets noauth is not counted.
  EXPECT_EQ(draft->warnings, (std::vector<Warning>{{"scripts", 1, {"List orders"}},
                                                   {"authUnsupported", 4, {"oauth2"}},
                                                   {"dynamicVariable", 1, {"$randomEmail"}},
                                                   {"formFile", 1, {"Upload"}}}));
}

TEST(CollectionTest, VersionTwoZeroShapes) {
  auto draft = ParseCollection(Fixture("collection_v20.json"));
  ASSERT_TRUE(draft.has_value()) << draft.error().Text();
  EXPECT_EQ(draft->version, "2.0");
  ASSERT_EQ(draft->root.requests.size(), 3u);
  const Request& status = draft->root.requests[0];
  EXPECT_EQ(status.method, "GET");
  EXPECT_EQ(status.url, "https://legacy.example.com/status");
  // The pairs are decoded, so "x y!" has a space, while "%zz" is no valid escape and is kept as it
  // is.
  EXPECT_EQ(status.query, (std::vector<KeyValue>{{"verbose", "", true, ""},
                                                 {"a", "1", true, ""},
                                                 {"c", "x y!", true, ""},
                                                 {"bad", "%zz", true, ""}}));
  EXPECT_EQ(status.auth.type, "basic");
  EXPECT_EQ(status.auth.username, "admin");
  EXPECT_EQ(status.auth.password, "{{adminPassword}}");

  // The name has the form that ItemName falls back to, method and address.
  const Request& items = draft->root.requests[1];
  EXPECT_EQ(items.name, "POST https://legacy.example.com/items");
  EXPECT_EQ(items.headers, (std::vector<KeyValue>{{"Accept", "application/json", true, ""},
                                                  {"X-Debug", "on", false, ""}}));
  EXPECT_EQ(items.body.mode, "xml");
  EXPECT_EQ(items.auth.type, "apikey");
  EXPECT_EQ(items.auth.key, "X-Key");
  EXPECT_EQ(items.auth.in, "query");

  // Digest has no equivalent: the type becomes "none" and the warning below names it.
  const Request& digest = draft->root.requests[2];
  EXPECT_EQ(digest.url, "https://legacy.example.com/d");
  EXPECT_TRUE(digest.query.empty());
  EXPECT_EQ(digest.auth.type, "none");

  EXPECT_EQ(draft->variables, (std::vector<apiclient::Variable>{{"adminPassword", "", true, true},
                                                                {"apiKey", "", true, true}}));
  EXPECT_EQ(draft->warnings, (std::vector<Warning>{{"authUnsupported", 1, {"digest"}}}));
}

TEST(CollectionTest, Addresses) {
  struct Case {
    const char* url;
    const char* base;
    std::vector<KeyValue> query;
  };
  // In order: query text is decoded; a "query" member replaces the raw query, and one that is not
  // a list leaves none; a blank raw address is composed from its parts, where [1] is skipped; the
  // last "id" wins, and ":other" has no value, so it stays; a number is read as text, and a list
  // gives no address.
  const Case cases[] = {
      {R"("https://h/p?a=1&b&&c=x+y%21")",
       "https://h/p",
       {{"a", "1", true, ""}, {"b", "", true, ""}, {"c", "x y!", true, ""}}},
      {R"({"raw": "https://h/p?a=1", "query": [{"key": "q", "value": "2"}]})",
       "https://h/p",
       {{"q", "2", true, ""}}},
      {R"({"raw": "https://h/p?a=1", "query": {"key": "q"}})", "https://h/p", {}},
      {R"({"raw": " ", "protocol": "http", "host": "h.example", "path": "/x/y"})",
       "http://h.example/x/y",
       {}},
      {R"({"raw": "", "host": ["a", {"value": "b"}, [1]], "path": [{"value": ""}, "c"]})",
       "a.b/c",
       {}},
      {R"({"raw": "https://h/:id/:other", "variable": [{"key": " id ", "value": "7"}, {"key": "id", "value": "8"}]})",
       "https://h/8/:other",
       {}},
      {R"(42)", "42", {}},
      {R"([1])", "", {}},
  };
  for (const auto& c : cases) {
    Request request = Only(std::string(R"({"name": "r", "request": {"url": )") + c.url + "}}");
    EXPECT_EQ(request.url, c.base) << c.url;
    EXPECT_EQ(request.query, c.query) << c.url;
  }
}

TEST(CollectionTest, BodiesAndNames) {
  Request raw =
      Only(R"({"name": "r", "request": {"url": "u", "body": {"mode": "raw", "raw": "x"}}})");
  // With neither a language nor a Content-Type header the mode falls back to text.
  EXPECT_EQ(raw.body.mode, "text");
  Request disabled = Only(
      R"({"name": "r", "request": {"url": "u", "body": {"mode": "raw", "raw": "x", "disabled": true}}})");
  EXPECT_EQ(disabled.body.mode, "none");
  EXPECT_EQ(disabled.body.text, "");
  // The text "{oops" does not decode as JSON, so it goes into the body as written.
  Request bad_vars = Only(R"({"name": "r", "request": {"url": "u", "body": {"mode": "graphql",
      "graphql": {"query": "{ a }", "variables": "{oops"}}}})");
  EXPECT_EQ(bad_vars.body.text, "{\n  \"query\": \"{ a }\",\n  \"variables\": {oops\n}");
  Request no_vars = Only(R"({"name": "r", "request": {"url": "u", "body": {"mode": "graphql",
      "graphql": {"query": "<&>", "variables": {"a": 1}}}}})");
  EXPECT_EQ(no_vars.body.text, "{\n  \"query\": \"<&>\",\n  \"variables\": {}\n}");

  std::string long_name(300, 'n');
  Request named = Only(R"({"name": ")" + long_name + R"(", "request": "u"})");
  EXPECT_EQ(named.name, std::string(128, 'n'));
  Request unnamed = Only(R"({"request": {"method": " post ", "url": "https://h"}})");
  // The method is trimmed and upper-cased before it goes into the name.
  EXPECT_EQ(unnamed.name, "POST https://h");
  // A blank name, no method and no address leave only the localized default, "Request" here.
  Request bare = Only(R"({"name": " ", "request": {}})");
  EXPECT_EQ(bare.name, "Request");
}

TEST(CollectionTest, NotACollection) {
  Document openapi{std::string(kOpenAPI), "3.0", Doc(R"({"openapi": "3.0.0"})"), {}, {}};
  // An object with the wrong format fails, and so does the right format without an object; either
  // condition alone is enough.
  EXPECT_TRUE(ParseCollection(openapi).error().Is(kUnrecognized));
  EXPECT_TRUE(ParseCollection(Document{std::string(kCollection), "2.1", {}, {}, {}})
                  .error()
                  .Is(kUnrecognized));
}

// Requests past the limit anywhere in the tree are counted, not built, and the count is the true
// one.
TEST(CollectionTest, TooManyRequestsAreRefusedWithTheirCount) {
  std::string items;
  // The loop adds 2,001 requests, i from 0 to 2000, the one at 1000 inside a folder, and the
  // closing item without a comma makes 2,002. Stopping at the limit, or counting the root's own
  // requests alone, would give another figure.
  for (int i = 0; i < 2001; ++i) {
    items += i == 1000 ? R"({"name": "f", "item": [{"request": "http://x/"}]},)"
                       : R"({"request": "http://x/"},)";
  }
  items += R"({"request": "http://x/"})";
  auto many = ParseCollection(Collection(R"({"info": {"name": "c"}, "item": [)" + items + "]}"));
  ASSERT_FALSE(many.has_value());
  EXPECT_TRUE(many.error().Is(kTooManyRequests));
  EXPECT_NE(many.error().Text().find("2,002"), std::string::npos) << many.error().Text();
}

}  // namespace
}  // namespace dravo::importing
