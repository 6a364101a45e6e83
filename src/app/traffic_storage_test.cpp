#include "app/traffic/traffic_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/fixtures_test.h"
#include "app/monitoring_session.h"
#include "app/repository_double_test.h"
#include "app/session.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMB = 1024 * 1024;

// A store whose size is the sum of its exchanges' sizes; the oldest go first.
class SizedStore : public testing::RepositoryDouble {
 public:
  struct Item {
    std::int64_t sequence;
    std::int64_t bytes;
    bool bookmarked;
    base::Time started;
  };
  std::vector<Item> items;
  int prune_calls = 0;

  l10n::Result<std::int64_t> Count(const base::Context&, const traffic::Origin&) override {
    return static_cast<std::int64_t>(items.size());
  }
  l10n::Result<traffic::BookmarkUsage> Bookmarks(const base::Context&,
                                                 const traffic::Origin&) override {
    traffic::BookmarkUsage usage;
    for (const auto& item : items) {
      if (!item.bookmarked) continue;
      ++usage.count;
      usage.bytes += item.bytes;
    }
    return usage;
  }
  l10n::Result<std::int64_t> StorageBytes(const base::Context&) override {
    std::int64_t total = 0;
    for (const auto& item : items) total += item.bytes;
    return total;
  }
  l10n::Result<traffic::Pruned> PruneBefore(const base::Context&, base::Time time) override {
    ++prune_calls;
    return Remove([&](const Item& item) { return item.started < time; },
                  static_cast<int>(items.size()));
  }
  l10n::Result<traffic::Pruned> PruneOldest(const base::Context&, int count) override {
    ++prune_calls;
    return Remove([](const Item&) { return true; }, count);
  }

 private:
  template <class P>
  traffic::Pruned Remove(P pick, int limit) {
    traffic::Pruned pruned;
    std::vector<Item> kept;
    for (const auto& item : items) {
      if (!item.bookmarked && pick(item) && pruned.count < limit) {
        ++pruned.count;
        pruned.through = item.sequence;
      } else {
        kept.push_back(item);
      }
    }
    items = std::move(kept);
    return pruned;
  }
};

struct Case {
  const char* name;
  int exchanges;  // of 1 MB each, oldest first, one hour apart
  bool all_bookmarked;
  RetentionPolicy policy;
  std::int64_t count;  // deleted
  int prune_calls;
};

TEST(TrafficStorageTest, RetentionPassTable) {
  const Case cases[] = {
      {"both limits off", 130, false, {}, 0, 0},
      {"within the size limit", 50, false, {.max_age = {}, .max_bytes = 100 * kMB}, 0, 0},
      // 130 MB against 100 MB: cut to at most 90 MB (94,371,840 bytes).
      {"above the size limit", 130, false, {.max_age = {}, .max_bytes = 100 * kMB}, 41, 1},
      {"all bookmarked", 130, true, {.max_age = {}, .max_bytes = 100 * kMB}, 0, 0},
      // Ten exchanges started within the last 10.5 hours.
      {"age only", 130, false, {.max_age = 10h + 30min, .max_bytes = 0}, 120, 1},
  };
  testing::TempDir dir;
  const bodyfiles::Store bodies(dir.path() / "bodies");
  const base::Time now = base::Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SizedStore store;
    for (int i = 0; i < c.exchanges; ++i) {
      store.items.push_back(
          {i + 1, kMB, c.all_bookmarked, now - std::chrono::hours(c.exchanges - i)});
    }
    auto outcome = EnforceRetention({}, store, bodies, c.policy, now);
    ASSERT_FALSE(outcome.error) << outcome.error->Message();
    EXPECT_EQ(outcome.pruned.count, c.count);
    EXPECT_EQ(outcome.pruned.through, c.count);  // the oldest go first
    EXPECT_EQ(store.prune_calls, c.prune_calls);
    if (c.policy.max_bytes > 0 && c.count > 0) {
      EXPECT_LE(*store.StorageBytes({}), 94'371'840);
    }
  }
}

TEST(TrafficStorageTest, AgeAndSizeAreOnePassAndBookmarksSurvive) {
  testing::TempDir dir;
  const bodyfiles::Store bodies(dir.path() / "bodies");
  const base::Time now = base::Now();
  SizedStore store;
  for (int i = 0; i < 100; ++i) {
    // Every third exchange is bookmarked; the first ten are two days old.
    store.items.push_back({i + 1, kMB, i % 3 == 0, i < 10 ? now - 48h : now - 1h});
  }
  auto outcome = EnforceRetention({}, store, bodies, {.max_age = 24h, .max_bytes = 50 * kMB}, now);
  ASSERT_FALSE(outcome.error);
  EXPECT_LE(*store.StorageBytes({}), 50 * kMB * 9 / 10);
  EXPECT_EQ(outcome.pruned.count, 100 - static_cast<std::int64_t>(store.items.size()));
  EXPECT_EQ(std::count_if(store.items.begin(), store.items.end(),
                          [](const auto& item) { return item.bookmarked; }),
            34);
  EXPECT_TRUE(outcome.pruned.refs.empty());
}

TEST(TrafficStorageTest, TheWorkerAnnouncesEachPassWithDeletionsAndRunsWhenNudged) {
  testing::TempDir dir;
  auto store = std::make_shared<SizedStore>();
  const base::Time now = base::Now();
  for (int i = 0; i < 20; ++i) store->items.push_back({i + 1, kMB, false, now - 72h});
  workspace::Workspace record;
  record.id = "w1";
  auto session = Session::Build(MonitoringSession::NewBare(store, record));

  std::mutex mu;
  std::vector<std::pair<std::string, traffic::Pruned>> heard;
  std::atomic<std::int64_t> max_age_hours{0};  // off at first
  auto worker = NewTrafficRetention(
      session->Traffic(), session->Workspace().id, testing::FileLogger(dir.path()),
      [&] { return RetentionPolicy{.max_age = std::chrono::hours(max_age_hours.load())}; },
      [&](const std::string& id, const traffic::Pruned& pruned) {
        std::lock_guard lock(mu);
        heard.emplace_back(id, pruned);
      });
  std::stop_source stop;
  std::jthread run([&] { worker->Run(base::Context(stop.get_token())); });
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(heard.empty());  // nothing deleted, nothing announced
  }
  max_age_hours = 24;
  worker->Nudge();
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mu);
      if (!heard.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  stop.request_stop();
  run.join();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, "w1");
  EXPECT_EQ(heard[0].second.count, 20);
  EXPECT_EQ(heard[0].second.through, 20);
  EXPECT_EQ(testing::CountLogged(dir.path(), "deleted expired traffic"), 1);
  EXPECT_EQ(testing::CountLogged(dir.path(), "delete expired traffic"), 0);
}

}  // namespace
}  // namespace dravo::app
