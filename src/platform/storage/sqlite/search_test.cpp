#include "platform/storage/sqlite/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

const base::Context kBackground;

using ::testing::ElementsAreArray;
using testing::TempDir;

TEST(SearchDocumentTest, BuildsTheIndexedText) {
  const HeaderMap no_headers;
  const HeaderMap request_headers = {{"B", {"2"}}, {"A", {"1", "3"}}, {"a", {"lower"}}};
  const HeaderMap response_headers = {{"Content-Type", {"application/json"}}};

  std::string cut_json(65535, 'j');
  cut_json += "\xC3\xA9";  // é, whose first byte is the 65,536th
  cut_json += std::string(70000 - cut_json.size(), 'k');
  std::string cut_three(65534, 't');
  cut_three += "\xE2\x82\xAC";  // €, cut after its second byte
  cut_three += "tail";

  struct Case {
    std::string_view what;
    SearchSource source;
    std::string document;
  };
  const Case cases[] = {
      {"a GET without headers or body",
       {"GET", "example.com:8080", "/api/items?x=%20y", {&no_headers, {}}, std::nullopt},
       "GET example.com:8080/api/items?x=%20y\n"},
      {"no URL", {"CONNECT", "", "", {nullptr, {}}, std::nullopt}, "CONNECT \n"},
      {"header values in order, names by byte",
       {"GET", "h", "/", {&request_headers, {}}, std::nullopt},
       "GET h/\nA: 1\nA: 3\nB: 2\na: lower\n"},
      {"textual bodies and the response",
       {"POST",
        "h",
        "/p",
        {&no_headers, {"form", "a=1&b=2"}},
        SearchMessage{&response_headers, {"json", "{\"ok\":true}"}}},
       "POST h/p\na=1&b=2\nContent-Type: application/json\n{\"ok\":true}\n"},
      {"an image body adds nothing, not even a line feed",
       {"GET", "h", "/i", {&no_headers, {}}, SearchMessage{&no_headers, {"image", "\x89PNG"}}},
       "GET h/i\n"},
      {"binary and empty bodies add nothing",
       {"PUT",
        "h",
        "/b",
        {&no_headers, {"binary", "abc"}},
        SearchMessage{&no_headers, {"text", ""}}},
       "PUT h/b\n"},
      {"invalid bytes: each run becomes one blank",
       {"POST",
        "h",
        "/",
        {&no_headers,
         {"text",
          "a\xff\xfe"
          "b\xC3"
          "c d\xE2\x82"}},
        std::nullopt},
       "POST h/\na b c d \n"},
      {"a character at the very end stays whole",
       {"POST", "h", "/", {&no_headers, {"text", "caf\xC3\xA9"}}, std::nullopt},
       "POST h/\ncaf\xC3\xA9\n"},
      {"a cut on a two-byte character's first byte leaves a blank",
       {"POST", "h", "/", {&no_headers, {"json", cut_json}}, std::nullopt},
       "POST h/\n" + std::string(65535, 'j') + " \n"},
      {"a cut inside a three-byte character drops its tail and blanks its head",
       {"POST", "h", "/", {&no_headers, {"text", cut_three}}, std::nullopt},
       "POST h/\n" + std::string(65534, 't') + " \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchDocument(c.source), c.document) << c.what;
}

TEST(MatchQueryTest, TurnsTypedTextIntoPrefixTerms) {
  struct Case {
    std::string_view typed;
    std::string_view query;
  };
  const Case cases[] = {
      {"  GET   /api  ", R"("GET"* "/api"*)"},
      {"--- / ? !!", ""},
      {"", ""},
      {"say \"hi\"", R"("say"* """hi"""*)"},
      {"user-id\t42\u00A0x", R"("user-id"* "42"* "x"*)"},  // tab and no-break space separate
      {"Привет ٣", R"("Привет"* "٣"*)"},                   // any script's letters and digits
      {"café… ½", R"("café…"*)"},                          // ½ is a number but no decimal digit
  };
  for (const auto& c : cases) EXPECT_EQ(MatchQuery(c.typed), c.query) << c.typed;
}

// The document and the match expression against the real full-text table.
TEST(MatchQueryTest, FindsDocumentsInTheIndex) {
  TempDir dir;
  auto db = Database::Open(kBackground, DefaultOptions(dir.File("workspace.db")));
  ASSERT_TRUE(db) << db.error().Message();
  const HeaderMap headers = {{"X-Request-Id", {"abc-123"}}};
  const SearchSource documents[] = {
      {"GET", "api.example.com", "/users/42", {&headers, {}}, std::nullopt},
      {"POST",
       "shop.example.com",
       "/orders",
       {&headers, {"json", "{\"item\":\"Café crème\"}"}},
       std::nullopt},
      {"GET",
       "static.example.com",
       "/logo.png",
       {&headers, {}},
       SearchMessage{&headers, {"image", "Café"}}},
  };
  std::int64_t rowid = 0;
  for (const auto& source : documents) {
    ASSERT_TRUE(db->Exec(kBackground, "INSERT INTO exchange_search (rowid, content) VALUES (?, ?)",
                         ++rowid, SearchDocument(source)));
  }
  struct Case {
    std::string_view typed;
    std::vector<std::int64_t> found;
  };
  const Case cases[] = {
      {"get /users", {1}},   {"GET example", {1, 3}},
      {"cafe", {2}},          // diacritics removed, and the image body was not indexed
      {"CRÈM", {2}},          // a prefix, without regard to case or accents
      {"abc-12", {1, 2, 3}},  // two tokens in a row, the last as a prefix
      {"orders users", {}},  {"\"item", {2}},
  };
  auto connection = db->Acquire(kBackground);
  ASSERT_TRUE(connection);
  for (const auto& c : cases) {
    auto rows = connection->Prepare(
        "SELECT rowid FROM exchange_search WHERE exchange_search MATCH ? ORDER BY rowid");
    ASSERT_TRUE(rows);
    rows->Bind(1, MatchQuery(c.typed));
    std::vector<std::int64_t> found;
    for (;;) {
      auto row = rows->Step();
      ASSERT_TRUE(row) << c.typed << ": " << row.error().Message();
      if (!*row) break;
      found.push_back(rows->Int(0));
    }
    EXPECT_THAT(found, ElementsAreArray(c.found)) << c.typed;
  }
}

}  // namespace
}  // namespace dravo::sqlite
