#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/traffic/errors.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;
using ::testing::UnorderedElementsAre;

base::Time At(std::string_view text) { return *base::ParseTime(text); }

traffic::Exchange Started(std::string_view time, std::string_view name = "") {
  auto e = NewExchange("a.example", "/t");
  e.started_at = At(time);
  if (!name.empty()) {
    e.request.body.ref = std::string(name) + ".request";
    e.response->body.ref = std::string(name) + ".response";
  }
  return e;
}

std::string Sequences(Store& store) {
  return store.Sql(
      "SELECT group_concat(sequence) FROM (SELECT sequence FROM exchanges ORDER BY "
      "sequence)");
}

TEST(PruneBeforeTest, RemovesThePrefixNumberedBeforeTheFirstFreshExchange) {
  Store store;
  auto empty = store.repo().PruneBefore(kBackground, At("2025-03-05T10:30:00Z"));
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->through, 0);
  EXPECT_EQ(empty->count, 0);

  store.Save({Started("2025-03-05T10:00:00Z"), Started("2025-03-05T09:00:00Z"),
              Started("2025-03-05T11:00:00Z")});
  // Sequence 1 is already fresh, so sequence 2 stays although it is older.
  auto none = store.repo().PruneBefore(kBackground, At("2025-03-05T09:30:00Z"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0);
  auto pruned = store.repo().PruneBefore(kBackground, At("2025-03-05T10:30:00Z"));
  ASSERT_TRUE(pruned) << pruned.error().Message();
  EXPECT_EQ(pruned->through, 2);
  EXPECT_EQ(pruned->count, 2);
  EXPECT_EQ(Sequences(store), "3");
}

TEST(PruneBeforeTest, ComparesTimesWithinOneSecondAsTimes) {
  // As text, "…:09Z" sorts after "…:09.25Z" and "…:09.5Z" before "…:09Z".
  struct Case {
    std::string_view cut;
    std::string_view left;
  };
  for (auto c : {Case{"2025-03-05T10:00:09.25Z", "2,3"}, Case{"2025-03-05T10:00:09Z", "1,2,3"},
                 Case{"2025-03-05T10:00:09.5Z", "2,3"}, Case{"2025-03-05T10:00:09.500000001Z", "3"},
                 Case{"2025-03-05T10:00:10Z", "3"}, Case{"2025-03-05T10:00:10.000000001Z", ""}}) {
    Store store;
    store.Save({Started("2025-03-05T10:00:09Z"), Started("2025-03-05T10:00:09.5Z"),
                Started("2025-03-05T10:00:10Z")});
    auto pruned = store.repo().PruneBefore(kBackground, At(c.cut));
    ASSERT_TRUE(pruned) << pruned.error().Message();
    EXPECT_EQ(Sequences(store), c.left) << c.cut;
  }
}

TEST(PruneTest, SparesProtectedRowsAndReportsTheFilesOfRemovedOnes) {
  Store store;
  auto old = Started("2025-03-05T08:00:00Z", "old");
  old.upstream = *old.response;
  old.upstream->body.ref = "old.upstream";
  auto marked = Started("2025-03-05T08:00:01Z", "marked");
  auto kept = Started("2025-03-05T08:00:02Z", "kept");
  auto plain = Started("2025-03-05T08:00:03Z");
  store.Save({old, marked, kept, plain});
  ASSERT_TRUE(store.repo().SetBookmark(kBackground, {marked.id}, traffic::kBookmarkGreen));
  store.Sql("UPDATE exchanges SET retained = 1 WHERE sequence = 3;");
  for (const auto& e : {old, marked}) {
    ASSERT_TRUE(store.repo().SaveMessages(
        kBackground, {{e.id, 1, traffic::kDirectionIn, traffic::kMessageText, 2, 0, "hi", false}}));
  }

  auto pruned = store.repo().PruneBefore(kBackground, At("2025-03-05T09:00:00Z"));
  ASSERT_TRUE(pruned) << pruned.error().Message();
  EXPECT_EQ(pruned->through, 4);
  EXPECT_EQ(pruned->count, 2);
  EXPECT_THAT(pruned->refs, ElementsAre("old.request", "old.response", "old.upstream"));
  EXPECT_EQ(Sequences(store), "2,3");
  EXPECT_EQ(store.Sql("SELECT group_concat(id) FROM exchange_search_docsize"), "2,3");
  EXPECT_EQ(store.Sql("SELECT group_concat(exchange_id) FROM exchange_messages"),
            marked.id.String());
}

TEST(PruneOldestTest, CountsOnlyUnprotectedRows) {
  Store store;
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 20; ++i) batch.push_back(NewExchange("a.example", "/n"));
  store.Save(batch);
  ASSERT_TRUE(
      store.repo().SetBookmark(kBackground, {batch[1].id, batch[4].id}, traffic::kBookmarkRed));

  // A count below 1 would read as no limit at all to the database.
  for (int count : {0, -1}) {
    auto refused = store.repo().PruneOldest(kBackground, count);
    ASSERT_FALSE(refused) << count;
    EXPECT_EQ(refused.error().Key(), "platform.sqlite.error.prune-count-below-one");
  }
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges"), 20);

  auto pruned = store.repo().PruneOldest(kBackground, 10);
  ASSERT_TRUE(pruned) << pruned.error().Message();
  EXPECT_EQ(pruned->through, 12);
  EXPECT_EQ(pruned->count, 10);
  EXPECT_THAT(pruned->refs, IsEmpty());
  EXPECT_EQ(Sequences(store), "2,5,13,14,15,16,17,18,19,20");

  Store empty;
  auto nothing = empty.repo().PruneOldest(kBackground, 5);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->through, 0);
  EXPECT_EQ(nothing->count, 0);
}

TEST(DeleteTest, RemovesChosenRowsOfOneOrigin) {
  Store store;
  auto a = Started("2025-03-05T08:00:00Z", "a");
  auto b = Started("2025-03-05T08:00:00Z");
  auto pending = Started("2025-03-05T08:00:00Z");
  pending.state = traffic::kStatePending;
  auto client = Started("2025-03-05T08:00:00Z", "c");
  client.origin = traffic::kOriginClient;
  store.Save({a, b, pending, client});
  ASSERT_TRUE(store.repo().SetBookmark(kBackground, {a.id}, traffic::kBookmarkRed));
  ASSERT_TRUE(store.repo().SaveMessages(
      kBackground, {{a.id, 1, traffic::kDirectionIn, traffic::kMessageText, 2, 0, "hi", false}}));

  auto busy = store.repo().Delete(kBackground, {a.id, b.id, pending.id}, traffic::kOriginProxy);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Is(traffic::kExchangeInProgress));
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges"), 4);

  struct Refused {
    std::vector<traffic::ID> ids;
    traffic::Origin origin;
  };
  for (const auto& r : {Refused{{a.id}, traffic::kOriginClient}, Refused{{}, traffic::kOriginProxy},
                        Refused{{a.id}, {}}}) {
    auto missing = store.repo().Delete(kBackground, r.ids, r.origin);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(traffic::kExchangeNotFound));
  }

  // Bookmarked rows go too; identifiers of other origins are passed over.
  auto refs = store.repo().Delete(kBackground, {a.id, b.id, client.id}, traffic::kOriginProxy);
  ASSERT_TRUE(refs) << refs.error().Message();
  EXPECT_THAT(*refs, ElementsAre("a.request", "a.response"));
  EXPECT_EQ(Sequences(store), "3,4");
  EXPECT_EQ(store.Sql("SELECT group_concat(id) FROM exchange_search_docsize"), "3,4");
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_messages"), 0);
}

TEST(ClearTest, ClearsAnOriginAndRestartsNumberingWhenNothingIsLeft) {
  Store store;
  auto proxy = Started("2025-03-05T08:00:00Z", "p");
  auto client = Started("2025-03-05T08:00:00Z", "c");
  client.origin = traffic::kOriginClient;
  auto check = Started("2025-03-05T08:00:00Z", "u");
  check.origin = traffic::kOriginUptime;
  store.Save({proxy, client, check});
  ASSERT_TRUE(store.repo().SetBookmark(kBackground, {proxy.id}, traffic::kBookmarkRed));

  auto all = store.repo().BodyRefs(kBackground, {});
  ASSERT_TRUE(all);
  EXPECT_THAT(*all, UnorderedElementsAre("p.request", "c.request", "u.request", "p.response",
                                         "c.response", "u.response"));
  EXPECT_THAT(store.repo().BodyRefs(kBackground, traffic::kOriginClient).value(),
              ElementsAre("c.request", "c.response"));

  ASSERT_TRUE(store.repo().Clear(kBackground, {}));
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges"), 3);
  ASSERT_TRUE(store.repo().Clear(kBackground, traffic::kOriginProxy));
  ASSERT_TRUE(store.repo().Clear(kBackground, traffic::kOriginUptime));
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 3);
  EXPECT_EQ(store.Sql("SELECT group_concat(id) FROM exchange_search_docsize"), "2");
  ASSERT_TRUE(store.repo().Clear(kBackground, traffic::kOriginClient));
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 0);
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_search_docsize"), 0);
  EXPECT_EQ(store.Save({NewExchange("a.example", "/again")})[0].sequence, 1);
}

TEST(MessagesTest, KeepsTheFirstCopyAndPagesForward) {
  Store store;
  auto socket = NewExchange("ws.example", "/socket");
  auto message = [&](std::int64_t sequence, std::string body) {
    return traffic::Message{socket.id,
                            sequence,
                            sequence % 2 ? traffic::kDirectionOut : traffic::kDirectionIn,
                            traffic::kMessageText,
                            static_cast<std::int64_t>(body.size()) + 10,
                            sequence * 1'500'000,
                            std::move(body),
                            true};
  };
  // Messages may arrive before their exchange's row.
  ASSERT_TRUE(store.repo().SaveMessages(kBackground,
                                        {message(1, "one"), message(2, "two"), message(3, "")}));
  ASSERT_TRUE(store.repo().SaveMessages(
      kBackground, {message(2, "changed"), message(3, "changed"), message(4, "four")}));
  EXPECT_TRUE(store.repo().SaveMessages(kBackground, {}));

  auto all = store.repo().Messages(kBackground, socket.id, 0, 0);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[1], message(2, "two"));
  EXPECT_EQ((*all)[2].body, "");
  EXPECT_EQ((*all)[2].size, 10);
  EXPECT_EQ((*all)[0].offset, 1'500'000);
  EXPECT_EQ(store.Sql("SELECT offset_ms, body IS NULL FROM exchange_messages WHERE sequence = 3"),
            "4.5|1");

  auto page = store.repo().Messages(kBackground, socket.id, 2, 5000);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 2u);
  EXPECT_EQ(page->front().sequence, 3);
  EXPECT_EQ(store.repo().Messages(kBackground, socket.id, 0, 1).value().size(), 1u);

  // Stream totals need the row; without one nothing happens.
  EXPECT_EQ(store.repo().SaveStream(kBackground, socket.id, {1, 2, 3, 4, 5, 6'000'000}), false);
  store.Save({socket});
  EXPECT_EQ(store.repo().SaveStream(kBackground, socket.id, {1, 2, 3, 4, 5, 6'000'000}), true);
  EXPECT_EQ(store.Sql("SELECT stream_messages_in, stream_messages_out, stream_bytes_in, "
                      "stream_bytes_out, stream_duration_ms FROM exchanges"),
            "1|2|3|4|6.0");

  // Deleting the exchange removes its messages.
  ASSERT_TRUE(store.repo().Delete(kBackground, {socket.id}, traffic::kOriginProxy));
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_messages"), 0);
}

}  // namespace
}  // namespace dravo::sqlite
