/*
 * Checks how exchanges are written to SQLite, from the text and key forms of single columns up to
 * whole saves. A save gives new rows consecutive numbers, rewrites rows that are still pending
 * under the number they have, and keeps the full-text search index in step with the rows. The same
 * outcome is expected whether exchanges arrive as one batch, with work prepared ahead, or as
 * pieces pulled into one transaction. Results are judged both by the returned records and by SQL
 * run against the tables, including the index's own docsize table, which has a row for each
 * indexed entry. The last tests make an insert fail through a trigger and save from several
 * threads at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAre;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;

TEST(ExchangeCodecTest, HeadersKeepTheirStoredForm) {
  traffic::Header header = {{"b", {"2"}}, {"X-Html", {"<a&b>", "\u2028"}}, {"A", {"1", "\xff"}}};
  auto text = EncodeHeader(header);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, R"({"A":["1","\ufffd"],"X-Html":["\u003ca\u0026b\u003e","\u2028"],"b":["2"]})");
  EXPECT_EQ(EncodeHeader({}).value(), "{}");

  auto back = DecodeHeader(*text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ((*back)["X-Html"], (std::vector<std::string>{"<a&b>", "\u2028"}));
  for (std::string_view empty : {"", "{}"}) EXPECT_TRUE(DecodeHeader(empty).value().empty());
  // Each text breaks the expected shape at a different depth: the top level is no object, a value
  // is no list, a list item is no string, and the JSON ends too early. Callers get the same error
  // key for all four.
  for (std::string_view bad : {"[1]", R"({"A":"1"})", R"({"A":[1]})", "{"}) {
    auto failed = DecodeHeader(bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error().Key(), "platform.sqlite.error.parse-headers") << bad;
  }
}

// Without a seed and a sequence the text is a bare array of effects; with them it becomes an
// object that carries the array under "effects". A reader therefore has to accept both shapes, and
// the effects must come out equal from either.
TEST(ExchangeCodecTest, ChaosTextHasTwoFormsThatReadBackAlike) {
  traffic::ChaosRef chaos;
  chaos.rule_id = "r1";
  traffic::ChaosEffect delay;
  delay.kind = traffic::kEffectRequestDelay;
  delay.ms = 250;
  traffic::ChaosEffect hang;
  hang.kind = traffic::kEffectNetwork;
  hang.network = traffic::kNetworkHang;
  hang.ms = 30000;
  hang.limit_ms = 30000;
  hang.reason = traffic::kHangLimit;
  chaos.effects = {delay, hang};

  // Fields left unset are omitted, so the delay is stored with only its kind and ms while the hang
  // shows all five of its fields. The rule id set above has no place in this text.
  auto bare = EncodeChaos(chaos);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare,
            R"([{"kind":"request-delay","ms":250},)"
            R"({"kind":"network","ms":30000,"network":"hang","reason":"limit","limitMs":30000}])");
  chaos.seed = "s-1";
  chaos.sequence = 7;
  auto object = EncodeChaos(chaos);
  ASSERT_TRUE(object);
  // The first 32 characters end inside the "effects" name, which is enough to pin the order of
  // seed, sequence and effects without repeating the array.
  EXPECT_EQ(object->substr(0, 32), R"({"seed":"s-1","sequence":7,"effe)");

  // The spaces and newline around the object make sure that the choice between array and object
  // does not depend on the very first character.
  for (const auto& text : {*bare, "  " + *object + "\n"}) {
    auto decoded = DecodeChaos(text);
    ASSERT_TRUE(decoded) << decoded.error().Message();
    EXPECT_EQ(decoded->effects, chaos.effects);
  }
  EXPECT_EQ(DecodeChaos(*object)->seed, "s-1");
  EXPECT_EQ(DecodeChaos(*object)->sequence, 7u);
  EXPECT_EQ(DecodeChaos(*bare)->seed, "");
  EXPECT_EQ(EncodeChaos({}).value(), "[]");
  EXPECT_TRUE(DecodeChaos("").value().effects.empty());

  // Hangs stored before the reason was kept get the one their times imply.
  auto old = DecodeChaosEffects(R"([{"kind":"network","network":"hang","ms":1200,"limitMs":30000},)"
                                R"({"kind":"network","network":"hang","ms":30000,"limitMs":30000},)"
                                R"({"kind":"network","network":"hang","limitMs":30000}])");
  ASSERT_TRUE(old);
  // 1200 ms is short of the 30000 ms limit, so the client ended the hang; 30000 ms reaches it, so
  // the limit did. The third entry has no ms, which implies neither, and its reason stays empty.
  EXPECT_EQ((*old)[0].reason, traffic::kHangClient);
  EXPECT_EQ((*old)[1].reason, traffic::kHangLimit);
  EXPECT_TRUE((*old)[2].reason.empty());

  // The text is valid JSON and an object, but its effects are a number, so the failure comes from
  // the effects and not from the outer shape.
  auto broken = DecodeChaos(R"({"effects":3})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Key(), "platform.sqlite.error.parse-chaos-effects");
}

// In raw text "." sorts before "Z", which would put a time with a fraction ahead of the whole
// second it follows. The key removes both characters and gives the fraction a fixed width, so
// comparing keys as text compares the times.
TEST(ExchangeCodecTest, TimeKeysOrderStoredTimesWithinASecond) {
  // As text these sort 09.5Z, 09.51Z, 09Z, 10Z; as times 09Z, 09.5Z, 09.51Z, 10Z.
  const std::vector<std::string> stored = {"2025-03-05T07:08:09.5Z", "2025-03-05T07:08:09.51Z",
                                           "2025-03-05T07:08:09Z", "2025-03-05T07:08:10Z"};
  std::vector<std::string> keys;
  for (const auto& s : stored) keys.push_back(TimeKey(s));
  // The fraction is padded on the right to nine digits: no fraction becomes 000000000 and .5
  // becomes 500000000. Padding on the left would turn .5 into 5 nanoseconds and break the order.
  EXPECT_EQ(keys[2], "2025-03-05T07:08:09000000000");
  EXPECT_EQ(keys[0], "2025-03-05T07:08:09500000000");
  EXPECT_TRUE(keys[2] < keys[0] && keys[0] < keys[1] && keys[1] < keys[3]);

  // The SQL form gives the same key.
  Store store;
  auto connection = store.db().Acquire(kBackground);
  ASSERT_TRUE(connection);
  // The key exists twice, in C++ and as an SQL expression. A change to one must be made in the
  // other, or keys computed by the program stop matching those computed in a query.
  auto statement = connection->Prepare("SELECT " + TimeKeySQL("?1"));
  ASSERT_TRUE(statement);
  for (const auto& s : stored) {
    statement->Bind(1, s);
    ASSERT_TRUE(statement->Step().value_or(false));
    EXPECT_EQ(statement->Text(0), TimeKey(s)) << s;
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset has
    // to come before the next round, and after the text of this row has been read.
    statement->Reset();
  }
}

// The exchange_sequence value is the last number reserved, not a count of rows, so it can run
// ahead of the highest sequence in the table.
TEST(SaveBatchTest, NumbersNewExchangesInSaveOrder) {
  Store store;
  // An empty batch yields no records and reserves no numbers.
  EXPECT_TRUE(store.Save({}).empty());
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 0);

  auto first = store.Save({NewExchange("a.example", "/1"), NewExchange("a.example", "/2"),
                           NewExchange("a.example", "/3")});
  ASSERT_EQ(first.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].sequence, i + 1);
    EXPECT_FALSE(first[i].updated);
    EXPECT_EQ(first[i].exchange.Path(), "/" + std::to_string(i + 1));
  }
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 3);
  auto second = store.Save({NewExchange("a.example", "/4"), NewExchange("a.example", "/5")});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].sequence, 4);
  EXPECT_EQ(second[1].sequence, 5);

  // An identifier twice in one batch reserves two numbers; the second copy rewrites the first
  // while it is pending, and the unused number stays a gap.
  auto twice = NewExchange("a.example", "/twice");
  // The first copy must be pending for the second to replace it; a completed one would be left
  // alone and the second copy would give no record.
  twice.state = traffic::kStatePending;
  auto done = twice;
  done.state = traffic::kStateCompleted;
  auto repeated = store.Save({twice, done});
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated[0].sequence, 6);
  EXPECT_TRUE(repeated[1].updated);
  EXPECT_EQ(repeated[1].sequence, 6);
  // The previous batch reserved 6 and 7 but used only 6, so the next new row gets 8.
  EXPECT_EQ(store.Save({NewExchange("a.example", "/8")})[0].sequence, 8);
}

TEST(SaveBatchTest, WritesTheColumnsOfTheRecord) {
  Store store;
  // The query stays in the stored path but is dropped from the template, where the segment 42 is
  // replaced by {id}.
  auto e = NewExchange("api.example.com:8443", "/users/42/orders?page=2&q=%20x");
  // Adding 120 ms shows that trailing zeros of the fraction are cut: the start time is stored as
  // 09.12Z, not 09.120000000Z.
  e.started_at += std::chrono::nanoseconds(120'000'000);
  e.request.headers = {{"B", {"2"}}, {"A", {"1", "3"}}};
  auto none = NewExchange("b.example", "/gone");
  none.response.reset();
  auto failed = NewExchange("b.example", "/failed");
  failed.response.reset();
  failed.state = traffic::kStateFailed;
  failed.failure = traffic::Failure{"upstream", l10n::Phrase::Literal("connection refused")};
  // The check takes sequence 4 and gets a row like the others; only its search entry is left out,
  // so the index ends at 3.
  auto check = NewExchange("status.example", "/health");
  check.origin = traffic::kOriginUptime;
  store.Save({e, none, failed, check});

  // Header names are sorted on the way in: B was set before A, yet A comes first in the stored
  // text.
  EXPECT_EQ(store.Sql("SELECT host, path, path_template, status_code, status_class, started_at, "
                      "request_headers, response_body, ttfb_ms FROM exchanges WHERE sequence = 1"),
            "api.example.com:8443|/users/42/orders?page=2&q=%20x|/users/{id}/orders|200|success|"
            "2025-03-05T07:08:09.12Z|{\"A\":[\"1\",\"3\"],\"B\":[\"2\"]}|{\"ok\":true}|8.5");
  // Without a response: no status, empty headers, no body.
  EXPECT_EQ(store.Sql("SELECT status_code, status_class, response_headers, response_trailers, "
                      "response_media_kind, response_body IS NULL, failure_stage IS NULL, "
                      "failure_message IS NULL, failure_phrase, chaos_effects FROM exchanges "
                      "WHERE sequence IN (2, 3) ORDER BY sequence"),
            "0|pending|{}|{}|empty|1|1|1||[]\n0|failed|{}|{}|empty|1|0|0||[]");
  EXPECT_EQ(store.Sql("SELECT failure_stage, failure_message FROM exchanges WHERE sequence = 3"),
            "upstream|connection refused");
  // Monitoring checks are never searchable.
  EXPECT_EQ(store.Sql("SELECT group_concat(id) FROM exchange_search_docsize"), "1,2,3");
}

// A rewrite replaces what the exchange itself carries, but must keep the values that other calls
// have put on the row since: bookmark, stream counters, retained, contract drift and the embedded
// JSON mark.
TEST(SaveBatchTest, RewritesAPendingRowAndLeavesAFinishedOneAlone) {
  Store store;
  auto held = NewExchange("a.example", "/held");
  held.state = traffic::kStatePending;
  held.response.reset();
  held.request.headers = {{"X-Note", {"firstversion"}}};
  // Saving another exchange first gives the held one sequence 2, so a rewrite that picked the
  // wrong row or a new number would show.
  store.Save({NewExchange("a.example", "/other"), held});
  ASSERT_TRUE(store.repo().SetBookmark(kBackground, {held.id}, traffic::kBookmarkRed));
  // The last value is a duration in nanoseconds: 1'500'000 is read back below as 1.5 in
  // stream_duration_ms.
  ASSERT_TRUE(store.repo().SaveStream(kBackground, held.id, {3, 4, 100, 200, 0, 1'500'000}));
  store.Sql(
      "UPDATE exchanges SET retained = 1, contract_drift = 2, embedded_json = 1 WHERE sequence = "
      "2;");

  auto finished = held;
  finished.state = traffic::kStateCompleted;
  finished.request.headers = {{"X-Note", {"secondversion"}}};
  finished.response = NewExchange("a.example", "/held").response;
  auto records = store.Save({finished});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sequence, 2);
  EXPECT_TRUE(records[0].updated);
  // The saved exchange knows nothing of the bookmark, so the record has to take it from the stored
  // row.
  EXPECT_EQ(records[0].bookmark, traffic::kBookmarkRed);
  // The row keeps its number, and no new one is reserved for an exchange that is already stored.
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 2);
  EXPECT_EQ(store.Sql("SELECT state, status_code, bookmark, stream_messages_in, "
                      "stream_duration_ms, retained, contract_drift, embedded_json FROM "
                      "exchanges WHERE sequence = 2"),
            "completed|200|red|3|1.5|1|2|1");
  // The search row was replaced, not added to.
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_search_docsize"), 2);
  EXPECT_EQ(store.IndexCheck(), "ok");
  traffic::Filter search;
  // A search text matches the start of a word, so "secondver" finds "secondversion".
  search.search = "secondver";
  EXPECT_THAT(store.Listed(search), ElementsAre(2));
  // The old words must be gone too. An entry left behind would make the row turn up for text it no
  // longer holds.
  search.search = "firstversion";
  EXPECT_TRUE(store.Listed(search).empty());

  // A finished exchange is never overwritten.
  auto again = finished;
  again.state = traffic::kStateFailed;
  // A save that is ignored for this reason is not an error; it just gives no record, so callers
  // cannot assume one record per exchange.
  EXPECT_TRUE(store.Save({again}).empty());
  EXPECT_EQ(store.Sql("SELECT state FROM exchanges WHERE sequence = 2"), "completed");
}

TEST(SaveBatchTest, OneBatchAddingAndRewritingRowsLeavesTheSearchIndexInStep) {
  Store store;
  auto noted = [](std::string path, std::string note) {
    auto e = NewExchange("a.example", path);
    e.request.headers = {{"X-Note", {std::move(note)}}};
    e.state = traffic::kStatePending;
    return e;
  };
  // The exchange is taken by value and its id is kept, so the result counts as a later state of
  // the same exchange and lands on the same row.
  auto finished = [](traffic::Exchange e, std::string note) {
    e.request.headers = {{"X-Note", {std::move(note)}}};
    e.state = traffic::kStateCompleted;
    return e;
  };
  auto stored = noted("/stored", "storedbefore");
  store.Save({stored, NewExchange("b.example", "/kept")});
  // A stored pending row finished, a new one written twice, a new monitoring check and a new row.
  auto fresh = noted("/fresh", "freshbefore");
  auto check = finished(noted("/health", "healthnote"), "healthnote");
  check.origin = traffic::kOriginUptime;
  // With 1 and 2 already taken, the finished stored row stays at 1, fresh gets 3, the check 4, the
  // second copy of fresh goes back to 3, and the new row gets 5. Index entries for added,
  // rewritten and skipped rows are thus mixed within one save.
  auto records =
      store.Save({finished(stored, "storedafter"), fresh, check, finished(fresh, "freshafter"),
                  finished(noted("/new", "newnote"), "newnote")});
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[3].sequence, 3);
  EXPECT_TRUE(records[3].updated);
  EXPECT_EQ(store.IndexCheck(), "ok");
  EXPECT_EQ(store.Sql("SELECT group_concat(id) FROM exchange_search_docsize"), "1,2,3,5");
  for (auto [text, expected] : {std::pair{"storedafter", 1}, {"freshafter", 3}, {"newnote", 5}}) {
    traffic::Filter search;
    search.search = text;
    EXPECT_THAT(store.Listed(search), ElementsAre(expected)) << text;
  }
  // The first two notes were replaced and the third belongs to the monitoring check, so a hit on
  // any of them would mean a stale or unwanted entry.
  for (auto text : {"storedbefore", "freshbefore", "healthnote"}) {
    traffic::Filter search;
    search.search = text;
    EXPECT_TRUE(store.Listed(search).empty()) << text;
  }
}

// Both stores hold the same rows, each with a sound index holding the entries `indexed` that
// finds every text once.
void ExpectAlike(Store& reference, Store& other, std::string_view indexed,
                 std::initializer_list<std::string_view> texts) {
  // All columns are compared, ids included, so both stores must be filled from the same exchange
  // objects; two separate calls of NewExchange would give different rows.
  const std::string dump = "SELECT * FROM exchanges ORDER BY sequence";
  EXPECT_EQ(other.Sql(dump), reference.Sql(dump));
  for (Store* store : {&reference, &other}) {
    EXPECT_EQ(store->IndexCheck(), "ok");
    EXPECT_EQ(store->Sql("SELECT group_concat(id) FROM exchange_search_docsize"), indexed);
    for (auto text : texts) {
      traffic::Filter search;
      search.search = std::string(text);
      EXPECT_EQ(store->Listed(search).size(), 1u) << text;
    }
  }
}

// Rows and search entries are made from the exchanges, ahead of the save or in it, and entries
// are taken out with texts made from the stored rows: both ways must write the same rows and an
// index that agrees with them (header text that is not UTF-8, no response, an uptime check, a
// row added and rewritten in one batch).
TEST(SaveBatchTest, PreparedAheadOrNotTheRowsAndTheirSearchEntriesAgree) {
  auto odd = NewExchange("a.example", "/odd");
  // These bytes are not valid UTF-8 and change when stored. The search entry has to be built from
  // the changed text, because the later rewrite removes it with text made from the stored row; if
  // the two differed, the index would no longer agree with its rows.
  odd.request.headers = {{"X-Raw\xff", {"caf\xe9 oddvalue"}}, {"Accept", {"*/*"}}};
  odd.response->headers = {{"X-Back", {"\xc3 backvalue"}}};
  odd.state = traffic::kStatePending;
  auto bare = NewExchange("b.example", "/bare");
  bare.response.reset();
  bare.state = traffic::kStatePending;
  auto check = NewExchange("c.example", "/health");
  check.origin = traffic::kOriginUptime;
  auto twice = NewExchange("d.example", "/twice");
  twice.state = traffic::kStatePending;
  auto twice_done = twice;
  twice_done.state = traffic::kStateCompleted;
  twice_done.request.headers["X-Done"] = {"donevalue"};
  auto later = odd;
  later.state = traffic::kStateCompleted;
  later.request.headers["X-Later"] = {"latervalue"};
  auto bare_done = bare;
  bare_done.state = traffic::kStateFailed;
  // The first batch numbers odd 1, bare 2, check 3 and twice 4, and rewrites 4 within the same
  // save. The second rewrites 1 and 2 from rows stored by an earlier save. Without the check this
  // leaves entries 1, 2 and 4.
  const std::vector<std::vector<traffic::Exchange>> batches = {
      {odd, bare, check, twice, twice_done}, {later, bare_done}};

  Store plain, ahead;
  for (const auto& batch : batches) {
    plain.Save(batch);
    std::vector<traffic::Prepared> prepared;
    // Prepared work is matched to the batch by position, so there is one item for each exchange,
    // in the same order.
    for (const auto& e : batch) prepared.push_back(ahead.repo().Prepare(e));
    auto saved = ahead.repo().SavePrepared(kBackground, batch, prepared);
    ASSERT_TRUE(saved) << saved.error().Message();
    // The rows rewritten here are all still pending, so no exchange is dropped and the counts
    // agree.
    EXPECT_EQ(saved->size(), batch.size());
  }
  ExpectAlike(plain, ahead, "1,2,4", {"oddvalue", "backvalue", "latervalue", "donevalue"});
}

// Pieces pulled one after another into one transaction: the same rows, records and search
// entries as one batch of all of them, across pieces a pending row rewritten and repeats, with
// and without work prepared ahead; nothing visible before the commit.
TEST(SaveBatchTest, PulledPiecesSaveWhatOneBatchOfThemSaves) {
  auto noted = [](std::string host, std::string note, traffic::State state) {
    auto e = NewExchange(host, "/" + note);
    // The note may be moved away only here, after the path has been built from it.
    e.request.headers = {{"X-Note", {std::move(note)}}};
    e.state = state;
    return e;
  };
  auto odd = noted("a.example", "oddvalue", traffic::kStatePending);
  auto bare = noted("b.example", "barevalue", traffic::kStatePending);
  bare.response.reset();
  auto check = noted("c.example", "checkvalue", traffic::kStateCompleted);
  check.origin = traffic::kOriginUptime;
  auto later = odd;
  later.state = traffic::kStateCompleted;
  later.request.headers["X-Later"] = {"latervalue"};
  auto bare_done = bare;
  bare_done.state = traffic::kStateFailed;
  auto twice = noted("d.example", "twicevalue", traffic::kStateCompleted);
  // later rewrites a row added by the piece before it, the empty piece must not end the pulling,
  // and the last piece repeats an exchange that is already completed.
  const std::vector<std::vector<traffic::Exchange>> pieces = {
      {odd, bare}, {check, later}, {}, {bare_done, twice, twice}};

  Store batch, pulled;
  std::vector<traffic::Exchange> all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  auto one = batch.repo().SaveBatch(kBackground, all);
  ASSERT_TRUE(one) << one.error().Message();

  std::size_t asked = 0;
  auto saved = pulled.repo().SavePulled(kBackground, [&](traffic::Piece& piece) {
    // Returning false is what ends the pulling and lets the transaction commit; an empty piece
    // with true just leads to the next call.
    if (asked == pieces.size()) {
      // Within the transaction: nothing of it is visible to another connection yet.
      EXPECT_EQ(pulled.Sql("SELECT count(*) FROM exchanges"), "0");
      return false;
    }
    piece.exchanges = pieces[asked];
    // Every other piece was prepared ahead.
    if (asked % 2 == 0) {
      for (const auto& e : piece.exchanges) piece.prepared.push_back(pulled.repo().Prepare(e));
    }
    ++asked;
    return true;
  });
  ASSERT_TRUE(saved) << saved.error().Message();
  auto described = [](const std::vector<traffic::Record>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) {
      // A record reads as id#sequence, with a star when it rewrote a row, so one comparison covers
      // identity, number, order and the updated flag.
      out.push_back(r.exchange.id.String() + "#" + std::to_string(r.sequence) +
                    (r.updated ? "*" : ""));
    }
    return out;
  };
  EXPECT_EQ(described(*saved), described(*one));
  // Seven exchanges were handed over, but the second copy of the completed one is ignored and
  // gives no record.
  EXPECT_EQ(saved->size(), 6u);
  ExpectAlike(batch, pulled, "1,2,4", {"oddvalue", "latervalue", "barevalue", "twicevalue"});
}

// The pieces share one transaction, so a failure in the second must also undo the first, which had
// already been written.
TEST(SaveBatchTest, AFailedPieceLeavesNothingOfItsTransactionAndNoMoreIsPulled) {
  Store store;
  store.Save({NewExchange("a.example", "/kept")});
  // The trigger is created after the first save and fires for one host only. RAISE(ABORT) undoes
  // just the failing statement and leaves the transaction open, so rows written before it vanish
  // only if the save rolls back.
  store.Sql(
      "CREATE TRIGGER refuse BEFORE INSERT ON exchanges WHEN NEW.host = 'boom.example' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const std::vector<std::vector<traffic::Exchange>> pieces = {{NewExchange("a.example", "/lost")},
                                                              {NewExchange("boom.example", "/x")},
                                                              {NewExchange("a.example", "/never")}};
  std::size_t asked = 0;
  auto saved = store.repo().SavePulled(kBackground, [&](traffic::Piece& piece) {
    if (asked == pieces.size()) return false;
    piece.exchanges = pieces[asked++];
    return true;
  });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Key(), "platform.sqlite.error.write-exchange");
  // The counter stops at 2: the callback is not asked again once a piece has failed.
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges"), 1);
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_search_docsize"), 1);
  // The numbers are reserved inside the same transaction, so the rollback gives them back and no
  // gap is left.
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 1);
}

TEST(SaveBatchTest, AFailureLeavesNothingOfTheBatch) {
  Store store;
  store.Save({NewExchange("a.example", "/kept")});
  store.Sql(
      "CREATE TRIGGER refuse BEFORE INSERT ON exchanges WHEN NEW.host = 'boom.example' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto bad = NewExchange("boom.example", "/x");
  // The good exchange comes first, so it has been handled by the time the insert of the second is
  // refused.
  auto saved = store.repo().SaveBatch(kBackground, {NewExchange("a.example", "/lost"), bad});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Key(), "platform.sqlite.error.write-exchange");
  // The error names the exchange that failed, not just the batch, and its message passes on the
  // text raised by the database.
  EXPECT_EQ(saved.error().GetArgs().at("exchange").Plain(), bad.id.String());
  EXPECT_THAT(saved.error().Message(), ::testing::HasSubstr("refused"));
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchanges"), 1);
  EXPECT_EQ(store.Int("SELECT count(*) FROM exchange_search_docsize"), 1);
  EXPECT_EQ(store.Int("SELECT value FROM exchange_sequence"), 1);
}

// Four threads share one store. Reserving numbers must be atomic across them, or two batches could
// be given overlapping blocks.
TEST(SaveBatchTest, ConcurrentBatchesGetSeparateBlocks) {
  Store store;
  constexpr int kThreads = 4, kBatches = 10, kSize = 16;
  // The outer vector gets its full size before the threads start and each thread appends only to
  // its own element, so no lock is needed.
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  {
    // A jthread joins when it is destroyed, so the end of this block waits for all the threads
    // before the results are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int b = 0; b < kBatches; ++b) {
          std::vector<traffic::Exchange> batch;
          for (int i = 0; i < kSize; ++i) batch.push_back(NewExchange("c.example", "/c"));
          auto records = store.repo().SaveBatch(kBackground, batch);
          if (!records) {
            ADD_FAILURE() << records.error().Message();
            // This leaves only the thread's lambda; the other threads go on, and the count below
            // then falls short as well.
            return;
          }
          // Each batch's numbers are one consecutive block.
          for (int i = 1; i < kSize; ++i) {
            EXPECT_EQ((*records)[i].sequence, (*records)[0].sequence + i);
          }
          for (const auto& r : *records) seen[t].push_back(r.sequence);
        }
      });
    }
  }
  std::set<std::int64_t> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kBatches * kSize});
  // 640 different numbers (4 x 10 x 16) with a highest value of 640 leave no room for gaps when
  // numbering starts at 1.
  EXPECT_EQ(*all.rbegin(), kThreads * kBatches * kSize);
}

}  // namespace
}  // namespace dravo::sqlite
