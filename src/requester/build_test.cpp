#include "requester/build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "domain/apiclient/errors.h"
#include "requester/dynamic.h"

namespace dravo::requester {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

apiclient::Request Get(std::string url) {
  apiclient::Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

apiclient::KeyValue On(std::string key, std::string value) {
  return {.key = std::move(key), .value = std::move(value), .enabled = true, .description = ""};
}

apiclient::Auth Auth(std::string type, std::string key, std::string value, std::string in = "") {
  apiclient::Auth auth;
  auth.type = std::move(type);
  auth.key = std::move(key);
  auth.value = std::move(value);
  auth.in = std::move(in);
  return auth;
}

apiclient::Body Body(std::string mode, std::string text,
                     std::vector<apiclient::KeyValue> form = {}) {
  apiclient::Body body;
  body.mode = std::move(mode);
  body.text = std::move(text);
  body.form = std::move(form);
  return body;
}

l10n::Result<Built> BuildWith(const apiclient::Request& request,
                              std::vector<apiclient::Variable> variables = {},
                              std::string_view user_agent = "VarnholtDravo/1.0") {
  const apiclient::Resolver resolver(variables, Dynamic);
  return Build(resolver, user_agent, request);
}

TEST(BuildAddress, DefaultSchemeOnlyForExactLoopbackHosts) {
  struct Case {
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"localhost:8080/x", "http://localhost:8080/x"},
      {"LOCALHOST", "http://LOCALHOST"},
      {"127.0.0.5:9/a?b=c", "http://127.0.0.5:9/a?b=c"},
      {"0.0.0.0:80", "http://0.0.0.0:80"},
      {"[::1]:8080/x", "http://[::1]:8080/x"},
      {"localhost.example.test:8080/x", "https://localhost.example.test:8080/x"},
      {"127.example.test/x", "https://127.example.test/x"},
      {"api.example.test/v1", "https://api.example.test/v1"},
      {"  HTTP://Example.test/a  ", "http://Example.test/a"},
  };
  for (const Case& c : cases) {
    auto built = BuildWith(Get(c.url));
    ASSERT_TRUE(built) << c.url << ": " << built.error().Message();
    EXPECT_EQ(built->request.url.String(), c.want) << c.url;
  }
}

TEST(BuildAddress, RefusesWhatCannotBeSent) {
  struct Case {
    std::string url;
    std::string key;
    std::string arg;
    std::string value;
  };
  const Case cases[] = {
      {"ftp://files.example.test/a", "requester.error.only-http-https-urls-supported", "scheme",
       "ftp"},
      {"http:///path", "requester.error.url-no-host", "url", "http:///path"},
      {" https://{{host}}/x", "requester.error.url-malformed", "url", "https://{{host}}/x"},
      {"http://a b/", "requester.error.url-malformed", "url", "http://a b/"},
      {"http://host:8x/", "requester.error.url-malformed", "url", "http://host:8x/"},
  };
  for (const Case& c : cases) {
    auto built = BuildWith(Get(c.url));
    ASSERT_FALSE(built) << c.url;
    EXPECT_EQ(built.error().Key(), c.key) << c.url;
    EXPECT_EQ(built.error().GetArgs().at(c.arg).Plain(), c.value) << c.url;
  }
  EXPECT_EQ(BuildWith(Get("ftp://x/")).error().Message(),
            "only http and https URLs are supported, got “ftp”");
  EXPECT_TRUE(BuildWith(Get("   ")).error().Is(apiclient::kURLEmpty));
  apiclient::Request bad = Get("http://x/");
  bad.method = "FETCH";
  EXPECT_TRUE(BuildWith(bad).error().Is(apiclient::kMethodInvalid));
}

TEST(BuildAddress, AddressTheClientWouldRefuseIsNotBuilt) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:99999/", "the port isn’t a number from 0 to 65535"},
      {"http://a%20b.test/", "the host name holds characters an address can’t carry"},
      {"http://a b@host.test/",
       "the user name or password holds characters an address can’t carry"},
  };
  for (const auto& [url, cause] : cases) {
    auto built = BuildWith(Get(url));
    ASSERT_FALSE(built) << url;
    EXPECT_EQ(built.error().Key(), "requester.error.build-request") << url;
    EXPECT_EQ(built.error().Message(), "couldn’t build the request: " + cause) << url;
  }
  EXPECT_TRUE(BuildWith(Get("http://127.0.0.1:65535/")));
}

TEST(BuildAddress, MalformedErrorHoldsTheResolvedText) {
  auto built = BuildWith(Get("https://{{h}}/x"), {{.key = "h", .value = "a{b", .enabled = true}});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().GetArgs().at("url").Plain(), "https://a{b/x");
}

TEST(BuildAddress, LocationsResolveAgainstTheAnsweringAddress) {
  const Address base = *ParseAddress("https://api.example.test:8443/v1/items/7?x=1");
  const std::pair<std::string, std::string> cases[] = {
      {"/login?next=%2F", "https://api.example.test:8443/login?next=%2F"},
      {"../users", "https://api.example.test:8443/v1/users"},
      {"8?y=2", "https://api.example.test:8443/v1/items/8?y=2"},
      {"?page=2", "https://api.example.test:8443/v1/items/7?page=2"},
      {"//cdn.example.test/a", "https://cdn.example.test/a"},
      {"http://other.example.test/b", "http://other.example.test/b"},
  };
  for (const auto& [location, want] : cases) {
    auto resolved = ResolveReference(base, location);
    ASSERT_TRUE(resolved) << location;
    EXPECT_EQ(resolved->String(), want) << location;
  }
  EXPECT_FALSE(ResolveReference(base, "ftp://files.example.test/"));
}

TEST(BuildQuery, PairsAndKeysJoinTheRawQuery) {
  struct Case {
    std::string url;
    std::vector<apiclient::KeyValue> pairs;
    apiclient::Auth auth;
    std::string want;
  };
  const apiclient::Auth key_a = Auth("apikey", "a", "K", "query");
  const Case cases[] = {
      {"http://h/q?a=1&", {On("b", "x y")}, {}, "http://h/q?a=1&b=x%20y"},
      {"http://h/q?", {}, {}, "http://h/q"},
      {"http://h/q?a=%zz&b=c+d;e", {}, {}, "http://h/q?a=%zz&b=c+d;e"},
      {"http://h/q?a=1&b=2", {}, key_a, "http://h/q?b=2&a=K"},
      {"http://h/q?%61=1&b=2&%zz=3", {}, key_a, "http://h/q?b=2&%zz=3&a=K"},
      {"http://h/q", {On("k", "a&b=c"), On(" ", "skip")}, {}, "http://h/q?k=a%26b%3Dc"},
      {"http://h/p a/q?x y", {}, {}, "http://h/p%20a/q?x%20y"},
  };
  for (const Case& c : cases) {
    apiclient::Request request = Get(c.url);
    request.query = c.pairs;
    request.auth = c.auth;
    auto built = BuildWith(request);
    ASSERT_TRUE(built) << c.url;
    EXPECT_EQ(built->request.url.String(), c.want) << c.url;
  }
}

TEST(BuildHeaders, CanonicalNamesKeepRepeatedValuesAndAuthComesLast) {
  apiclient::Request request = Get("http://h/");
  request.headers = {On("x-trace-ID", "1"), On("X-TRACE-id", "2"), On("authorization", "hand")};
  request.auth.type = "bearer";
  request.auth.token = " {{t}} ";
  auto built = BuildWith(request, {{.key = "t", .value = "tok", .enabled = true}});
  ASSERT_TRUE(built);
  EXPECT_THAT(built->request.headers.at("X-Trace-Id"), ElementsAre("1", "2"));
  EXPECT_THAT(built->request.headers.at("Authorization"), ElementsAre("Bearer tok"));
  EXPECT_THAT(built->request.headers.at("User-Agent"), ElementsAre("VarnholtDravo/1.0"));

  // A token that resolves to blanks leaves the hand-written header.
  auto blank = BuildWith(request, {{.key = "t", .value = "  ", .enabled = true}});
  EXPECT_THAT(blank->request.headers.at("Authorization"), ElementsAre("hand"));

  request.auth.type = "basic";
  request.auth.username = "u";
  request.auth.password = "p w";
  EXPECT_THAT(BuildWith(request)->request.headers.at("Authorization"),
              ElementsAre("Basic dTpwIHc="));
  request.auth = Auth("apikey", "x-api-key", "{{k}}", "header");
  request.headers.push_back(On("User-Agent", "mine"));
  auto keyed = BuildWith(request, {{.key = "k", .value = "K", .enabled = true}});
  EXPECT_THAT(keyed->request.headers.at("X-Api-Key"), ElementsAre("K"));
  EXPECT_THAT(keyed->request.headers.at("User-Agent"), ElementsAre("mine"));
  EXPECT_FALSE(BuildWith(Get("http://h/"), {}, "")->request.headers.contains("User-Agent"));
}

TEST(BuildBody, ModesSetTheirTypeUnlessGivenByHand) {
  apiclient::Request json = Get("http://h/");
  json.method = "POST";
  json.body = Body("json", "");
  auto empty = BuildWith(json);
  EXPECT_EQ(empty->request.body, "");
  EXPECT_THAT(empty->request.headers.at("Content-Type"), ElementsAre("application/json"));
  json.headers = {On("content-type", "application/vnd.x+json")};
  EXPECT_THAT(BuildWith(json)->request.headers.at("Content-Type"),
              ElementsAre("application/vnd.x+json"));

  apiclient::Request form = Get("http://h/");
  form.body = Body("form", "", {On("b", "x y"), On("a", "2"), On("b", "é&"), On("a", "1")});
  auto encoded = BuildWith(form);
  EXPECT_EQ(encoded->request.body, "a=2&a=1&b=x+y&b=%C3%A9%26");
  EXPECT_THAT(encoded->request.headers.at("Content-Type"),
              ElementsAre("application/x-www-form-urlencoded"));

  form.body.mode = "multipart";
  auto multipart = BuildWith(form);
  const std::string type = multipart->request.headers.at("Content-Type").front();
  std::string boundary;
  ASSERT_TRUE(RE2::FullMatch(type, "multipart/form-data; boundary=([0-9a-f]{60})", &boundary));
  EXPECT_EQ(multipart->request.body.find("--" + boundary +
                                         "\r\nContent-Disposition: form-data; "
                                         "name=\"b\"\r\n\r\nx y\r\n"),
            0u);
  EXPECT_TRUE(multipart->request.body.ends_with("--" + boundary + "--\r\n"));
  EXPECT_NE(BuildWith(form)->request.headers.at("Content-Type"),
            multipart->request.headers.at("Content-Type"));
}

TEST(BuildMissing, NamesOfEveryTextButUnusedAuthFields) {
  apiclient::Request request = Get("http://h/{{path}}");
  request.headers = {On("X-A", "{{a}}"), On("X-B", "{{$nope}}{{$uuid}}")};
  request.auth.type = "bearer";
  request.auth.token = "{{tok}}";
  request.auth.password = "{{unused}}";
  auto built = BuildWith(request);
  ASSERT_TRUE(built);
  EXPECT_THAT(built->missing, ElementsAre("$nope", "a", "path", "tok"));
  EXPECT_EQ(built->request.headers.at("X-A").front(), "{{a}}");
  EXPECT_TRUE(RE2::FullMatch(
      built->request.headers.at("X-B").front(),
      R"(\{\{\$nope\}\}[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})"));
}

TEST(DynamicValues, FreshValuesOfTheKnownNames) {
  EXPECT_NE(*Dynamic("$uuid"), *Dynamic("$uuid"));
  EXPECT_TRUE(RE2::FullMatch(*Dynamic("$timestamp"), R"(\d{10})"));
  EXPECT_TRUE(RE2::FullMatch(*Dynamic("$isoTimestamp"), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
  for (int i = 0; i < 200; ++i) {
    const int value = std::stoi(*Dynamic("$randomInt"));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 999);
  }
  EXPECT_FALSE(Dynamic("$other"));
  EXPECT_FALSE(Dynamic("uuid"));
}

}  // namespace
}  // namespace dravo::requester
