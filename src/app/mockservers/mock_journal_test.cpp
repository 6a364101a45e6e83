#include "app/mockservers/mock_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/event_hub.h"
#include "mockserver/server.h"
#include "testing/command.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Field;
using Clock = std::chrono::steady_clock;

// A hit answered by an endpoint; `size` below 0 means the body's own size, and a body of none
// stands for one the engine did not copy.
mockserver::Hit Answered(std::optional<std::string> body,
                         std::string content_type = "application/json", std::int64_t size = -1) {
  mockserver::HitResponse response;
  response.header = {{"Content-Type", {content_type}}};
  response.size = size >= 0 ? size : (body ? std::ssize(*body) : 0);
  if (body) response.body = std::make_shared<const std::string>(std::move(*body));
  mockserver::Hit hit;
  hit.method = "GET";
  hit.path = "/items";
  hit.status = 200;
  hit.outcome = mockserver::kOutcomeMock;
  hit.mock_id = "e1";
  hit.mock_name = "items";
  hit.duration = 1234567ns;
  hit.response = std::move(response);
  return hit;
}

mockserver::Hit Missed() {
  mockserver::Hit hit;
  hit.method = "GET";
  hit.path = "/nope";
  hit.status = 404;
  hit.outcome = mockserver::kOutcomeMissing;
  return hit;
}

std::vector<std::int64_t> Sequences(const std::vector<MockHit>& hits) {
  std::vector<std::int64_t> out;
  for (const auto& hit : hits) out.push_back(hit.sequence);
  return out;
}

// The batches a listener received, with the time each came.
class Batches {
 public:
  base::Subscription Watch(base::EventHub& events) {
    return events.Subscribe<MockHitsRecorded>([this](const MockHitsRecorded& hits) {
      std::lock_guard lock(mu_);
      batches_.push_back(hits.batch);
      times_.push_back(Clock::now());
      cv_.notify_all();
    });
  }
  // Every hit announced once the hit numbered `sequence` came, or when the limit passed.
  std::vector<MockHit> WaitForSequence(std::int64_t sequence,
                                       std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] {
      return !batches_.empty() && !batches_.back().empty() &&
             batches_.back().back().sequence >= sequence;
    });
    std::vector<MockHit> all;
    for (const auto& batch : batches_) all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }
  // The batches once `count` came, or when the limit passed.
  std::vector<std::vector<MockHit>> WaitFor(std::size_t count,
                                            std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return batches_.size() >= count; });
    return batches_;
  }
  Clock::time_point Time(std::size_t i) {
    std::lock_guard lock(mu_);
    return times_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<MockHit>> batches_;
  std::vector<Clock::time_point> times_;
};

TEST(MockJournal, RecordsTheEngineHit) {
  MockJournal journal;
  auto hit = Answered(R"({"a":1})");
  hit.client = "127.0.0.1";
  hit.query = "q=1";
  hit.secure = true;
  hit.chaos.rule_id = "r1";
  journal.Record("srv", hit);
  journal.Record("srv", Missed());

  auto hits = journal.List();
  ASSERT_EQ(hits.size(), 2u);
  const auto& first = hits[0];
  EXPECT_EQ(first.sequence, 1);
  EXPECT_EQ(first.server_id, "srv");
  EXPECT_EQ(first.client, "127.0.0.1");
  EXPECT_EQ(first.query, "q=1");
  EXPECT_TRUE(first.secure);
  EXPECT_EQ(first.endpoint_id, "e1");
  EXPECT_EQ(first.endpoint, "items");
  EXPECT_DOUBLE_EQ(first.duration_ms, 1.234);  // whole microseconds
  EXPECT_EQ(first.chaos.rule_id, "r1");
  EXPECT_TRUE(first.HasResponse());
  // A miss has no response to open.
  EXPECT_FALSE(hits[1].HasResponse());
  EXPECT_FALSE(journal.Response(2));
  EXPECT_FALSE(journal.Response(99));
}

TEST(MockJournal, KeepsTextLikeBodiesWithinThePerHitLimit) {
  const std::string big_json = "[" + std::string(2 * 1024 * 1024, ' ') + "]";
  struct Case {
    const char* name;
    mockserver::Hit hit;
    traffic::Kind kind;
    bool kept;
    MockBodyMissing missing;
    std::int64_t limit;
  };
  const Case cases[] = {
      {"small json", Answered(R"({"a":1})"), traffic::kKindJSON, true, {}, 0},
      {"html", Answered("<p>hi</p>", "text/html"), traffic::kKindHTML, true, {}, 0},
      {"json the engine did not copy", Answered(std::nullopt, "application/json", 2 << 20),
       traffic::kKindJSON, false, kBodyNotKept, kMockHitBodyKeepLimit},
      {"json over the limit", Answered(big_json), traffic::kKindJSON, false, kBodyNotKept,
       kMockHitBodyKeepLimit},
      {"png", Answered("\x89PNG\r\n\x1a\n", "image/png"), traffic::kKindImage, false, kBodyNotKept,
       kMockHitBodyKeepLimit},
      {"empty", Answered(""), traffic::kKindEmpty, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MockJournal journal;
    journal.Record("srv", c.hit);
    auto response = journal.Response(1);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, c.kind);
    EXPECT_EQ(response->missing, c.missing);
    EXPECT_EQ(response->limit, c.limit);
    EXPECT_EQ(response->size, c.hit.response->size);
    EXPECT_EQ(response->header.ContentType(), c.hit.response->header.ContentType());
    ASSERT_EQ(response->body != nullptr, c.kept);
    if (c.kept) {
      EXPECT_EQ(*response->body, *c.hit.response->body);
    }
  }
}

TEST(MockHitBodies, StoresEqualBodiesOnceUntilTheLastResponseGoes) {
  MockHitBodies bodies;
  auto report = *Answered(R"({"same":true})").response;
  auto other = *Answered(R"({"sane":true})").response;  // as long, one byte apart
  auto kept = [&](const mockserver::HitResponse& r) {
    auto prepared = bodies.Prepare(r);
    bodies.Keep(prepared);
    return prepared.response;
  };
  auto a = kept(report);
  auto b = kept(report);
  auto c = kept(other);
  EXPECT_EQ(a->body, b->body);
  EXPECT_EQ(bodies.Count(), 2u);
  EXPECT_EQ(bodies.Total(), std::ssize(*report.body) + std::ssize(*other.body));

  bodies.Release(*a);
  EXPECT_EQ(bodies.Count(), 2u);
  EXPECT_EQ(*b->body->data, *report.body);
  bodies.Release(*b);
  bodies.Release(*c);
  EXPECT_EQ(bodies.Count(), 0u);
  EXPECT_EQ(bodies.Total(), 0);
  // Gone means gone: the same bytes again are stored anew.
  auto d = kept(report);
  ASSERT_TRUE(d->body);
  EXPECT_EQ(*d->body->data, *report.body);
  EXPECT_EQ(bodies.Total(), std::ssize(*report.body));
}

TEST(MockJournal, ClearingOneServerKeepsASharedBodyForTheOther) {
  MockJournal journal;
  journal.Record("a", Answered(R"({"same":true})"));
  journal.Record("b", Answered(R"({"same":true})"));
  EXPECT_EQ(journal.Response(1)->body, journal.Response(2)->body);
  journal.Reset("a");
  EXPECT_FALSE(journal.Response(1));
  ASSERT_TRUE(journal.Response(2)->body);
  EXPECT_EQ(*journal.Response(2)->body, R"({"same":true})");
}

// 600 distinct bodies of 30 KiB outgrow the 16 MiB budget only if the 100 trimmed hits kept
// theirs: the newest 500 must all still hold their bodies.
TEST(MockJournal, KeepsTheNewest500AndLetsTheOthersBodiesGo) {
  MockJournal journal;
  for (int i = 1; i <= 600; ++i) {
    journal.Record("srv", Answered(std::to_string(i) + std::string(30 * 1024, 'x'), "text/plain"));
  }
  auto hits = journal.List();
  ASSERT_EQ(hits.size(), kMockHitsKept);
  EXPECT_EQ(hits.front().sequence, 101);
  EXPECT_EQ(hits.back().sequence, 600);
  EXPECT_FALSE(journal.Response(100));
  for (std::int64_t sequence : {101, 350, 600}) {
    auto response = journal.Response(sequence);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->missing.empty()) << sequence;
    ASSERT_TRUE(response->body) << sequence;
    EXPECT_TRUE(response->body->starts_with(std::to_string(sequence))) << sequence;
  }
}

// A request head may be 1 MiB: the journal keeps the start of each long text, marked, and the
// texts of all its hits within their budget, the newest first.
TEST(MockJournal, CutsLongTextsAndKeepsTheirBytesWithinTheBudget) {
  MockJournal journal;
  auto split = Missed();
  split.query = std::string(kMockHitTextLimit - 1, 'q') + "жж";  // the limit splits a letter
  journal.Record("srv", split);
  journal.Record("srv", Missed());
  auto hits = journal.List();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].query, std::string(kMockHitTextLimit - 1, 'q'));
  EXPECT_EQ(hits[0].path, "/nope");
  EXPECT_TRUE(hits[0].cut);
  EXPECT_FALSE(hits[1].cut);

  // Nor inside a percent escape: the escape goes whole, other percent signs stay text.
  const std::string a(kMockHitTextLimit - 2, 'a');
  const struct {
    std::string path, kept;
  } escapes[] = {
      {a + "b%41c", a + "b"},   // the limit falls after the '%'
      {a + "%41c", a},          // after its first digit
      {a + "b%c", a + "b%"},    // no escape: a '%' and a letter
      {a + "%4z", a + "%4"},    // not one either
      {a + "%ж", a + "%"},      // nor here, and the letter is not split
      {a + "x%%41", a + "x%"},  // a '%' before another is no escape
  };
  for (const auto& e : escapes) {
    auto hit = Missed();
    hit.path = e.path;
    journal.Record("srv", std::move(hit));
  }
  hits = journal.List();
  ASSERT_EQ(hits.size(), 2u + std::size(escapes));
  for (std::size_t i = 0; i < std::size(escapes); ++i) {
    EXPECT_EQ(hits[2 + i].path, escapes[i].kept) << escapes[i].path.substr(a.size());
    EXPECT_TRUE(hits[2 + i].cut);
  }

  const std::string huge(900'000, 'x');
  for (std::size_t i = 0; i < kMockHitsKept; ++i) {
    auto hit = Answered("{}");
    hit.method = huge;
    hit.path = "/" + huge;
    hit.query = "q=" + huge;
    journal.Record("srv", std::move(hit));
  }
  hits = journal.List();
  std::int64_t bytes = 0;
  for (const auto& hit : hits) {
    bytes += std::ssize(hit.server_id) + std::ssize(hit.client) + std::ssize(hit.method) +
             std::ssize(hit.path) + std::ssize(hit.query) + std::ssize(hit.outcome) +
             std::ssize(hit.endpoint_id) + std::ssize(hit.endpoint);
  }
  EXPECT_LE(bytes, kMockHitTextsLimit);
  EXPECT_GT(bytes, kMockHitTextsLimit - static_cast<std::int64_t>(4 * kMockHitTextLimit));
  ASSERT_GT(hits.size(), 100u);
  EXPECT_LT(hits.size(), kMockHitsKept);
  EXPECT_EQ(hits.back().sequence, std::int64_t(kMockHitsKept + 2 + std::size(escapes)));
  EXPECT_EQ(hits.back().path.size(), kMockHitTextLimit);
  EXPECT_TRUE(hits.back().path.starts_with("/x"));
  EXPECT_TRUE(hits.back().cut);
  // A trimmed hit lets its body go.
  EXPECT_FALSE(journal.Response(hits.front().sequence - 1));
  EXPECT_TRUE(journal.Response(hits.front().sequence));
}

// A burst larger than the list: its batch brings the hits the list keeps, as answered; the older
// ones were numbered and left.
TEST(MockJournal, AnnouncesTheNewestOfABurstLargerThanTheList) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  Batches batches;
  auto watched = batches.Watch(*events);
  for (int i = 1; i <= 600; ++i)
    journal.Record("srv", Answered(R"({"n":)" + std::to_string(i) + "}"));
  journal.Record("srv", Missed());
  auto got = batches.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), kMockHitsKept);
  for (std::size_t i = 0; i + 1 < kMockHitsKept; ++i) {
    ASSERT_EQ(got[0][i].sequence, std::int64_t(i + 102));
    ASSERT_TRUE(got[0][i].HasResponse()) << i;
    ASSERT_EQ(got[0][i].endpoint_id, "e1") << i;
  }
  EXPECT_EQ(got[0].back().sequence, 601);
  EXPECT_FALSE(got[0].back().HasResponse());
  EXPECT_FALSE(journal.Response(101));
  ASSERT_TRUE(journal.Response(102) && journal.Response(102)->body);
  EXPECT_EQ(*journal.Response(600)->body, R"({"n":600})");
}

// Each server numbers its own hits, those that left the list at once included, so the newest
// tells how many it answered; clearing a server starts its numbers again and leaves the other's.
TEST(MockJournal, NumbersEachServersHitsUntilCleared) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  Batches batches;
  auto watched = batches.Watch(*events);
  for (int i = 0; i < 700; ++i) journal.Record(i % 7 == 0 ? "b" : "a", Missed());
  auto got = batches.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  const auto newest = [](const std::vector<MockHit>& hits, std::string_view server) {
    auto at = std::ranges::find(hits.rbegin(), hits.rend(), server, &MockHit::server_id);
    return at == hits.rend() ? 0 : at->server_sequence;
  };
  EXPECT_EQ(newest(got[0], "a"), 600);
  EXPECT_EQ(newest(got[0], "b"), 100);
  EXPECT_EQ(newest(journal.List(), "a"), 600);

  journal.Reset("b");
  journal.Record("b", Missed());
  journal.Record("a", Missed());
  const auto hits = journal.List();
  EXPECT_EQ(newest(hits, "b"), 1);
  EXPECT_EQ(newest(hits, "a"), 601);
}

// While the journal's thread is held up, a request thread's queue fills: the hits beyond it are
// not kept but counted for their server, the next batch says so, and clearing forgets the count.
TEST(MockJournal, CountsTheHitsThatFindTheQueueFull) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events, 5ms);
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  bool released = false;
  std::vector<std::optional<std::vector<MockHitsNotKept>>> counts;
  auto listened = events->Subscribe<MockHitsRecorded>([&](const MockHitsRecorded& hits) {
    std::unique_lock lock(mu);
    counts.push_back(hits.not_kept ? std::optional(*hits.not_kept) : std::nullopt);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  journal.Record("a", Missed());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return held; }));
  }
  // One thread fills one queue; the journal's thread is inside the listener and takes nothing.
  constexpr int kSent = 3000;
  constexpr auto kRoom = static_cast<std::int64_t>(kMockHitsQueued / 8);
  std::jthread sender([&journal] {
    for (int i = 0; i < kSent; ++i) journal.Record(i % 2 ? "a" : "b", Missed());
  });
  sender.join();
  {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  const auto not_kept = journal.NotKept();
  ASSERT_EQ(not_kept.size(), 2u);
  EXPECT_EQ(not_kept[0].server_id, "a");
  EXPECT_EQ(not_kept[1].server_id, "b");
  EXPECT_EQ(not_kept[0].count + not_kept[1].count, kSent - kRoom);
  EXPECT_EQ(journal.List().back().sequence, 1 + kRoom);

  // The batch after the first brings the counts, the one after that nothing new.
  const auto until = Clock::now() + 5s;
  const auto batches = [&] {
    std::lock_guard lock(mu);
    return counts.size();
  };
  while (batches() < 2 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  journal.Record("a", Missed());
  while (batches() < 3 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_FALSE(counts[0]);
    ASSERT_TRUE(counts[1]);
    EXPECT_EQ(*counts[1], not_kept);
    EXPECT_FALSE(counts[2]);
  }
  journal.Reset("b");
  ASSERT_EQ(journal.NotKept().size(), 1u);
  EXPECT_EQ(journal.NotKept()[0].server_id, "a");
  journal.Reset("");
  EXPECT_TRUE(journal.NotKept().empty());
}

TEST(MockJournal, EvictsTheOldestBodiesBeyondTheBudget) {
  MockJournal journal;
  for (int i = 1; i <= 17; ++i) {
    journal.Record("srv", Answered(std::string(kMockHitBodyKeepLimit - 1, 'a' + i), "text/plain"));
  }
  auto oldest = journal.Response(1);
  EXPECT_EQ(oldest->missing, kBodyEvicted);
  EXPECT_EQ(oldest->limit, kMockHitBodiesLimit);
  EXPECT_FALSE(oldest->body);
  for (std::int64_t sequence : {2, 17}) {
    EXPECT_TRUE(journal.Response(sequence)->body) << sequence;
  }
}

TEST(MockJournal, AnnouncesABurstAsOneBatchAfterTheDelay) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  Batches batches;
  auto watched = batches.Watch(*events);
  const auto first = Clock::now();
  for (int i = 0; i < 10; ++i) journal.Record("srv", Missed());
  auto got = batches.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(Sequences(got[0]), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_GE(batches.Time(0) - first, kMockHitBatchDelay);
  // Nothing more goes out for the same hits.
  EXPECT_EQ(batches.WaitFor(2, 400ms).size(), 1u);
}

TEST(MockJournal, LaterHitsDoNotPushTheBatchBack) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  Batches batches;
  auto watched = batches.Watch(*events);
  // Hits keep coming every 10 ms; a timer moved by each would never fire.
  const auto until = Clock::now() + 3s;
  while (batches.WaitFor(1, 10ms).empty() && Clock::now() < until) journal.Record("srv", Missed());
  auto got = batches.WaitFor(1, 0ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GT(got[0].size(), 1u);
  // The hits after the first batch make the next one.
  journal.Record("srv", Missed());
  got = batches.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].front().sequence, got[0].back().sequence + 1);
}

TEST(MockJournal, ResetDropsPendingHitsOfTheClearedServers) {
  struct Case {
    const char* cleared;
    std::vector<std::string> listed;     // servers of the hits left, in order
    std::vector<std::string> announced;  // servers of the hits in the next batch
  };
  const Case cases[] = {
      {"", {"c"}, {"c"}},
      {"a", {"b", "c"}, {"b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cleared);
    auto events = std::make_shared<base::EventHub>();
    MockJournal journal(events);
    Batches batches;
    auto watched = batches.Watch(*events);
    journal.Record("a", Missed());
    journal.Record("b", Missed());
    journal.Reset(c.cleared);
    journal.Record("c", Missed());

    auto got = batches.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    std::vector<std::string> announced;
    for (const auto& hit : got[0]) announced.push_back(hit.server_id);
    EXPECT_EQ(announced, c.announced);
    std::vector<std::string> listed;
    for (const auto& hit : journal.List()) listed.push_back(hit.server_id);
    EXPECT_EQ(listed, c.listed);
    // Numbers go on after a clear.
    EXPECT_EQ(journal.List().back().sequence, 3);
  }
}

TEST(MockJournal, ListenersRunInOrderOutsideTheLock) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  auto first = events->Subscribe<MockHitsRecorded>([&](const MockHitsRecorded& hits) {
    // Calls back into the journal from the timer thread.
    auto listed = journal.List();
    auto response = journal.Response(hits.batch.front().sequence);
    std::lock_guard lock(mu);
    calls.push_back("first " + std::to_string(listed.size()) + " " +
                    std::to_string(response.has_value()));
  });
  auto second = events->Subscribe<MockHitsRecorded>([&](const MockHitsRecorded& hits) {
    std::lock_guard lock(mu);
    calls.push_back("second " + std::to_string(hits.batch.size()));
    cv.notify_all();
  });
  journal.Record("srv", Answered("{}"));
  std::unique_lock lock(mu);
  cv.wait_for(lock, 5s, [&] { return calls.size() >= 2; });
  EXPECT_THAT(calls, ElementsAre("first 1 1", "second 1"));
}

// Request threads record at once while a listener reads the journal back: every hit is
// numbered once and listed in order, and the batches bring the newest hits, each once.
TEST(MockJournal, ConcurrentRecordsAreEachNumberedAndAnnouncedOnce) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  std::mutex mu;
  std::vector<std::int64_t> announced;
  auto listened = events->Subscribe<MockHitsRecorded>([&](const MockHitsRecorded& hits) {
    (void)journal.List();
    (void)journal.Response(hits.batch.back().sequence);
    std::lock_guard lock(mu);
    for (const auto& hit : hits.batch) announced.push_back(hit.sequence);
  });
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  constexpr std::int64_t kAll = kThreads * kEach;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&journal, t] {
        for (int i = 0; i < kEach; ++i) {
          journal.Record("srv", Answered(R"({"t":)" + std::to_string(t % 2) + "}"));
        }
      });
    }
  }
  auto hits = journal.List();
  ASSERT_EQ(hits.size(), kMockHitsKept);
  EXPECT_EQ(hits.back().sequence, kAll);
  EXPECT_TRUE(std::ranges::is_sorted(hits, {}, &MockHit::sequence));
  EXPECT_TRUE(journal.NotKept().empty());
  const auto until = Clock::now() + 5s;
  const auto newest_announced = [&] {
    std::lock_guard lock(mu);
    return !announced.empty() && announced.back() == kAll;
  };
  while (!newest_announced() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  std::lock_guard lock(mu);
  // In the order numbered, each once, the list's hits among them.
  ASSERT_FALSE(announced.empty());
  for (std::size_t i = 1; i < announced.size(); ++i) ASSERT_LT(announced[i - 1], announced[i]);
  const auto first_listed = kAll - std::int64_t{kMockHitsKept} + 1;
  auto listed = std::ranges::find(announced, first_listed);
  ASSERT_NE(listed, announced.end());
  EXPECT_EQ(announced.end() - listed, std::ptrdiff_t{kMockHitsKept});
}

// Request threads record at full speed: the batches bring every hit once, numbered in the order
// they came, each thread's hits in the order it recorded them, and the list ends with the newest.
TEST(MockJournal, KeepsEveryHitInOrderUnderLoad) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events, 5ms);
  Batches batches;
  auto watched = batches.Watch(*events);
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&journal, t] {
        for (int i = 0; i < kEach; ++i) {
          auto hit = Answered(R"({"n":)" + std::to_string(i) + "}");
          hit.path = "/" + std::to_string(t) + "/" + std::to_string(i);
          journal.Record("srv", std::move(hit));
          // A reader now and then takes the queue before the batch is due.
          if (i % 500 == 0) (void)journal.List();
        }
      });
    }
  }
  // Each thread has a queue of its own, room enough for all its hits: none is lost.
  EXPECT_TRUE(journal.NotKept().empty());
  const auto announced = batches.WaitForSequence(kThreads * kEach);
  ASSERT_FALSE(announced.empty());
  ASSERT_EQ(announced.back().sequence, kThreads * kEach);
  std::vector<int> last(std::size_t{kThreads}, -1);
  for (std::size_t i = 0; i < announced.size(); ++i) {
    const auto& hit = announced[i];
    if (i > 0) {
      ASSERT_LT(announced[i - 1].sequence, hit.sequence);
    }
    auto slash = hit.path.find('/', 1);
    auto thread = static_cast<std::size_t>(std::stoi(hit.path.substr(1, slash - 1)));
    const int index = std::stoi(hit.path.substr(slash + 1));
    ASSERT_LT(last.at(thread), index) << hit.path;
    last.at(thread) = index;
  }
  auto listed = journal.List();
  ASSERT_EQ(listed.size(), kMockHitsKept);
  EXPECT_EQ(listed.back().sequence, kThreads * kEach);
  EXPECT_EQ(listed.back().path, announced.back().path);
  // The last hit's body is the one it was answered with.
  auto response = journal.Response(listed.back().sequence);
  ASSERT_TRUE(response && response->body);
  auto slash = listed.back().path.find('/', 1);
  EXPECT_EQ(*response->body, R"({"n":)" + listed.back().path.substr(slash + 1) + "}");
}

// Threads take turns: each hit is recorded after the one before it has returned, from whichever
// thread, so the journal's order is the order of the turns, across the threads' own queues.
TEST(MockJournal, NumbersHitsInTheOrderTheyCameAcrossThreads) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events, 5ms);
  Batches batches;
  auto watched = batches.Watch(*events);
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::mutex turns;
  int turn = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          {
            std::lock_guard lock(turns);
            auto hit = Missed();
            hit.query = std::to_string(turn++);
            journal.Record("srv", std::move(hit));
          }
          if ((i + t) % 100 == 0) (void)journal.List();
        }
      });
    }
  }
  const auto announced = batches.WaitForSequence(kThreads * kEach);
  ASSERT_FALSE(announced.empty());
  ASSERT_EQ(announced.back().sequence, kThreads * kEach);
  for (const auto& hit : announced) ASSERT_EQ(hit.query, std::to_string(hit.sequence - 1));
}

TEST(MockJournal, StopCancelsTheBatchAndKeepsTheHits) {
  auto events = std::make_shared<base::EventHub>();
  MockJournal journal(events);
  Batches batches;
  auto watched = batches.Watch(*events);
  journal.Record("srv", Missed());
  journal.Stop();
  journal.Record("srv", Missed());
  EXPECT_TRUE(batches.WaitFor(1, 400ms).empty());
  EXPECT_EQ(journal.List().size(), 2u);
}

// The engine's own hits, from real requests: the per-hit limit it is given decides what the
// journal can keep.
TEST(MockJournal, KeepsWhatTheEngineCopiedFromRealAnswers) {
  MockJournal journal;
  const std::string small = R"({"ok":true})";
  const std::string big = "[" + std::string(2 * 1024 * 1024, '1') + "]";
  mockserver::Options options;
  options.respond = [&](const mocks::Request& request) -> l10n::Result<mockserver::Reply> {
    return mockserver::Reply{.id = "e1",
                             .name = "body",
                             .headers = {{"Content-Type", "application/json"}},
                             .open = mockserver::BytesBody(request.path == "/big" ? big : small)};
  };
  options.on_hit = [&](const mockserver::Hit& hit) { journal.Record("srv", hit); };
  options.keep_body = kMockHitBodyKeepLimit;
  mockserver::Server server(std::move(options));
  ASSERT_TRUE(server.Start());
  for (const char* path : {"/small", "/big"}) {
    auto ran = testing::Shell("curl -sS -o /dev/null --noproxy '*' http://127.0.0.1:" +
                              std::to_string(server.Port()) + path);
    ASSERT_EQ(ran.status, 0) << ran.output;
  }
  const auto until = Clock::now() + 5s;
  while (journal.List().size() < 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(server.Stop());

  auto hits = journal.List();
  ASSERT_EQ(hits.size(), 2u);
  auto kept = journal.Response(hits[0].path == "/small" ? 1 : 2);
  auto not_kept = journal.Response(hits[0].path == "/small" ? 2 : 1);
  ASSERT_TRUE(kept && not_kept);
  ASSERT_TRUE(kept->body);
  EXPECT_EQ(*kept->body, small);
  EXPECT_EQ(not_kept->size, std::ssize(big));
  EXPECT_EQ(not_kept->kind, traffic::kKindJSON);
  EXPECT_EQ(not_kept->missing, kBodyNotKept);
  EXPECT_EQ(not_kept->limit, 1'048'576);
  EXPECT_FALSE(not_kept->body);
}

}  // namespace
}  // namespace dravo::app
