/*
 * Checks which bodies leave the exchange row for a file and that readers can't tell the
 * difference. The tests build an exchange, put a generated body into it, save it through a Store
 * whose repository was given a body folder, and compare the row's fields with the files found
 * there. UseBodyFiles has to come before the save whose bodies should move. The later tests cover
 * a pending exchange that finishes, lists and searches with and without body files, and saves
 * where the file or the row can't be written.
 */
#include "platform/storage/sqlite/exchange_spill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::Contains;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;
using testing::TempDir;

// Steps of 7 modulo 256 run through all 256 byte values before repeating, so long bodies include
// zero bytes and bytes that aren't valid UTF-8. From 'a' they start a, h, o, v.
std::string Bytes(std::size_t n, char seed) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(seed + i * 7);
  return out;
}

traffic::Body InlineBody(std::string bytes, const traffic::Kind& kind) {
  traffic::Body body;
  // Taken before the move below empties `bytes`. A size that differs from the inline length would
  // mark the body as not whole, and it would never spill.
  body.size = static_cast<std::int64_t>(bytes.size());
  body.media_type = {"application/octet-stream", "", kind};
  body.storage = traffic::kStorageInline;
  body.inline_bytes = std::move(bytes);
  return body;
}

// Nothing for a file that can't be opened, which keeps a missing file apart from an empty one.
// Binary mode keeps line ends as they were written.
std::optional<std::string> FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A folder that doesn't exist sets `ec` and counts as 0, so tests that expect no file needn't care
// whether the folder was ever created.
std::size_t FileCount(const std::filesystem::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

TEST(BodySpillTest, LargeBodiesSearchNeverReadsLeaveTheRowWhole) {
  // The defaults describe a body that does spill: a binary response of 40,000 bytes, above the
  // limit of 32,768, uncoded and whole, from the proxy. Each case names just what it changes, so a
  // case that stays inline does so for that one reason.
  struct Case {
    std::string_view what;
    bool request = false;  // else the response
    traffic::Kind kind = traffic::kKindBinary;
    std::size_t size = 40'000;
    std::string_view coding = "";
    bool truncated = false;
    bool spilled = true;
    traffic::Origin origin = traffic::kOriginProxy;
  };
  const Case cases[] = {
      {.what = "binary response"},
      {.what = "image", .kind = traffic::kKindImage},
      {.what = "request", .request = true},
      {.what = "one byte above the limit", .size = kSpillAbove + 1},
      {.what = "at the limit", .size = kSpillAbove, .spilled = false},
      {.what = "identity coding", .coding = " Identity "},
      {.what = "searched kind", .kind = traffic::kKindJSON, .spilled = false},
      {.what = "compressed", .coding = "gzip", .spilled = false},
      {.what = "cut short", .truncated = true, .spilled = false},
      {.what = "sent by the API client",
       .size = 5 * 1024 * 1024,
       .spilled = false,
       .origin = traffic::kOriginClient},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store store;
    TempDir bodies_dir;
    const auto folder = bodies_dir.path() / "bodies";
    store.repo().UseBodyFiles(bodyfiles::Store(folder));
    auto e = NewExchange("files.example", "/blob");
    e.origin = c.origin;
    // A reference into `e`, so that the assignment below changes the exchange that is saved.
    traffic::Body& body = c.request ? e.request.body : e.response->body;
    body = InlineBody(Bytes(c.size, 'a'), c.kind);
    auto& headers = c.request ? e.request.headers : e.response->headers;
    if (!c.coding.empty()) headers["Content-Encoding"] = {std::string(c.coding)};
    (c.request ? e.request.truncated : e.response->truncated) = c.truncated;
    const std::string original = body.inline_bytes;

    auto records = store.Save({e});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].exchange, e);  // what is announced is what was recorded
    auto detail = store.repo().Get(kBackground, e.id);
    ASSERT_TRUE(detail) << detail.error().Message();
    const std::string& stored = c.request ? detail->request_body : detail->response_body;
    const std::string& ref = c.request ? detail->request_body_ref : detail->response_body_ref;
    // The recorded size is the body's length wherever the bytes ended up, so lists can show it
    // without opening the file.
    EXPECT_EQ(c.request ? detail->request_size : detail->response_size,
              static_cast<std::int64_t>(c.size));
    if (c.spilled) {
      EXPECT_EQ(ref, e.id.String() + (c.request ? ".request" : ".response"));
      EXPECT_EQ(stored, "");
      EXPECT_EQ(FileText(folder / ref), original);
      // Exactly one file: the body not under test is either empty or the 11-byte JSON answer of
      // NewExchange, and neither qualifies.
      EXPECT_EQ(FileCount(folder), 1u);
    } else {
      EXPECT_EQ(ref, "");
      EXPECT_EQ(stored, original);
      EXPECT_EQ(FileCount(folder), 0u);
    }
  }
}

TEST(BodySpillTest, APendingExchangeKeepsItsBodiesUntilItFinishes) {
  Store store;
  TempDir bodies_dir;
  const auto folder = bodies_dir.path() / "bodies";
  store.repo().UseBodyFiles(bodyfiles::Store(folder));
  auto e = NewExchange("files.example", "/upload");
  e.request.body = InlineBody(Bytes(40'000, 'q'), traffic::kKindBinary);
  e.state = traffic::kStatePending;
  // Set aside so that the second save can bring the response back under the same id, as when a
  // recorded request gets its answer.
  auto response = e.response;
  e.response.reset();
  store.Save({e});
  EXPECT_EQ(store.repo().Get(kBackground, e.id)->request_body_ref, "");
  EXPECT_EQ(FileCount(folder), 0u);

  e.state = traffic::kStateCompleted;
  e.response = response;
  auto records = store.Save({e});
  ASSERT_EQ(records.size(), 1u);
  // The same id makes this an update of the pending row. The request body, stored inline by the
  // first save, has to move to a file now.
  EXPECT_TRUE(records[0].updated);
  auto detail = store.repo().Get(kBackground, e.id);
  ASSERT_TRUE(detail) << detail.error().Message();
  EXPECT_EQ(detail->request_body_ref, e.id.String() + ".request");
  EXPECT_EQ(FileText(folder / detail->request_body_ref), e.request.body.inline_bytes);
  EXPECT_EQ(store.IndexCheck(), "ok");

  // Deleting names the file, so that it goes with its exchange.
  auto refs = store.repo().Delete(kBackground, {e.id}, traffic::kOriginProxy);
  ASSERT_TRUE(refs) << refs.error().Message();
  EXPECT_THAT(*refs, Contains(e.id.String() + ".request"));
}

TEST(BodySpillTest, ListsAndSearchesReadAsWithoutBodyFiles) {
  Store inline_store;
  Store split_store;
  TempDir bodies_dir;
  split_store.repo().UseBodyFiles(bodyfiles::Store(bodies_dir.path() / "bodies"));
  std::vector<traffic::Exchange> exchanges;
  for (int i = 0; i < 6; ++i) {
    auto e =
        NewExchange(i % 2 ? "cdn.example" : "api.shop.example", "/item/" + std::to_string(i), i);
    // True for items 0 and 3, whose images of 40,000 and 40,003 bytes are the two files counted
    // below. The other four keep their small JSON bodies.
    if (i % 3 == 0) {
      e.response->body = InlineBody(Bytes(40'000 + i, 'k'), traffic::kKindImage);
      e.response->headers["Content-Type"] = {"image/png"};
    }
    exchanges.push_back(std::move(e));
  }
  // Both stores get the same exchanges, ids included, so the lists can be compared whole.
  inline_store.Save(exchanges);
  split_store.Save(exchanges);
  EXPECT_EQ(FileCount(bodies_dir.path() / "bodies"), 2u);
  // Nothing typed, a word from a header, two words found in host and path, a piece from inside a
  // path, and a word that occurs in none of the exchanges.
  for (std::string_view search : {"", "png", "shop item", "em/3", "zebra"}) {
    traffic::Filter f;
    f.search = std::string(search);
    auto a = inline_store.repo().List(kBackground, f);
    auto b = split_store.repo().List(kBackground, f);
    ASSERT_TRUE(a && b) << search;
    EXPECT_EQ(*a, *b) << search;
  }
  EXPECT_EQ(split_store.IndexCheck(), "ok");
}

TEST(BodySpillTest, ABodyStaysInlineWhenItsFileCannotBeWrittenAndAFailedBatchLeavesNoFile) {
  {
    Store store;
    TempDir bodies_dir;
    const auto blocked = bodies_dir.path() / "bodies";
    // With an ordinary file at this path the folder can't be made, so creating a body file fails.
    // The temporary stream closes at the end of the statement, before the save.
    std::ofstream(blocked) << "a file where the folder belongs";
    store.repo().UseBodyFiles(bodyfiles::Store(blocked));
    auto e = NewExchange("files.example", "/blob");
    e.response->body = InlineBody(Bytes(40'000, 'z'), traffic::kKindBinary);
    store.Save({e});
    auto detail = store.repo().Get(kBackground, e.id);
    ASSERT_TRUE(detail) << detail.error().Message();
    EXPECT_EQ(detail->response_body_ref, "");
    EXPECT_EQ(detail->response_body, e.response->body.inline_bytes);
  }
  Store store;
  TempDir bodies_dir;
  const auto folder = bodies_dir.path() / "bodies";
  store.repo().UseBodyFiles(bodyfiles::Store(folder));
  // The trigger refuses the row after its body was due to be written, so the batch fails with a
  // file to take back.
  store.Sql(
      "CREATE TRIGGER refuse AFTER INSERT ON exchanges BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END;");
  auto e = NewExchange("files.example", "/blob");
  e.response->body = InlineBody(Bytes(40'000, 'z'), traffic::kKindBinary);
  // Called on the repository because Store::Save would fail the test on the error expected here.
  auto saved = store.repo().SaveBatch(kBackground, {e});
  ASSERT_FALSE(saved);
  EXPECT_EQ(FileCount(folder), 0u);
}

}  // namespace
}  // namespace dravo::sqlite
