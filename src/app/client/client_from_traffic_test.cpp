#include "app/client/client_from_traffic.h"

#include <gtest/gtest.h>

#include <map>

#include "domain/traffic/vocabulary.h"

namespace dravo::app {
namespace {

std::string Pairs(const std::vector<apiclient::KeyValue>& pairs) {
  std::string out;
  for (const auto& p : pairs) out += (out.empty() ? "" : " ") + p.key + "=" + p.value;
  return out;
}

TEST(RecordedQueryPairs, KeepOrderAndRepeatsOrGiveUpOnTheWholeQuery) {
  struct Case {
    std::string query;
    bool parsed;
    std::string pairs;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", true, ""},
           {"a=1&b=2&a=3", true, "a=1 b=2 a=3"},
           {"q=a+b%21&flag&=skipped&&x=", true, "q=a b! flag= x="},
           {"a=%zz&b=1", false, ""},
           {"a=1;b=2", false, ""},
           {"a=%2", false, ""},
       }) {
    bool parsed = false;
    EXPECT_EQ(Pairs(RecordedQueryPairs(c.query, parsed)), c.pairs) << c.query;
    EXPECT_EQ(parsed, c.parsed) << c.query;
  }
}

traffic::Detail Recorded(std::string path, traffic::Kind kind = {}, std::string body = {},
                         std::string type = {}) {
  traffic::Detail d;
  d.scheme = traffic::kSchemeHTTPS;
  d.method = "POST";
  d.host = "api.test:8443";
  d.path = std::move(path);
  d.request_kind = std::move(kind);
  d.request_body = std::move(body);
  if (!type.empty()) d.request_headers["Content-Type"] = {type};
  return d;
}

TEST(RequestFromDetail, NamesAddressHeadersAndBodies) {
  traffic::Detail root = Recorded("/");
  root.request_headers = {{"Host", {"api.test"}},         {"x-b", {"2", "1"}},
                          {"Accept-Encoding", {"gzip"}},  {"X-a", {"0"}},
                          {"Proxy-Authorization", {"x"}}, {"TE", {"trailers"}}};
  auto request = RequestFromDetail(root);
  EXPECT_EQ(request.name, "POST /");
  EXPECT_EQ(request.url, "https://api.test:8443/");
  EXPECT_EQ(Pairs(request.headers), "X-a=0 x-b=2 x-b=1");
  EXPECT_EQ(request.body.mode, "none");
  EXPECT_EQ(request.settings.timeout_ms, 30000);
  EXPECT_TRUE(request.settings.follow_redirects);
  EXPECT_NE(request.id, RequestFromDetail(root).id);

  struct Case {
    traffic::Kind kind;
    std::string type;
    std::string mode;
  };
  for (const Case& c : std::initializer_list<Case>{
           {traffic::kKindJSON, "application/json", "json"},
           {traffic::kKindXML, "text/xml", "xml"},
           {traffic::kKindForm, "application/x-www-form-urlencoded", "form"},
           {traffic::kKindForm, "multipart/form-data; boundary=x", "text"},
           {traffic::kKindText, "text/plain", "text"},
           {traffic::kKindBinary, "application/octet-stream", "none"},
           {traffic::kKindImage, "image/png", "none"},
       }) {
    auto built = RequestFromDetail(Recorded("/api/v1/items?x=1", c.kind, "a=1&b=%20", c.type));
    EXPECT_EQ(built.body.mode, c.mode) << c.type;
    EXPECT_EQ(built.name, "POST items");
    EXPECT_EQ(built.url, "https://api.test:8443/api/v1/items");
    EXPECT_EQ(Pairs(built.query), "x=1");
    if (c.mode == "form") {
      EXPECT_EQ(Pairs(built.body.form), "a=1 b= ");
    } else if (c.mode != "none") {
      EXPECT_EQ(built.body.text, "a=1&b=%20");
    }
  }
}

TEST(EnsureFolders, OneFolderPerSegmentButTheLast) {
  std::vector<std::string> made;
  FolderEnsurer ensure = [&](std::string_view parent, std::string_view name) {
    made.push_back(std::string(parent) + "|" + std::string(name));
    return l10n::Result<std::string>(std::string(parent) + "/" + std::string(name));
  };
  EXPECT_EQ(*EnsureFolders(ensure, "host", "/items?x=1"), "host");
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(*EnsureFolders(ensure, "host", "/api/shop/items?a=/b"), "host/api/shop");
  EXPECT_EQ(made, (std::vector<std::string>{"host|api", "host/api|shop"}));
  FolderEnsurer failing = [](std::string_view, std::string_view) {
    return l10n::Result<std::string>(std::unexpected(l10n::Error::Plain("disk full")));
  };
  EXPECT_EQ(EnsureFolders(failing, "host", "/a/b").error().Message(), "disk full");
}

}  // namespace
}  // namespace dravo::app
