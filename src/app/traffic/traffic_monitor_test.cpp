#include "app/traffic/traffic_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/fixtures_test.h"
#include "app/repository_double_test.h"
#include "base/event_hub.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using testing::RepositoryDouble;
using testing::TempDir;

enum class Op {
  kStart,      // runs the recording loop on a thread
  kAccept,     // accepts `text` ("id:state"; `count` copies with numbered ids when count > 1)
  kSettle,     // gives the loop time to take what is queued and flush on its ticker
  kHold,       // the next save waits at the gate
  kWaitHeld,   // until a save waits at the gate
  kRelease,    // opens the gate
  kFailNext,   // the next save fails
  kStopAsync,  // Stop on a thread of its own
  kStop,
  kCancel,  // cancels the loop's context
  kJoin,    // waits for the loop to return
};

struct Step {
  Op op;
  std::string text = {};
  int count = 1;
};

struct Case {
  std::string name;
  RecorderOptions options;
  std::vector<Step> steps;
  std::vector<std::vector<std::string>> saves;      // each SaveBatch call
  std::vector<std::vector<std::string>> announced;  // each announcement: "id#seq", "*" if updated
  std::int64_t dropped = 0;                         // lost to failed saves
  int save_errors = 0;
};

traffic::Exchange Make(const std::string& text) {
  traffic::Exchange e;
  auto colon = text.find(':');
  e.id = traffic::ID(text.substr(0, colon));
  e.state = traffic::State(text.substr(colon + 1));
  return e;
}

// Every announcement as "id#sequence" entries, "*" for an updated row.
// Made before the recorder it hears, which announces on `Events()`.
class Announcements {
 public:
  Announcements() {
    heard_ = hub_->Subscribe<ExchangesRecorded>([this](const ExchangesRecorded& saved) {
      std::vector<std::string> out;
      for (const auto& r : saved.records) {
        out.push_back(r.exchange.id.String() + "#" + std::to_string(r.sequence) +
                      (r.updated ? "*" : ""));
      }
      std::lock_guard lock(mu_);
      got_.push_back(out);
    });
  }
  RecorderEvents Events() const { return {.hub = hub_, .workspace = "w"}; }
  std::vector<std::vector<std::string>> Got() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::shared_ptr<base::EventHub> hub_ = std::make_shared<base::EventHub>();
  std::mutex mu_;
  std::vector<std::vector<std::string>> got_;
  base::Subscription heard_;
};

TEST(TrafficMonitor, RecordsSequences) {
  const RecorderOptions normal{.batch = 64, .flush = 20ms};
  const std::vector<Case> cases = {
      {.name = "pending then completed in one batch is saved once where it first came",
       .options = {.batch = 64, .flush = 10s},
       .steps = {{Op::kStart},
                 {Op::kAccept, "a:pending"},
                 {Op::kAccept, "b:completed"},
                 {Op::kAccept, "a:completed"},
                 {Op::kStop}},
       .saves = {{"a:completed", "b:completed"}},
       .announced = {{"a#1", "b#2"}}},
      {.name = "pending and completed in two batches are announced twice with one number",
       .options = normal,
       .steps = {{Op::kStart},
                 {Op::kAccept, "a:pending"},
                 {Op::kSettle},
                 {Op::kAccept, "a:completed"},
                 {Op::kStop}},
       .saves = {{"a:pending"}, {"a:completed"}},
       .announced = {{"a#1"}, {"a#1*"}}},
      {.name = "an exchange stored completed gives no record and no announcement",
       .options = normal,
       .steps = {{Op::kStart},
                 {Op::kAccept, "a:completed"},
                 {Op::kSettle},
                 {Op::kAccept, "a:failed"},
                 {Op::kStop}},
       .saves = {{"a:completed"}, {"a:failed"}},
       .announced = {{"a#1"}}},
      {.name = "stop saves the whole queue in one call, past the batch size",
       .options = {.batch = 4, .flush = 20ms},
       .steps = {{Op::kHold},
                 {Op::kStart},
                 {Op::kAccept, "x:completed"},
                 {Op::kWaitHeld},
                 {Op::kAccept, "q:completed", 10},
                 {Op::kStopAsync},
                 {Op::kSettle},
                 {Op::kRelease},
                 {Op::kJoin}},
       .saves = {{"x:completed"},
                 {"q1:completed", "q2:completed", "q3:completed", "q4:completed", "q5:completed",
                  "q6:completed", "q7:completed", "q8:completed", "q9:completed", "q10:completed"}},
       .announced = {{"x#1"},
                     {"q1#2", "q2#3", "q3#4", "q4#5", "q5#6", "q6#7", "q7#8", "q8#9", "q9#10",
                      "q10#11"}}},
      {.name = "batches are cut at the batch size",
       .options = {.batch = 2, .max_batch = 2, .flush = 10s},
       .steps = {{Op::kStart}, {Op::kAccept, "q:completed", 5}, {Op::kSettle}, {Op::kStop}},
       .saves = {{"q1:completed", "q2:completed"},
                 {"q3:completed", "q4:completed"},
                 {"q5:completed"}},
       .announced = {{"q1#1", "q2#2"}, {"q3#3", "q4#4"}, {"q5#5"}}},
      {.name = "cancelling leaves a batch not yet due unsaved",
       .options = {.batch = 64, .flush = 10s},
       .steps =
           {{Op::kStart}, {Op::kAccept, "a:completed"}, {Op::kSettle}, {Op::kCancel}, {Op::kJoin}},
       .saves = {},
       .announced = {}},
      {.name = "cancelling leaves what is still queued",
       .options = {.batch = 2, .max_batch = 2, .flush = 10s},
       .steps = {{Op::kHold},
                 {Op::kStart},
                 {Op::kAccept, "a:completed"},
                 {Op::kAccept, "b:completed"},
                 {Op::kWaitHeld},
                 {Op::kAccept, "c:completed"},
                 {Op::kAccept, "d:completed"},
                 {Op::kCancel},
                 {Op::kRelease},
                 {Op::kJoin}},
       .saves = {{"a:completed", "b:completed"}},
       .announced = {{"a#1", "b#2"}}},
      {.name = "a failed save is announced to nobody and the next batch is saved",
       .options = normal,
       .steps = {{Op::kFailNext},
                 {Op::kStart},
                 {Op::kAccept, "a:completed"},
                 {Op::kSettle},
                 {Op::kAccept, "b:completed"},
                 {Op::kStop}},
       .saves = {{"a:completed"}, {"b:completed"}},
       .announced = {{"b#1"}},
       .dropped = 1,
       .save_errors = 1},
      {.name = "an exchange accepted after stop is dropped quietly",
       .options = normal,
       .steps = {{Op::kStart}, {Op::kStop}, {Op::kAccept, "late:completed"}},
       .saves = {},
       .announced = {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logs;
    auto repository = std::make_shared<RepositoryDouble>();
    Announcements announced;
    TrafficMonitor monitor(repository, testing::FileLogger(logs.path()), c.options,
                           announced.Events());
    std::stop_source cancel;
    std::jthread loop;
    std::jthread stopper;
    for (const auto& step : c.steps) {
      switch (step.op) {
        case Op::kStart:
          loop = std::jthread(
              [&monitor, token = cancel.get_token()] { monitor.Run(base::Context(token)); });
          break;
        case Op::kAccept:
          if (step.count == 1) {
            monitor.Accept(Make(step.text));
          } else {
            auto colon = step.text.find(':');
            for (int i = 1; i <= step.count; ++i) {
              monitor.Accept(
                  Make(step.text.substr(0, colon) + std::to_string(i) + step.text.substr(colon)));
            }
          }
          break;
        case Op::kSettle:
          std::this_thread::sleep_for(150ms);
          break;
        case Op::kHold:
          repository->Hold();
          break;
        case Op::kWaitHeld:
          repository->WaitHeld();
          break;
        case Op::kRelease:
          repository->Release();
          break;
        case Op::kFailNext:
          repository->FailNext();
          break;
        case Op::kStopAsync:
          stopper = std::jthread([&monitor] { monitor.Stop(); });
          break;
        case Op::kStop:
          monitor.Stop();
          break;
        case Op::kCancel:
          cancel.request_stop();
          break;
        case Op::kJoin:
          if (stopper.joinable()) stopper.join();
          if (loop.joinable()) loop.join();
          break;
      }
    }
    if (stopper.joinable()) stopper.join();
    if (loop.joinable()) loop.join();

    EXPECT_EQ(repository->Saves(), c.saves);
    EXPECT_EQ(announced.Got(), c.announced);
    EXPECT_EQ(monitor.Dropped(), c.dropped);
    EXPECT_EQ(testing::CountLogged(logs.path(), "save recorded exchanges"), c.save_errors);
  }
}

TEST(TrafficMonitor, CollapseKeepsFirstPositionAndLatestState) {
  std::vector<traffic::Exchange> batch{Make("a:pending"), Make("b:pending"), Make("a:completed"),
                                       Make("c:completed"), Make("b:failed")};
  std::vector<std::string> got;
  for (const auto& e : CollapseRepeats(batch))
    got.push_back(e.id.String() + ":" + e.state.String());
  EXPECT_EQ(got, (std::vector<std::string>{"a:completed", "b:failed", "c:completed"}));
}

TEST(TrafficMonitor, AProducerAboveTheByteBoundWaitsForRoomInsteadOfLosingExchanges) {
  auto repository = std::make_shared<RepositoryDouble>();
  TrafficMonitor monitor(repository, logging::Logger(),
                         {.queue_bytes = 1, .batch = 64, .flush = 5ms});
  EXPECT_TRUE(monitor.WhenRoom([] { ADD_FAILURE() << "called with room to spare"; }));
  repository->Hold();
  std::jthread loop([&] { monitor.Run(base::Context()); });
  monitor.Accept(Make("a:completed"));
  repository->WaitHeld();
  for (int i = 1; i <= 3; ++i) monitor.Accept(Make("b" + std::to_string(i) + ":completed"));
  std::promise<void> room;
  auto ready = room.get_future();
  EXPECT_FALSE(monitor.WhenRoom([&] { room.set_value(); }));
  EXPECT_EQ(ready.wait_for(100ms), std::future_status::timeout);
  repository->Release();
  EXPECT_EQ(ready.wait_for(10s), std::future_status::ready);
  monitor.Stop();
  EXPECT_EQ(repository->Saves(),
            (std::vector<std::vector<std::string>>{
                {"a:completed"}, {"b1:completed", "b2:completed", "b3:completed"}}));
  EXPECT_EQ(monitor.Dropped(), 0);
  // A stopped recorder never makes anyone wait.
  monitor.Accept(Make("late:completed"));
  EXPECT_TRUE(monitor.WhenRoom([] { ADD_FAILURE() << "called after stop"; }));
}

TEST(TrafficMonitor, ProducersWaitingAtTheRowBoundGoOnInTheOrderTheyCame) {
  auto repository = std::make_shared<RepositoryDouble>();
  TrafficMonitor monitor(repository, logging::Logger(),
                         {.queue_rows = 2, .batch = 64, .flush = 5ms});
  repository->Hold();
  std::jthread loop([&] { monitor.Run(base::Context()); });
  monitor.Accept(Make("a:completed"));
  repository->WaitHeld();
  monitor.Accept(Make("b1:completed"));
  EXPECT_TRUE(monitor.WhenRoom([] { ADD_FAILURE() << "called with room to spare"; }));
  monitor.Accept(Make("b2:completed"));
  std::mutex mu;
  std::vector<std::string> order;
  std::promise<void> both;
  auto woken = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mu);
      order.push_back(name);
      if (order.size() == 3) both.set_value();
    };
  };
  for (auto name : {"first", "second", "third"}) EXPECT_FALSE(monitor.WhenRoom(woken(name)));
  repository->Release();
  ASSERT_EQ(both.get_future().wait_for(30s), std::future_status::ready);
  monitor.Stop();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(repository->Saves(), (std::vector<std::vector<std::string>>{
                                     {"a:completed"}, {"b1:completed", "b2:completed"}}));
}

TEST(TrafficMonitor, AQueueThatStaysDeepIsSavedInLargerTransactions) {
  auto repository = std::make_shared<RepositoryDouble>();
  // Any pace of saving makes a transaction of at most max_batch within an hour's work.
  TrafficMonitor monitor(repository, logging::Logger(),
                         {.batch = 2, .max_batch = 40, .batch_work = 1h, .flush = 10s});
  repository->Hold();
  std::jthread loop([&] { monitor.Run(base::Context()); });
  monitor.Accept(Make("a1:completed"));
  monitor.Accept(Make("a2:completed"));
  repository->WaitHeld();
  for (int i = 1; i <= 50; ++i) monitor.Accept(Make("b" + std::to_string(i) + ":completed"));
  repository->Release();
  // Stopping would save the rest at once: the test waits for the loop's own transactions.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       repository->Saves().size() < 3 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
  }
  monitor.Stop();
  auto saves = repository->Saves();
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[0].size(), 2u);
  EXPECT_EQ(saves[1].size(), 40u);  // the queue was deep after the first
  EXPECT_EQ(saves[2].size(), 10u);
}

TEST(TrafficMonitor, AQueueKeptDeepHoldsOnlyAboutItsWorkOfSavingAtThePaceOfTheLastTransaction) {
  // Stops at its second save until the test lets it go.
  class SecondSaveWaits final : public RepositoryDouble {
   public:
    l10n::Result<std::vector<traffic::Record>> SaveBatch(
        const base::Context& ctx, const std::vector<traffic::Exchange>& exchanges) override {
      if (++saves == 2) {
        entered.set_value();
        gate.get_future().wait();
      }
      return RepositoryDouble::SaveBatch(ctx, exchanges);
    }
    int saves = 0;  // on the loop's thread only
    std::promise<void> entered;
    std::promise<void> gate;
  };
  auto repository = std::make_shared<SecondSaveWaits>();
  // No pace saves a row within no time: the bound falls to its least, two batches.
  TrafficMonitor monitor(
      repository, logging::Logger(),
      {.queue_rows = 1000, .queue_work = 0ms, .batch = 2, .max_batch = 2, .flush = 10s});
  repository->Hold();
  std::jthread loop([&] { monitor.Run(base::Context()); });
  monitor.Accept(Make("a1:completed"));
  monitor.Accept(Make("a2:completed"));
  repository->WaitHeld();
  for (int i = 1; i <= 10; ++i) monitor.Accept(Make("b" + std::to_string(i) + ":completed"));
  EXPECT_TRUE(monitor.WhenRoom([] { ADD_FAILURE() << "called with room to spare"; }));
  repository->Release();
  ASSERT_EQ(repository->entered.get_future().wait_for(30s), std::future_status::ready);
  // Eight still queued, far below queue_rows but above the paced bound.
  std::promise<void> room;
  auto ready = room.get_future();
  EXPECT_FALSE(monitor.WhenRoom([&] { room.set_value(); }));
  repository->gate.set_value();
  EXPECT_EQ(ready.wait_for(30s), std::future_status::ready);
  monitor.Stop();
  EXPECT_EQ(repository->Saves().size(), 6u);
  EXPECT_EQ(monitor.Dropped(), 0);
}

// Saves one transaction from the pieces it pulls, as the workspace database does, asking for
// each piece only when the test allows it: the transaction stays open in between. It commits
// with one SaveBatch of everything pulled.
class PullingRepository final : public RepositoryDouble {
 public:
  l10n::Result<std::vector<traffic::Record>> SavePulled(const base::Context& ctx,
                                                        const traffic::PieceSource& next) override {
    std::vector<traffic::Exchange> all;
    for (traffic::Piece piece;; piece = {}) {
      {
        std::unique_lock lock(mu_);
        ++asking_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return allowed_ > asked_; });
        ++asked_;
      }
      const bool more = next(piece);
      std::vector<std::string> got;
      for (const auto& e : piece.exchanges) got.push_back(e.id.String() + ":" + e.state.String());
      if (piece.prepared.size() != piece.exchanges.size()) ADD_FAILURE() << "unpaired piece";
      all.insert(all.end(), piece.exchanges.begin(), piece.exchanges.end());
      std::lock_guard lock(mu_);
      if (more) pieces_.push_back(got);
      ++answered_;
      cv_.notify_all();
      if (!more) break;
    }
    return RepositoryDouble::SaveBatch(ctx, all);
  }
  // Lets the transaction ask for `count` more pieces (or its end).
  void Allow(int count) {
    std::lock_guard lock(mu_);
    allowed_ += count;
    cv_.notify_all();
  }
  // Until `count` asks were answered.
  void WaitAnswered(int count) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return answered_ >= count; });
  }
  // Until the transaction asks for the `count`th piece (or its end).
  void WaitAsking(int count) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return asking_ >= count; });
  }
  std::vector<std::vector<std::string>> Pieces() {
    std::lock_guard lock(mu_);
    return pieces_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int allowed_ = 0;
  int asked_ = 0;
  int asking_ = 0;
  int answered_ = 0;
  std::vector<std::vector<std::string>> pieces_;
};

TEST(TrafficMonitor, RoomOpensPieceByPieceWhileTheTransactionIsStillOpen) {
  auto repository = std::make_shared<PullingRepository>();
  Announcements announced;
  TrafficMonitor monitor(repository, logging::Logger(),
                         {.queue_rows = 6, .batch = 6, .max_batch = 6, .piece = 2, .flush = 10s},
                         announced.Events());
  std::mutex mu;
  std::vector<std::string> order;
  std::vector<std::promise<void>> woken(4);
  auto waiter = [&](int i) {
    return [&, i] {
      std::lock_guard lock(mu);
      order.push_back("w" + std::to_string(i));
      woken[i].set_value();
    };
  };
  std::vector<std::future<void>> futures;
  for (auto& promise : woken) futures.push_back(promise.get_future());
  auto ready = [&](int i) { return futures[i].wait_for(0s) == std::future_status::ready; };

  for (int i = 1; i <= 6; ++i) monitor.Accept(Make("a" + std::to_string(i) + ":completed"));
  EXPECT_FALSE(monitor.WhenRoom(waiter(0)));
  std::jthread loop([&] { monitor.Run(base::Context()); });

  // The first piece frees room for one: its waiter goes on while nothing is committed.
  repository->Allow(1);
  repository->WaitAnswered(1);
  EXPECT_TRUE(ready(0));
  EXPECT_TRUE(repository->Saves().empty());
  EXPECT_TRUE(announced.Got().empty());

  for (int i = 1; i <= 3; ++i) monitor.Accept(Make("b" + std::to_string(i) + ":completed"));
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(monitor.WhenRoom(waiter(i)));
  // Two out, seven queued: room for one, and the first to wait is the one woken.
  repository->Allow(1);
  repository->WaitAnswered(2);
  EXPECT_TRUE(ready(1));
  EXPECT_FALSE(ready(2));
  EXPECT_FALSE(ready(3));
  repository->Allow(1);
  repository->WaitAnswered(3);
  EXPECT_TRUE(ready(2));
  EXPECT_TRUE(ready(3));
  EXPECT_TRUE(announced.Got().empty());

  repository->Allow(1000);
  monitor.Stop();
  EXPECT_EQ(order, (std::vector<std::string>{"w0", "w1", "w2", "w3"}));
  EXPECT_EQ(repository->Pieces(),
            (std::vector<std::vector<std::string>>{{"a1:completed", "a2:completed"},
                                                   {"a3:completed", "a4:completed"},
                                                   {"a5:completed", "a6:completed"},
                                                   {"b1:completed", "b2:completed"},
                                                   {"b3:completed"}}));
  // The share of six made one transaction; stopping saved the rest in another.
  EXPECT_EQ(repository->Saves().size(), 2u);
  EXPECT_EQ(announced.Got(),
            (std::vector<std::vector<std::string>>{{"a1#1", "a2#2", "a3#3", "a4#4", "a5#5", "a6#6"},
                                                   {"b1#7", "b2#8", "b3#9"}}));
  EXPECT_EQ(monitor.Dropped(), 0);
}

TEST(TrafficMonitor, StoppingSavesADeepQueueInOneTransactionOfManyPieces) {
  auto repository = std::make_shared<PullingRepository>();
  repository->Allow(1000);
  Announcements announced;
  TrafficMonitor monitor(repository, logging::Logger(),
                         {.batch = 64, .max_batch = 64, .piece = 3, .flush = 10s},
                         announced.Events());
  // Repeats within a piece are saved once; across pieces the later one rewrites the row.
  for (auto text :
       {"p:pending", "q1:completed", "p:pending", "q2:completed", "q3:completed", "q4:completed",
        "p:completed", "q5:completed", "q6:completed", "q7:completed", "q8:completed"}) {
    monitor.Accept(Make(text));
  }
  std::jthread loop([&] { monitor.Run(base::Context()); });
  monitor.Stop();
  EXPECT_EQ(repository->Pieces(),
            (std::vector<std::vector<std::string>>{{"p:pending", "q1:completed"},
                                                   {"q2:completed", "q3:completed", "q4:completed"},
                                                   {"p:completed", "q5:completed", "q6:completed"},
                                                   {"q7:completed", "q8:completed"}}));
  EXPECT_EQ(repository->Saves().size(), 1u);
  EXPECT_EQ(announced.Got(),
            (std::vector<std::vector<std::string>>{
                {"p#1", "q1#2", "q2#3", "q3#4", "q4#5", "p#1*", "q5#6", "q6#7", "q7#8", "q8#9"}}));
  EXPECT_EQ(monitor.Dropped(), 0);
}

// Counts the store's releases of memory, with the saves made before each.
class ReleasingRepository : public RepositoryDouble {
 public:
  void ReleaseMemory() override {
    const auto saved = Saves().size();
    std::lock_guard lock(mu_);
    saves_at_release_.push_back(saved);
    released_.notify_all();
  }
  // The saves made before each release, once `count` releases were made (or 30 s passed).
  std::vector<std::size_t> WaitReleases(std::size_t count) {
    std::unique_lock lock(mu_);
    released_.wait_for(lock, 30s, [&] { return saves_at_release_.size() >= count; });
    return saves_at_release_;
  }

 private:
  std::mutex mu_;
  std::condition_variable released_;
  std::vector<std::size_t> saves_at_release_;
};

// A clock that moves only when the test moves it.
class DrivenClock final : public RecorderClock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(now_));
  }
  void Advance(std::chrono::steady_clock::duration by) { now_ += by.count(); }

 private:
  std::atomic<std::chrono::steady_clock::rep> now_{0};
};

TEST(TrafficMonitor, AboveItsMarkWaitersGoInAtThePaceOfSavingSlowedByDepthNotAsRoomOpens) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "stopped");
    DrivenClock clock;
    auto repository = std::make_shared<PullingRepository>();
    // A bound of 100 rows and its mark at 50; transactions of one piece of 10.
    Announcements announced;
    TrafficMonitor monitor(repository, logging::Logger(),
                           {.queue_rows = 100,
                            .queue_work = 1h,
                            .batch = 10,
                            .max_batch = 10,
                            .piece = 10,
                            .flush = 10s,
                            .clock = &clock},
                           announced.Events());
    std::mutex mu;
    std::vector<std::string> order;
    std::condition_variable woken;
    auto waiter = [&](int i) {
      return [&, i] {
        std::lock_guard lock(mu);
        order.push_back("w" + std::to_string(i));
        woken.notify_all();
      };
    };
    auto admitted = [&] {
      std::lock_guard lock(mu);
      return order.size();
    };
    auto await_admitted = [&](std::size_t count) {
      std::unique_lock lock(mu);
      return woken.wait_for(lock, 30s, [&] { return order.size() >= count; });
    };

    for (int i = 1; i <= 10; ++i) monitor.Accept(Make("a" + std::to_string(i) + ":completed"));
    std::stop_source stop;
    std::jthread loop([&] { monitor.Run(base::Context(stop.get_token())); });
    for (int i = 1; i <= 40; ++i) monitor.Accept(Make("b" + std::to_string(i) + ":completed"));
    repository->WaitAsking(1);
    // The first transaction saves 10 in a second of the test's clock: 10 a second.
    clock.Advance(1s);
    repository->Allow(2);
    for (auto until = std::chrono::steady_clock::now() + 30s;
         announced.Got().empty() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::yield();
    }
    ASSERT_EQ(announced.Got().size(), 1u);
    // Forty queued, below the mark: nobody waits.
    EXPECT_TRUE(monitor.WhenRoom([] { ADD_FAILURE() << "called below the mark"; }));

    for (int i = 1; i <= 30; ++i) monitor.Accept(Make("c" + std::to_string(i) + ":completed"));
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(monitor.WhenRoom(waiter(i)));
    // Seventy queued leave 0.6 of the room above the mark: 6 a second, and 250 ms earn one
    // admission and a half (the pace of saving alone would have earned two and a half).
    clock.Advance(250ms);
    ASSERT_TRUE(await_admitted(1));
    // The next piece opens room for 40, yet above the mark nobody else goes in on room alone.
    repository->Allow(1);
    repository->WaitAnswered(3);
    EXPECT_EQ(admitted(), 1u);
    // Sixty queued leave 0.8: another 250 ms at 8 a second, with the half earned before, let
    // two more in.
    clock.Advance(250ms);
    ASSERT_TRUE(await_admitted(3));
    EXPECT_EQ(admitted(), 3u);

    // Stopping or cancelling lets the rest go on.
    if (cancel) stop.request_stop();
    repository->Allow(1000);
    if (!cancel) monitor.Stop();
    loop.join();
    ASSERT_TRUE(await_admitted(5));
    EXPECT_EQ(order, (std::vector<std::string>{"w1", "w2", "w3", "w4", "w5"}));
    if (!cancel) {
      std::size_t rows = 0;
      for (const auto& save : repository->Saves()) rows += save.size();
      EXPECT_EQ(rows, 80u);
      EXPECT_EQ(monitor.Dropped(), 0);
    }
  }
}

TEST(TrafficMonitor, TheStoreReleasesItsMemoryOnceSavingGoesIdleAfterEachLoad) {
  auto repository = std::make_shared<ReleasingRepository>();
  TrafficMonitor monitor(repository, logging::Logger(), {.batch = 4, .flush = 10ms});
  // Each load is queued whole before the worker may take its second share, so the queue only
  // empties once the load is saved.
  auto load = [&](const std::string& prefix) {
    for (int i = 0; i < 8; ++i) monitor.Accept(Make(prefix + std::to_string(i) + ":completed"));
  };
  load("a");
  std::jthread loop([&] { monitor.Run(base::Context()); });
  const auto first = repository->WaitReleases(1);
  ASSERT_EQ(first.size(), 1u);
  // Only after the whole load was saved, in two transactions.
  EXPECT_EQ(first[0], 2u);
  EXPECT_EQ(repository->Saves().size(), 2u);
  repository->Hold();
  load("b");
  repository->WaitHeld();
  repository->Release();
  // Idle ticks between the loads release nothing more.
  const auto both = repository->WaitReleases(2);
  monitor.Stop();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], repository->Saves().size());
  std::size_t saved = 0;
  for (const auto& save : repository->Saves()) saved += save.size();
  EXPECT_EQ(saved, 16u);
}

TEST(TrafficMonitor, UnsubscribedListenerIsNotCalledAndOthersKeepTheirPlace) {
  auto repository = std::make_shared<RepositoryDouble>();
  auto hub = std::make_shared<base::EventHub>();
  std::vector<std::string> calls;
  auto first = hub->Subscribe<ExchangesRecorded>([&](const auto&) { calls.push_back("first"); });
  auto second = hub->Subscribe<ExchangesRecorded>([&](const auto&) { calls.push_back("second"); });
  first.Reset();
  first.Reset();
  TrafficMonitor monitor(repository, logging::Logger(), {.batch = 64, .flush = 5ms},
                         {.hub = hub, .workspace = "w"});
  std::jthread loop([&] { monitor.Run(base::Context()); });
  monitor.Accept(Make("a:completed"));
  monitor.Stop();
  EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace dravo::app
