#include "domain/recorded/slots.h"

#include <gtest/gtest.h>

#include "domain/recorded/url.h"

namespace dravo::recorded {
namespace {

apiclient::KeyValue On(std::string key, std::string value) { return {key, value, true, ""}; }

TEST(URLs, SplitHostSegmentsAndFullURL) {
  auto split = SplitURLOf("https://Api.Example.com:8443/v1/users/");
  EXPECT_EQ(split.origin, "https://Api.Example.com:8443");
  EXPECT_EQ(split.path, "/v1/users/");
  EXPECT_EQ(SplitURLOf("https://example.com").path, "");
  EXPECT_EQ(SplitURLOf("/just/a/path").origin, "");
  EXPECT_EQ(HostOf("https://Api.Example.com:8443/v1"), "api.example.com:8443");
  EXPECT_EQ(PathSegments("/v1/users/"), (std::vector<std::string>{"v1", "users", ""}));
  EXPECT_EQ(PathSegments(""), (std::vector<std::string>{""}));

  apiclient::Request request;
  request.url = "https://example.com/search";
  request.query = {On("q", "a b"), {"off", "1", false, ""}, On(" ", "x"), On("page", "2")};
  EXPECT_EQ(FullURL(request), "https://example.com/search?q=a b&page=2");
}

TEST(Slots, CookiePairsAndAuthParts) {
  auto pairs = CookiePairs(" a=1; sid = 9f8e7d6c5b ; broken; =x; b=");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].name, "sid");
  EXPECT_EQ(pairs[1].value, "9f8e7d6c5b");
  EXPECT_EQ(pairs[2].value, "");

  struct Case {
    const char* value;
    const char* prefix;
    const char* rest;
  } cases[] = {{" Bearer  abc.def ", "Bearer ", "abc.def"},
               {"Basic dXNlcjpwYXNz", "Basic ", "dXNlcjpwYXNz"},
               {"rawkey", "", "rawkey"},
               {"Bearer   ", "", "Bearer"}};
  for (const auto& c : cases) {
    auto parts = AuthPartsOf(c.value);
    EXPECT_EQ(parts.prefix, c.prefix) << c.value;
    EXPECT_EQ(parts.rest, c.rest) << c.value;
  }
}

TEST(Slots, EveryPlaceInOrder) {
  apiclient::Request request;
  request.url = "https://example.com/users/a7f3%20c9/%zz//orders";
  request.query = {On("page", "2"), {"off", "1", false, ""}, On("api_key", "k-123456")};
  request.headers = {On("Accept", "*/*"), On("User-Agent", "x"),
                     On("Authorization", "Bearer abc.def.ghi"), On("Cookie", "a=1; sid=9f8e7d6c5b"),
                     On("X-Tenant", " acme-corp ")};
  request.body.mode = "json";
  request.body.text = R"({"credentials":{"password":"hunter22"},"n":12345,"ok":true})";

  auto slots = RequestSlots(request);
  std::vector<std::string> seen;
  for (const auto& s : slots) {
    seen.push_back(s.place + "|" + s.key + "|" + s.label + "|" + s.value + "|" + s.prefix + "|" +
                   (s.secret ? "secret" : "-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "path|0|/users/a7f3%20c9/%zz//orders|users||-",
                      "path|1|/users/a7f3%20c9/%zz//orders|a7f3 c9||-",
                      "path|4|/users/a7f3%20c9/%zz//orders|orders||-",
                      "query|0|page|2||-",
                      "query|2|api_key|k-123456||secret",
                      "header|2|Authorization|abc.def.ghi|Bearer |secret",
                      "cookie|3.0|a|1||-",
                      "cookie|3.1|sid|9f8e7d6c5b||secret",
                      "header|4|X-Tenant|acme-corp||-",
                      "body|credentials.password|credentials.password|hunter22||secret",
                      "body|n|n|12345||-",
                  }));
  const auto& password = slots[9];
  EXPECT_TRUE(password.quoted);
  EXPECT_EQ(request.body.text.substr(password.start, password.end - password.start),
            "\"hunter22\"");
  EXPECT_FALSE(slots[10].quoted);
}

TEST(Slots, NoBodyPlacesOutsideJSONAndForm) {
  apiclient::Request request;
  request.url = "https://example.com";
  request.body = {"text", R"({"a":"bcdefg"})", {}};
  EXPECT_TRUE(RequestSlots(request).empty());
  request.body = {"json", R"({"a":"bcdefg"} x)", {}};
  EXPECT_TRUE(RequestSlots(request).empty());
  request.body = {"form", "", {On("password", "pw-123456"), {"x", "y", false, ""}}};
  auto slots = RequestSlots(request);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].place, "form");
  EXPECT_TRUE(slots[0].secret);
}

}  // namespace
}  // namespace dravo::recorded
