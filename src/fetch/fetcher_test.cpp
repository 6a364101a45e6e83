// The fetcher against a Python server on loopback that answers as each path says.

#include "fetch/fetcher.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <stop_token>

#include "l10n/lang.h"
#include "testing/loopback.h"
#include "testing/peer.h"

namespace dravo::fetch {
namespace {

using namespace std::chrono_literals;

std::string Source(std::string_view path) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(path);
}

class FetcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    l10n::Set("en");
    server_ = new testing::Peer({"python3", Source("src/fetch/testdata/serve.py")});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string URL(std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + std::string(path);
  }
  std::expected<Document, Error> Get(std::string_view url, Limits limits = {}) {
    return Fetcher::New("VarnholtDravo/1.0 (linux-amd64)", limits).Fetch(ctx_, url);
  }

  static testing::Peer* server_;
  base::Context ctx_;
};

testing::Peer* FetcherTest::server_ = nullptr;

TEST_F(FetcherTest, ADocumentWithItsFinalURLTypeAndName) {
  auto doc = Get("  " + URL("/redirect/5#part") + "\t");
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ(doc->body, "{\"openapi\": \"3.0.0\"}");
  EXPECT_EQ(doc->url, URL("/redirect/0"));
  EXPECT_EQ(doc->content_type, "application/json");
  EXPECT_EQ(doc->name, "0");

  auto echo = Get(URL("/echo"));
  ASSERT_TRUE(echo) << echo.error().Message();
  auto headers = boost::json::parse(echo->body).as_object();
  EXPECT_EQ(headers.at("Accept").as_string(), "application/json, application/yaml, */*");
  EXPECT_EQ(headers.at("User-Agent").as_string(), "VarnholtDravo/1.0 (linux-amd64)");

  auto yaml = Get(URL("/yaml"));
  ASSERT_TRUE(yaml) << yaml.error().Message();
  EXPECT_EQ(yaml->name, "yaml");
}

TEST_F(FetcherTest, FailuresCarryTheirCodeStatusAndText) {
  struct Case {
    std::string url;
    Code code;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/x", kInvalidURL, 0,
       "the URL must start with http:// or https:// and contain a host name"},
      {"http:///nohost", kInvalidURL, 0,
       "the URL must start with http:// or https:// and contain a host name"},
      {"not a url", kInvalidURL, 0,
       "the URL must start with http:// or https:// and contain a host name"},
      {URL("/status/401"), kAuthRequired, 401,
       "the URL requires signing in: the server responded with 401"},
      {URL("/status/403"), kAuthRequired, 403,
       "the URL requires signing in: the server responded with 403"},
      {URL("/status/407"), kAuthRequired, 407,
       "the URL requires signing in: the server responded with 407"},
      {URL("/status/404"), kNotFound, 404, "nothing at this URL: the server responded with 404"},
      {URL("/status/410"), kNotFound, 410, "nothing at this URL: the server responded with 410"},
      {URL("/status/304"), kServer, 304, "the server didn’t return the document: response 304"},
      {URL("/status/500"), kServer, 500, "the server didn’t return the document: response 500"},
      {URL("/status/503"), kServer, 503, "the server didn’t return the document: response 503"},
      {URL("/redirect/6"), kTooManyRedirects, 0, "more than 5 redirects"},
      {URL("/html"), kPage, 200, "the URL points to a web page, not a specification file"},
      {URL("/bom"), kPage, 200, "the URL points to a web page, not a specification file"},
      {URL("/declared"), kTooLarge, 200, "the document is larger than 16 MB"},
      {URL("/size/16777217"), kTooLarge, 200, "the document is larger than 16 MB"},
      {"http://no-such-host.invalid/spec.json", kNetwork, 0,
       "couldn’t load the document: host no-such-host.invalid not found"},
      {"http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/spec.json", kNetwork, 0,
       "couldn’t load the document: couldn’t connect to the server: the server refused the "
       "connection"},
      {URL("/elsewhere"), kNetwork, 0,
       "couldn’t load the document: the server redirected to an address of the unsupported "
       "protocol “ftp”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto doc = Get(c.url);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().code, c.code);
    EXPECT_EQ(doc.error().status, c.status);
    EXPECT_EQ(doc.error().Message(), c.text);
    EXPECT_EQ(doc.error().ToError().Message(), c.text);
  }
  auto exact = Get(URL("/size/16777216"));
  ASSERT_TRUE(exact) << exact.error().Message();
  EXPECT_EQ(exact->body.size(), 16u << 20);
}

TEST_F(FetcherTest, AStalledServerTimesOutAndACancelledCallIsANetworkFailure) {
  auto stalled = Get(URL("/stall"), Limits{.whole = 1500ms});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().code, kTimeout);
  EXPECT_EQ(stalled.error().Message(), "the server didn’t respond within 20 s");

  std::stop_source stop;
  stop.request_stop();
  auto doc = Fetcher::New("").Fetch(base::Context(stop.get_token()), URL("/stall"));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().code, kNetwork);
  EXPECT_EQ(doc.error().Message(), "couldn’t load the document: the download was canceled");
}

}  // namespace
}  // namespace dravo::fetch
