#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/fixtures_test.h"
#include "app/traffic/embedded_json.h"

namespace dravo::app {
namespace {

// Responses numbered 1..n; every tenth carries embedded JSON.
class FakeBacklog final : public EmbeddedJSONBacklog {
 public:
  explicit FakeBacklog(int n) {
    for (int i = 1; i <= n; ++i) marked_[i] = false;
  }
  l10n::Result<std::vector<traffic::Detail>> Backlog(const base::Context&, std::int64_t before,
                                                     int limit) override {
    std::lock_guard lock(mu_);
    ++reads;
    std::vector<traffic::Detail> out;
    for (auto it = marked_.rbegin(); it != marked_.rend() && static_cast<int>(out.size()) < limit;
         ++it) {
      if (it->second || it->first >= before) continue;
      traffic::Detail d;
      d.sequence = it->first;
      d.id = traffic::ID(std::to_string(it->first));
      out.push_back(d);
    }
    return out;
  }
  l10n::Result<void> Mark(const base::Context&,
                          const std::vector<traffic::EmbeddedJSONMark>& marks) override {
    std::lock_guard lock(mu_);
    pages.push_back(static_cast<int>(marks.size()));
    for (const auto& mark : marks) marked_[std::stoll(mark.exchange.String())] = true;
    return {};
  }
  void Unmark(std::int64_t sequence) {
    std::lock_guard lock(mu_);
    marked_[sequence] = false;
  }

  std::mutex mu_;
  std::map<std::int64_t, bool> marked_;
  std::vector<int> pages;
  int reads = 0;
};

class Analyzer final : public ContractAnalyzer {
 public:
  void Start(const base::Context&) override {}
  void Stop() override {}
  void Offer(const std::vector<traffic::Record>&) override {}
  bool ExaminesEmbeddedJSON() const override { return examines; }
  traffic::EmbeddedJSON EmbeddedJSONOf(const base::Context&,
                                       const traffic::Detail& exchange) override {
    if (exchange.sequence % 10 != 0) return {};
    return traffic::NewEmbeddedJSON({"data"});
  }
  void AnnounceEmbeddedJSON(const std::vector<traffic::EmbeddedJSONMark>& marks) override {
    std::lock_guard lock(mu);
    announced += static_cast<int>(marks.size());
  }
  bool WaitLagged(const base::Context& ctx) override {
    std::unique_lock lock(mu);
    std::stop_token token = ctx.token();
    cv.wait(lock, token, [&] { return lagged; });
    lagged = false;
    return !ctx.Done();
  }
  bool Busy() const override { return false; }
  void Lag() {
    std::lock_guard lock(mu);
    lagged = true;
    cv.notify_all();
  }

  bool examines = true;
  std::mutex mu;
  std::condition_variable_any cv;
  bool lagged = false;
  int announced = 0;
};

TEST(EmbeddedJSONBackfillTest, WalksTheBacklogInPagesAndAgainAfterALag) {
  testing::TempDir dir;
  auto logger = testing::FileLogger(dir.path());
  Analyzer analyzer;
  auto backlog = std::make_shared<FakeBacklog>(130);
  auto backfill = NewEmbeddedJSONBackfill(analyzer, backlog, logger);
  std::stop_source stop;
  std::jthread worker([&] { backfill->Follow(base::Context(stop.get_token())); });

  auto wait_for = [&](auto done) {
    for (int i = 0; i < 500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  wait_for([&] {
    return testing::CountLogged(dir.path(), "embedded json of old responses checked") == 1;
  });
  {
    std::lock_guard lock(backlog->mu_);
    EXPECT_EQ(backlog->pages, (std::vector<int>{64, 64, 2}));
  }
  {
    std::lock_guard lock(analyzer.mu);
    EXPECT_EQ(analyzer.announced, 13);
  }

  // A skipped response is walked after the analysis lagged.
  backlog->Unmark(50);
  analyzer.Lag();
  wait_for([&] {
    return testing::CountLogged(dir.path(), "embedded json of old responses checked") == 2;
  });
  {
    std::lock_guard lock(backlog->mu_);
    EXPECT_EQ(backlog->pages, (std::vector<int>{64, 64, 2, 1}));
  }
  stop.request_stop();
  worker.join();
  std::lock_guard lock(analyzer.mu);
  EXPECT_EQ(analyzer.announced, 14);
}

TEST(EmbeddedJSONBackfillTest, NothingIsMarkedWithoutAnAnalysisOrABacklog) {
  testing::TempDir dir;
  auto logger = testing::FileLogger(dir.path());
  Analyzer analyzer;
  analyzer.examines = false;
  auto untouched = std::make_shared<FakeBacklog>(5);
  NewEmbeddedJSONBackfill(analyzer, untouched, logger)->Follow(base::Context());
  EXPECT_EQ(untouched->reads, 0);

  // Everything examined already: one empty read, nothing logged.
  analyzer.examines = true;
  auto empty = std::make_shared<FakeBacklog>(0);
  auto backfill = NewEmbeddedJSONBackfill(analyzer, empty, logger);
  std::stop_source stop;
  std::jthread worker([&] { backfill->Follow(base::Context(stop.get_token())); });
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(empty->mu_);
      if (empty->reads == 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop.request_stop();
  worker.join();
  EXPECT_EQ(empty->reads, 1);
  EXPECT_TRUE(empty->pages.empty());
  EXPECT_EQ(testing::CountLogged(dir.path(), "embedded json of old responses checked"), 0);
}

}  // namespace
}  // namespace dravo::app
