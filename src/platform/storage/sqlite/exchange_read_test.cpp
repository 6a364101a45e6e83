/*
 * Saves exchanges through a test store and checks what the repository's read calls give back: one
 * exchange in full, counts and boundaries by origin, bookmark usage, and the bytes in use. Each
 * test opens a Store of its own, so numbering starts afresh and the expected sequences can be
 * written as plain figures. Rows are saved first; bookmarks, messages and raw SQL updates are then
 * laid over them, because a save does not write those columns or shapes, and the reads come last.
 * The expected byte totals are computed by SQL on the same database, so they follow the stored
 * rows rather than fixed sizes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;

// The values differ between request, response and upstream wherever they can, so a column bound or
// read in the wrong place shows up as a mismatch. A field added to the exchange needs a value here
// and a check in the first test, or its loss goes unnoticed.
traffic::Exchange EveryField() {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateFailed;
  e.client = {"192.168.1.20:50123", "firefox"};
  e.server = {"203.0.113.9:443"};
  e.request.method = "POST";
  traffic::URL url;
  url.scheme = "https";
  url.host = "api.example.com:8443";
  // The path is set already escaped and must stay so: with the query it is expected back as
  // "/v1/caf%C3%A9/42?a=1&b=%20", not decoded.
  url.SetEscapedPath("/v1/caf%C3%A9/42");
  url.raw_query = "a=1&b=%20";
  e.request.url = url;
  e.request.proto = "HTTP/2.0";
  e.request.headers = {{"Content-Type", {"application/json"}}, {"X-Many", {"1", "2"}}};
  // The explicit length 13 keeps the whole literal: built from a plain C string it would end at
  // the NUL, after 9 bytes. The size of 70000 is independent of these 13 bytes, as for a body
  // whose row holds only its head.
  e.request.body = {.size = 70000,
                    .media_type = {"application/json", "utf-8", traffic::kKindJSON},
                    .storage = traffic::kStorageFile,
                    .inline_bytes = std::string("{\"head\":\"\0\xff\"}", 13),
                    .ref = "ID.request"};
  e.request.truncated = true;
  traffic::Response response;
  response.status_code = 503;
  response.proto = "HTTP/2.0";
  response.headers = {{"Retry-After", {"5"}}};
  response.trailers = {{"Grpc-Status", {"14"}}};
  response.body = {.size = 9,
                   .media_type = {"text/plain", "", traffic::kKindText},
                   .storage = traffic::kStorageInline,
                   .inline_bytes = "try later",
                   .ref = ""};
  response.truncated = false;
  e.response = response;
  traffic::Response upstream;
  upstream.status_code = 200;
  upstream.proto = "HTTP/1.1";
  upstream.headers = {{"Content-Type", {"application/json"}}};
  upstream.trailers = {{"X-Checksum", {"abc"}}};
  upstream.body = {.size = 123456,
                   .media_type = {"application/json", "", traffic::kKindJSON},
                   .storage = traffic::kStorageFile,
                   .inline_bytes = "{\"real\":",
                   .ref = "ID.upstream"};
  upstream.truncated = true;
  e.upstream = upstream;
  e.failure =
      traffic::Failure{"chaos", l10n::Phrase::New("domain.traffic.chaos.stopped", {{"s", 1.5}})};
  // All nine fractional digits are set, so the equality check on the start time fails if the
  // stored text drops any of them.
  e.started_at = *base::ParseTime("2025-03-05T07:08:09.123456789Z");
  // Nanoseconds, which the save divides by 1e6: 1'250'000 becomes 1.25 ms and 55'125'000 becomes
  // 55.125 ms. These results are exact in binary, so the doubles can be compared with EXPECT_EQ.
  e.timing = {1'250'000, 2'500'000, 3'750'000, 40'000'000, 55'125'000};
  e.mock = {"m1", "Mock", "set1", "Set"};
  e.intervention = traffic::kInterventionAborted;
  e.chaos.profile_id = "p1";
  e.chaos.profile_name = "Profile";
  e.chaos.rule_id = "r1";
  e.chaos.rule_label = "Rule";
  e.chaos.seed = "seed-9";
  e.chaos.sequence = 12;
  traffic::ChaosEffect effect;
  effect.kind = traffic::kEffectError;
  effect.status = 503;
  effect.moment = traffic::kMomentAfter;
  effect.retry_after_sec = 5;
  e.chaos.effects = {effect};
  e.chain = {"chain1", "Sign in", "run1", 3, 2};
  return e;
}

TEST(GetTest, AnExchangeWithEveryFieldReadsBackEqual) {
  Store store;
  auto e = EveryField();
  // The other exchange goes first and takes sequence 1, so the full one gets 2, the number the
  // UPDATE below selects by. It also gives Get a second row that it must not return.
  auto saved = store.Save({NewExchange("a.example", "/first"), e});
  ASSERT_EQ(saved.size(), 2u);
  ASSERT_TRUE(store.repo().SetBookmark(kBackground, {e.id}, traffic::kBookmarkViolet));
  // A save writes neither of these columns, so they are set directly in the row.
  store.Sql(
      "UPDATE exchanges SET embedded_json = 1, embedded_json_paths = '[\"data\"]' WHERE "
      "sequence = 2;");

  auto got = store.repo().Get(kBackground, e.id);
  ASSERT_TRUE(got) << got.error().Message();
  const auto& d = *got;
  EXPECT_EQ(d.id, e.id);
  EXPECT_EQ(d.sequence, 2);
  EXPECT_EQ(d.origin, e.origin);
  EXPECT_EQ(d.scheme, e.scheme);
  EXPECT_EQ(d.state, e.state);
  EXPECT_EQ(d.client_address, e.client.address);
  EXPECT_EQ(d.client_process, e.client.process);
  EXPECT_EQ(d.server_address, e.server.address);
  EXPECT_EQ(d.method, "POST");
  EXPECT_EQ(d.host, "api.example.com:8443");
  EXPECT_EQ(d.path, "/v1/caf%C3%A9/42?a=1&b=%20");
  EXPECT_EQ(d.status_code, 503);
  // The exchange has status 503 but its state is failed, and the class follows the failure.
  EXPECT_EQ(d.status_class, traffic::kStatusFailed);

  EXPECT_EQ(d.request_proto, e.request.proto);
  EXPECT_EQ(d.request_headers, e.request.headers);
  EXPECT_EQ(d.request_body, e.request.body.inline_bytes);
  EXPECT_EQ(d.request_size, e.request.body.size);
  // Only the essence of the media type has a column, so the charset "utf-8" is not expected back.
  EXPECT_EQ(d.request_media_type, "application/json");
  EXPECT_EQ(d.request_kind, traffic::kKindJSON);
  EXPECT_TRUE(d.request_truncated);
  EXPECT_EQ(d.request_body_ref, "ID.request");

  EXPECT_EQ(d.response_proto, e.response->proto);
  EXPECT_EQ(d.response_headers, e.response->headers);
  EXPECT_EQ(d.response_trailers, e.response->trailers);
  EXPECT_EQ(d.response_body, "try later");
  EXPECT_EQ(d.response_size, 9);
  EXPECT_EQ(d.response_media_type, "text/plain");
  EXPECT_EQ(d.response_kind, traffic::kKindText);
  EXPECT_FALSE(d.response_truncated);
  EXPECT_EQ(d.response_body_ref, "");

  ASSERT_TRUE(d.upstream);
  EXPECT_EQ(*d.upstream,
            (traffic::ResponseDetail{200, "HTTP/1.1", e.upstream->headers, e.upstream->trailers,
                                     "{\"real\":", 123456, "application/json", traffic::kKindJSON,
                                     true, "ID.upstream"}));
  EXPECT_EQ(d.failure_stage, "chaos");
  // The phrase and its plain text are stored in separate columns, so both the phrase and the
  // rendered text are compared.
  EXPECT_TRUE(d.failure_message.Same(e.failure->message));
  EXPECT_EQ(d.failure_message.text(), e.failure->message.text());
  EXPECT_EQ(d.started_at, e.started_at);
  EXPECT_EQ(d.time_to_first_byte_ms, 40.0);
  EXPECT_EQ(d.total_ms, 55.125);
  EXPECT_EQ(d.phases, (traffic::Phases{1.25, 2.5, 3.75}));
  EXPECT_EQ(d.mock, e.mock);
  EXPECT_EQ(d.intervention, e.intervention);
  // The seed and sequence have no column of their own among those a save writes; only the encoded
  // chaos_effects text can carry them.
  EXPECT_EQ(d.chaos, e.chaos);
  EXPECT_EQ(d.chain, e.chain);
  EXPECT_EQ(d.bookmark, traffic::kBookmarkViolet);
  EXPECT_EQ(d.embedded_json, (traffic::EmbeddedJSON{1, {"data"}}));
}

TEST(GetTest, MissingRowsAndOddColumns) {
  Store store;
  auto missing = store.repo().Get(kBackground, traffic::ID("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(traffic::kExchangeNotFound));
  EXPECT_EQ(missing.error().Key(), "domain.traffic.error.exchange-not-found");

  auto e = NewExchange("a.example", "/x");
  store.Save({e});
  // Reads the row anew at each call, so a check sees the updates made so far. They add up on the
  // single row, which is why they need no WHERE.
  auto get = [&] { return store.repo().Get(kBackground, e.id); };

  // Upstream columns without an upstream status are no upstream response.
  store.Sql("UPDATE exchanges SET upstream_proto = 'HTTP/1.1', upstream_body = x'01';");
  EXPECT_FALSE(get().value().upstream);
  // The status is what makes an upstream response exist; the proto and body set above stay in the
  // row. An empty header text reads as no headers instead of failing to parse.
  store.Sql(
      "UPDATE exchanges SET upstream_status_code = 502, upstream_headers = '', "
      "upstream_trailers = '{}';");
  ASSERT_TRUE(get().value().upstream);
  EXPECT_EQ(get()->upstream->status_code, 502);
  EXPECT_TRUE(get()->upstream->headers.empty());

  // No failure at all, and a plain text beside a damaged phrase.
  EXPECT_TRUE(get()->failure_message.IsZero());
  // A phrase that cannot be decoded does not fail the read: the plain text stands in for it, with
  // an empty key.
  store.Sql("UPDATE exchanges SET failure_message = 'it broke', failure_phrase = '{oops';");
  EXPECT_EQ(get()->failure_message.text(), "it broke");
  EXPECT_EQ(get()->failure_message.key(), "");

  // Valid JSON of the wrong shape, by contrast, fails the whole read. The error names the exchange
  // and keeps the header parsing error as its cause.
  store.Sql("UPDATE exchanges SET response_trailers = '[1]';");
  auto broken = get();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Key(), "platform.sqlite.error.get-exchange");
  EXPECT_EQ(broken.error().GetArgs().at("exchange").Plain(), e.id.String());
  ASSERT_TRUE(broken.error().Cause());
  EXPECT_EQ(broken.error().Cause()->Key(), "platform.sqlite.error.parse-headers");
}

TEST(CountTest, CountsAndBoundariesByOrigin) {
  Store store;
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 150; ++i) {
    auto e = NewExchange("a.example", "/n");
    // The client exchanges are the oldest thirty, sequences 1 to 30, which the boundaries below
    // rely on.
    if (i < 30) e.origin = traffic::kOriginClient;
    batch.push_back(e);
  }
  store.Save(batch);
  EXPECT_EQ(store.repo().Count(kBackground, {}).value(), 150);
  EXPECT_EQ(store.repo().Count(kBackground, traffic::kOriginClient).value(), 30);
  EXPECT_EQ(store.repo().Count(kBackground, traffic::kOriginUptime).value(), 0);

  struct Case {
    traffic::Origin origin;
    int count;
    std::int64_t boundary;
  };
  // The boundary is the highest sequence left out when the newest `count` of that origin are kept.
  // Of 150 rows, keeping 100 leaves out 1 to 50, so it is 50; keeping 10 of the client's 30 keeps
  // 21 to 30, so it is 20. It is 0 when nothing is left out, and a negative count keeps nothing,
  // giving 150.
  for (auto c : {Case{{}, 100, 50}, Case{traffic::kOriginClient, 100, 0},
                 Case{traffic::kOriginClient, 10, 20}, Case{{}, -3, 150}, Case{{}, 150, 0}}) {
    auto boundary = store.repo().Boundary(kBackground, c.origin, c.count);
    ASSERT_TRUE(boundary) << boundary.error().Message();
    EXPECT_EQ(*boundary, c.boundary) << c.origin.String() << " " << c.count;
  }
}

TEST(BookmarkTest, SetsClearsAndMeasuresBookmarks) {
  Store store;
  auto plain = NewExchange("a.example", "/plain");
  auto filed = NewExchange("a.example", "/filed");
  filed.request.body.ref = "F.request";
  filed.response->body.ref = "F.response";
  auto upstream = NewExchange("b.example", "/up");
  upstream.origin = traffic::kOriginClient;
  // A copy, so the ref set next belongs to the upstream body alone and the response keeps its own.
  upstream.upstream = *upstream.response;
  upstream.upstream->body.ref = "U.upstream";
  store.Save({plain, filed, upstream});

  auto usage = store.repo().Bookmarks(kBackground, {});
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->count, 0);
  EXPECT_EQ(usage->bytes, 0);
  EXPECT_THAT(usage->refs, IsEmpty());

  // One known ID is enough for success; the unknown one is passed over. The loop below shows the
  // refusal when no ID matches, an empty list included.
  EXPECT_TRUE(store.repo().SetBookmark(kBackground, {filed.id, traffic::ID("gone")},
                                       traffic::kBookmarkRed));
  EXPECT_TRUE(store.repo().SetBookmark(kBackground, {upstream.id}, traffic::kBookmarkBlue));
  for (const auto& ids :
       {std::vector<traffic::ID>{traffic::ID("gone")}, std::vector<traffic::ID>{}}) {
    auto refused = store.repo().SetBookmark(kBackground, ids, traffic::kBookmarkRed);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Is(traffic::kExchangeNotFound));
  }
  ASSERT_TRUE(store.repo().SaveMessages(
      kBackground,
      {{filed.id, 1, traffic::kDirectionOut, traffic::kMessageText, 5, 0, "hello", false},
       {plain.id, 1, traffic::kDirectionOut, traffic::kMessageText, 3, 0, "abc", false}}));

  // Bytes as the row holds them: texts by their bytes, bodies, and the bookmarked messages.
  auto expected = [&](std::string_view where) {
    // Casting to BLOB makes length count bytes, where on text it counts characters. An empty body
    // is stored as NULL, which would turn the row's whole sum into NULL without the coalesce.
    return store.Int(
        "SELECT sum(length(CAST(host AS BLOB)) + length(CAST(path AS BLOB)) + "
        "length(CAST(request_headers AS BLOB)) + length(CAST(response_headers AS BLOB)) + "
        "length(CAST(response_trailers AS BLOB)) + length(CAST(upstream_headers AS BLOB)) + "
        "length(CAST(upstream_trailers AS BLOB)) + length(chaos_effects) + "
        "coalesce(length(request_body), 0) + coalesce(length(response_body), 0) + "
        "coalesce(length(upstream_body), 0)) FROM exchanges WHERE " +
        std::string(where));
  };
  usage = store.repo().Bookmarks(kBackground, {});
  ASSERT_TRUE(usage) << usage.error().Message();
  EXPECT_EQ(usage->count, 2);
  // The 5 is the "hello" message of the bookmarked exchange; the 3 bytes of "abc" belong to one
  // without a bookmark and must not count.
  EXPECT_EQ(usage->bytes, expected("bookmark <> ''") + 5);
  EXPECT_THAT(usage->refs, ElementsAre("F.request", "F.response", "U.upstream"));
  usage = store.repo().Bookmarks(kBackground, traffic::kOriginClient);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->count, 1);
  // The only client row is bookmarked and has no messages, so its own bytes are the whole total.
  EXPECT_EQ(usage->bytes, expected("origin = 'client'"));
  EXPECT_THAT(usage->refs, ElementsAre("U.upstream"));

  // An empty bookmark clears the mark.
  ASSERT_TRUE(store.repo().SetBookmark(kBackground, {filed.id, upstream.id}, {}));
  EXPECT_EQ(store.repo().Bookmarks(kBackground, {}).value().count, 0);
}

TEST(StorageBytesTest, CountsPagesInUse) {
  Store store;
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 200; ++i) batch.push_back(NewExchange("a.example", "/n"));
  store.Save(batch);
  // Deleting 150 of the 200 rows leaves pages that stay in the file on SQLite's free list.
  store.Sql("DELETE FROM exchanges WHERE sequence > 50;");
  std::int64_t pages = store.Int("PRAGMA page_count"), free = store.Int("PRAGMA freelist_count");
  // With no free pages, the check below could not tell pages in use from the size of the whole
  // file.
  ASSERT_GT(free, 0);
  EXPECT_EQ(store.repo().StorageBytes(kBackground).value(),
            (pages - free) * store.Int("PRAGMA page_size"));
}

}  // namespace
}  // namespace dravo::sqlite
