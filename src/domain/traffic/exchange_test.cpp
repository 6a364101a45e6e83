#include "domain/traffic/exchange.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/json.h"
#include "domain/traffic/id.h"
#include "domain/traffic/summary.h"
#include "l10n/lang.h"

namespace dravo::traffic {
namespace {

Exchange Completed(int status) {
  Exchange e;
  e.state = kStateCompleted;
  e.response = Response{.status_code = status};
  return e;
}

TEST(ExchangeTest, StatusClasses) {
  struct Case {
    State state;
    std::optional<int> status;
    StatusClass want;
  } cases[] = {
      {kStateFailed, 200, kStatusFailed},
      {kStateCompleted, std::nullopt, kStatusPending},
      {kStatePending, std::nullopt, kStatusPending},
      {kStateCompleted, 101, kStatusInformational},
      {kStateCompleted, 199, kStatusInformational},
      {kStateCompleted, -1, kStatusInformational},
      {kStateCompleted, 200, kStatusSuccess},
      {kStateCompleted, 299, kStatusSuccess},
      {kStateCompleted, 300, kStatusRedirect},
      {kStateCompleted, 399, kStatusRedirect},
      {kStateCompleted, 404, kStatusClientError},
      {kStateCompleted, 500, kStatusServerError},
      {kStateCompleted, 600, kStatusServerError},
  };
  for (const auto& c : cases) {
    Exchange e;
    e.state = c.state;
    if (c.status) e.response = Response{.status_code = *c.status};
    EXPECT_EQ(e.StatusClass(), c.want) << c.state.String() << " " << c.status.value_or(0);
  }
  EXPECT_EQ(Exchange{}.StatusCode(), 0);
  EXPECT_EQ(Exchange{}.ResponseSize(), 0);
}

TEST(ExchangeTest, HostAndPath) {
  Exchange e;
  EXPECT_EQ(e.Host(), "");
  EXPECT_EQ(e.Path(), "");

  e.request.url = URL{.scheme = "https", .host = "api.test:8443", .raw_query = "a=1"};
  EXPECT_EQ(e.Host(), "api.test:8443");
  EXPECT_EQ(e.Path(), "/?a=1");

  e.request.url->raw_query.clear();
  e.request.url->path = "/x";
  EXPECT_EQ(e.Path(), "/x");

  // The escaped form is kept as received while it still matches the path.
  ASSERT_TRUE(e.request.url->SetEscapedPath("/a%2Fb/c%20d"));
  EXPECT_EQ(e.request.url->path, "/a/b/c d");
  EXPECT_EQ(e.Path(), "/a%2Fb/c%20d");
  // Once the path is changed (a masked secret), the path is escaped anew.
  e.request.url->path = "/a/b/c ***";
  EXPECT_EQ(e.Path(), "/a/b/c%20%2A%2A%2A");
  // A stored form that does not unescape is used as it is.
  EXPECT_FALSE(e.request.url->SetEscapedPath("/bad%zz"));
  EXPECT_EQ(e.request.url->path, "/bad%zz");
  EXPECT_EQ(e.request.url->EscapedPath(), "/bad%25zz");
}

TEST(ExchangeTest, HeaderGetIgnoresCaseAndEmptyEntries) {
  Header h{{"Content-Type", {"application/json"}}, {"X-Empty", {}}, {"x-empty", {"second"}}};
  EXPECT_EQ(h.Get("content-type"), "application/json");
  EXPECT_EQ(h.ContentType(), "application/json");
  EXPECT_EQ(h.Get("X-EMPTY"), "second");
  EXPECT_EQ(h.Get("Missing"), "");

  // Header maps are stored as JSON objects of value arrays.
  auto json = base::json::Marshal(Header{{"b", {"1", "2"}}, {"A", {"<x>"}}});
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"A":["\u003cx\u003e"],"b":["1","2"]})");
  Header back;
  ASSERT_TRUE(base::json::Unmarshal(*json, back));
  EXPECT_EQ(back.Get("a"), "<x>");
  EXPECT_EQ(*base::json::Marshal(Header{}), "{}");
}

TEST(ExchangeTest, SummaryOfExchange) {
  l10n::Set("en");
  Exchange e;
  e.id = ID("123e4567-e89b-42d3-a456-426614174000");
  e.origin = kOriginProxy;
  e.scheme = kSchemeHTTPS;
  e.state = kStatePending;
  e.client = {"127.0.0.1:50000", "curl"};
  e.server = {"10.0.0.1:443"};
  e.request.method = "POST";
  e.request.url = URL{.host = "api.test", .path = "/v1/items", .raw_query = "x=1"};
  e.request.body = {.size = 12, .media_type = {"application/json", "", kKindJSON}};
  e.timing = {.time_to_first_byte = 1'500'000, .total = 2'000'000'000};
  e.chaos.rule_id = "r1";
  e.chaos.effects = {{.kind = kEffectResponseDelay, .ms = 5}, {.kind = kEffectError}};

  Summary row = e.Summary(7);
  EXPECT_EQ(row.sequence, 7);
  EXPECT_EQ(row.host, "api.test");
  EXPECT_EQ(row.path, "/v1/items?x=1");
  EXPECT_EQ(row.client_process, "curl");
  EXPECT_EQ(row.server_address, "10.0.0.1:443");
  EXPECT_EQ(row.status_class, kStatusPending);
  EXPECT_EQ(row.request_size, 12);
  EXPECT_EQ(row.request_kind, kKindJSON);
  EXPECT_EQ(row.response_kind, kKindEmpty);
  EXPECT_EQ(row.response_size, 0);
  EXPECT_EQ(row.failure_message, "");
  EXPECT_DOUBLE_EQ(row.time_to_first_byte_ms, 1.5);
  EXPECT_DOUBLE_EQ(row.total_ms, 2000);
  EXPECT_TRUE(row.chaos_error);
  EXPECT_TRUE(row.chaos_network.empty());
  EXPECT_TRUE(row.bookmark.empty());

  e.state = kStateFailed;
  e.failure = ChaosDropFailure();
  e.response = Response{.status_code = 502, .body = {.size = 9, .media_type = {"", "", kKindText}}};
  Record record{.sequence = 8, .exchange = e, .updated = true, .bookmark = kBookmarkRed};
  row = record.Summary();
  EXPECT_EQ(row.sequence, 8);
  EXPECT_EQ(row.bookmark, kBookmarkRed);
  EXPECT_EQ(row.status_class, kStatusFailed);
  EXPECT_EQ(row.response_size, 9);
  EXPECT_EQ(row.response_kind, kKindText);
  EXPECT_EQ(row.failure_message, "Dravo dropped the connection");
}

TEST(ExchangeTest, CopiesShareNothing) {
  // A held exchange is sent as a pending copy and changed further before the final copy.
  Exchange e = Completed(200);
  e.state = kStatePending;
  e.request.headers = {{"A", {"1"}}};
  e.request.body.inline_bytes = "abc";
  e.chaos.effects = {{.kind = kEffectNetwork, .network = kNetworkHang}};
  e.response->trailers = {{"T", {"x"}}};
  const Exchange pending = e;

  e.state = kStateFailed;
  e.request.headers["A"].push_back("2");
  e.request.body.inline_bytes += "def";
  e.chaos.effects[0].reason = kHangLimit;
  e.chaos.effects.push_back({.kind = kEffectError});
  e.response->trailers["T"][0] = "y";
  e.failure = ChaosHangFailure(std::chrono::seconds(30));

  EXPECT_EQ(pending.state, kStatePending);
  EXPECT_EQ(pending.request.headers.at("A"), std::vector<std::string>{"1"});
  EXPECT_EQ(pending.request.body.inline_bytes, "abc");
  ASSERT_EQ(pending.chaos.effects.size(), 1u);
  EXPECT_TRUE(pending.chaos.effects[0].reason.empty());
  EXPECT_EQ(pending.response->trailers.at("T")[0], "x");
  EXPECT_FALSE(pending.failure);
  EXPECT_NE(pending, e);
}

TEST(ExchangeTest, StreamsEmbeddedJSONAndReferences) {
  EXPECT_TRUE((Stream{.dropped = 3, .duration = 10}.Empty()));
  EXPECT_FALSE(Stream{.bytes_in = 1}.Empty());
  EmbeddedJSON four = NewEmbeddedJSON({"a", "b", "c", "d"});
  EXPECT_EQ(four.total, 4);
  EXPECT_EQ(four.paths, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(four.Found());
  EXPECT_FALSE(NewEmbeddedJSON({}).Found());
  EXPECT_FALSE(MockRef{.name = "n"}.Applied());
  EXPECT_TRUE(MockRef{.id = "m"}.Applied());
  EXPECT_TRUE(ChainRef{.run_id = "r"}.Present());

  auto drift = base::json::Marshal(std::vector<DriftPath>{
      {.path = "$.a", .kind = "type", .was = {"string"}}, {.path = "$.b", .kind = "new"}});
  ASSERT_TRUE(drift);
  EXPECT_EQ(*drift,
            R"([{"path":"$.a","kind":"type","was":["string"]},{"path":"$.b","kind":"new"}])");
}

TEST(ExchangeTest, NewIDsAreRandomVersion4UUIDs) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = NewID().String();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t j : {8, 13, 18, 23}) EXPECT_EQ(id[j], '-');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace dravo::traffic
