#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;

// Lower case, so that the index's folded token is the very same text.
constexpr std::string_view kSecret = "tok3nsecret9zq";
constexpr std::string_view kDots = "•••";

std::string Hide(std::string text) {
  for (auto at = text.find(kSecret); at != std::string::npos; at = text.find(kSecret, at)) {
    text.replace(at, kSecret.size(), kDots);
  }
  return text;
}

void HideIn(traffic::Header& header) {
  for (auto& [name, values] : header) {
    for (auto& value : values) value = Hide(value);
  }
}

// A masking function like the API client's: every place a stored secret can sit.
void MaskSecret(traffic::Exchange& e) {
  if (e.request.url) {
    auto& url = *e.request.url;
    url.path = Hide(url.path);
    url.raw_path = Hide(url.raw_path);
    url.raw_query = Hide(url.raw_query);
  }
  HideIn(e.request.headers);
  e.request.body.inline_bytes = Hide(e.request.body.inline_bytes);
  if (e.response) {
    HideIn(e.response->headers);
    HideIn(e.response->trailers);
    e.response->body.inline_bytes = Hide(e.response->body.inline_bytes);
  }
  if (e.failure) {
    const auto& m = e.failure->message;
    l10n::Args args;
    for (const auto& [name, arg] : m.args()) args[name] = arg.IsText() ? Hide(arg.Plain()) : arg;
    e.failure->message = m.key().empty() ? l10n::Phrase::Literal(Hide(m.text()))
                                         : l10n::Phrase::Restore(m.key(), args, Hide(m.text()));
  }
}

traffic::Exchange ClientCall(std::string_view target) {
  auto e = NewExchange("api.example.com", target);
  e.origin = traffic::kOriginClient;
  return e;
}

bool FileHolds(const std::filesystem::path& file, std::string_view text) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

TEST(MaskHistoryTest, LeavesNoCopyOfTheSecretAnywhere) {
  Store store;
  const std::string secret(kSecret);
  auto query = ClientCall("/v1/items?token=" + secret + "&page=2");
  auto headers = ClientCall("/v1/profile");
  headers.request.headers["Authorization"] = {"Bearer " + secret};
  headers.response->headers["Set-Cookie"] = {"sid=" + secret};
  auto bodies = ClientCall("/v1/login");
  bodies.request.body = {.size = 40,
                         .media_type = {"application/json", "", traffic::kKindJSON},
                         .storage = traffic::kStorageInline,
                         .inline_bytes = R"({"password":")" + secret + R"("})",
                         .ref = ""};
  bodies.response->body.inline_bytes = R"({"echo":")" + secret + R"("})";
  auto failed = ClientCall("/v1/fail");
  failed.state = traffic::kStateFailed;
  failed.response.reset();
  failed.failure = traffic::Failure{"request", l10n::Phrase::Literal("could not send " + secret)};
  auto clean = ClientCall("/v1/clean");
  store.Save({query, headers, bodies, failed, clean});

  // The secret is really in the file before, so its absence afterwards means something.
  store.Sql("PRAGMA wal_checkpoint(TRUNCATE);");
  ASSERT_TRUE(FileHolds(store.path(), secret));

  traffic::Masking masking{{secret, ""}, MaskSecret};
  auto page = store.repo().MaskHistory(kBackground, traffic::kOriginClient, 0, 200, masking);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->scanned, 4);
  EXPECT_EQ(page->masked, 4);
  EXPECT_EQ(page->next, 4);
  EXPECT_THAT(page->ids, ElementsAre(query.id, headers.id, bodies.id, failed.id));

  auto masked = store.repo().Get(kBackground, query.id);
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->path, "/v1/items?token=•••&page=2");
  EXPECT_EQ(store.repo().Get(kBackground, headers.id)->request_headers.Get("Authorization"),
            "Bearer •••");
  EXPECT_EQ(store.repo().Get(kBackground, bodies.id)->request_body, R"({"password":"•••"})");
  EXPECT_EQ(store.repo().Get(kBackground, failed.id)->failure_message.text(), "could not send •••");

  traffic::Filter search;
  search.search = secret.substr(0, 8);
  EXPECT_THAT(store.Listed(search), IsEmpty());
  EXPECT_EQ(store.IndexCheck(), "ok");
  EXPECT_EQ(store.Sql("SELECT count(*) FROM exchanges WHERE instr(path || request_headers || "
                      "response_headers || coalesce(CAST(request_body AS TEXT), '') || "
                      "coalesce(CAST(response_body AS TEXT), '') || coalesce(failure_message, '') "
                      "|| failure_phrase, '" +
                      secret +
                      "') > 0;"
                      "SELECT count(*) FROM exchange_search WHERE exchange_search MATCH '" +
                      secret +
                      "';"
                      // The index keeps no copy of the documents it was made from.
                      "SELECT count(*) FROM sqlite_schema WHERE name = 'exchange_search_content';"),
            "0\n0\n0");
  store.Sql("PRAGMA wal_checkpoint(TRUNCATE); VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
  const std::string grep = "grep -a -q '" + secret + "' '" + store.path() + "'";
  EXPECT_NE(std::system(grep.c_str()), 0) << "the database file still holds the secret";
  EXPECT_FALSE(FileHolds(store.path() + "-wal", secret));
}

TEST(MaskHistoryTest, OffersCandidatesAndWritesOnlyWhatChanged) {
  Store store;
  const std::string secret(kSecret);
  auto filed = ClientCall("/files");
  filed.response->body.ref = "F.response";
  auto phrase_only = ClientCall("/phrase");
  phrase_only.state = traffic::kStateFailed;
  phrase_only.failure = traffic::Failure{
      "request", l10n::Phrase::New("platform.sqlite.error.get-exchange", {{"exchange", secret}})};
  auto no_failure = ClientCall("/nofail?key=" + secret);
  auto reordered = ClientCall("/order?key=" + secret);
  auto proxied = NewExchange("api.example.com", "/order?key=" + secret);
  store.Save({filed, phrase_only, proxied, no_failure, reordered});
  // Only the phrase's arguments hold the secret, not the plain text beside them.
  store.Sql(
      "UPDATE exchanges SET failure_message = 'couldn''t get it' WHERE path = '/phrase';"
      "UPDATE exchanges SET request_headers = '{\"User-Agent\":[\"curl/7.88.1\"],"
      "\"Accept\":[\"application/json\"]}' WHERE path LIKE '/order%' AND origin = 'client';");
  const std::string stored_headers =
      store.Sql("SELECT request_headers FROM exchanges WHERE sequence = 5");

  std::vector<std::string> offered;
  traffic::Masking masking{{secret}, [&](traffic::Exchange& e) {
                             offered.push_back(e.Path());
                             EXPECT_EQ(e.origin, traffic::kOriginClient);
                             ASSERT_TRUE(e.response);
                             // A failure added where none was stored is not written.
                             if (!e.failure) {
                               e.failure = traffic::Failure{"x", l10n::Phrase::Literal("new")};
                             }
                             MaskSecret(e);
                           }};
  auto page = store.repo().MaskHistory(kBackground, traffic::kOriginClient, 0, 200, masking);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_THAT(offered,
              ElementsAre("/files", "/phrase", "/nofail?key=" + secret, "/order?key=" + secret));
  EXPECT_EQ(page->scanned, 4);
  // The row with only a body file was examined, not rewritten.
  EXPECT_THAT(page->ids, ElementsAre(phrase_only.id, no_failure.id, reordered.id));
  EXPECT_EQ(store.Sql("SELECT failure_message, failure_phrase FROM exchanges WHERE path = "
                      "'/phrase'"),
            "couldn't get it|{\"key\":\"platform.sqlite.error.get-exchange\",\"args\":{"
            "\"exchange\":\"•••\"}}");
  EXPECT_EQ(store.Sql("SELECT path, path_template, failure_message IS NULL, failure_phrase FROM "
                      "exchanges WHERE sequence = 4"),
            "/nofail?key=•••|/nofail|1|");
  EXPECT_EQ(store.Sql("SELECT request_headers FROM exchanges WHERE sequence = 5"), stored_headers);
  // Another origin's history is not touched.
  EXPECT_EQ(store.Sql("SELECT path FROM exchanges WHERE sequence = 3"), "/order?key=" + secret);

  // Later batches start after the last candidate; with none left the cursor stays.
  auto next =
      store.repo().MaskHistory(kBackground, traffic::kOriginClient, page->next, 200, masking);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->next, page->next);
  EXPECT_EQ(next->scanned, 0);
  EXPECT_THAT(next->ids, IsEmpty());
  // The empty origin matches nothing, and a batch below one row reads none.
  EXPECT_EQ(store.repo().MaskHistory(kBackground, {}, 0, 200, masking).value().scanned, 0);
  EXPECT_EQ(
      store.repo().MaskHistory(kBackground, traffic::kOriginClient, 0, -1, masking).value().scanned,
      0);
}

TEST(MaskHistoryTest, UptimeRowsHaveNoSearchRowAndFailuresWriteNothing) {
  Store store;
  const std::string secret(kSecret);
  auto check = NewExchange("status.example", "/health?key=" + secret);
  check.origin = traffic::kOriginUptime;
  store.Save({check});
  traffic::Masking masking{{secret}, MaskSecret};
  auto page = store.repo().MaskHistory(kBackground, traffic::kOriginUptime, 0, 10, masking);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->masked, 1);
  EXPECT_EQ(store.Sql("SELECT path FROM exchanges"), "/health?key=•••");
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_search_docsize"), 0);

  // One damaged candidate among three: nothing of the batch is written.
  std::vector<traffic::Exchange> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(ClientCall("/c" + std::to_string(i) + "?k=" + secret));
  store.Save(calls);
  store.Sql("UPDATE exchanges SET response_headers = 'nonsense' WHERE path LIKE '/c1%';");
  auto failed = store.repo().MaskHistory(kBackground, traffic::kOriginClient, 0, 10, masking);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.parse-headers");
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges WHERE instr(path, '" + secret + "') > 0"), 3);
}

}  // namespace
}  // namespace dravo::sqlite
