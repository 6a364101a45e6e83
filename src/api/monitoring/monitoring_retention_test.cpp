// The pruner of monitoring history in a real runtime, reached the way the settings page reaches
// it: the monitoring service sets the retention and sends "monitoring:pruned" on. The workspace
// database is seeded with old checks, the pruner runs on a clock of the test's, and the counts
// are read back with the sqlite3 command line.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/monitoring/monitoring_service.h"
#include "api/settings_service_test.h"
#include "app/monitoring/checks/history_pruner.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring_engine.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/vault/layout.h"
#include "testing/command.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using dravo::testing::Quoted;
using dravo::testing::Shell;

const base::Context kCtx = base::Context::Background();

base::Time At(std::string_view text) { return *base::ParseTime(text); }

struct Heard {
  std::string workspace;
  std::int64_t checks = 0;
  std::int64_t bytes = 0;
};

class HistoryPrunerTest : public testing::RuntimeTest {
 protected:
  // The runtime is built by Open, with the pruner's clock.
  void SetUp() override {
    folder_ = Folder("space");
    std::filesystem::create_directories(vault::Layout(folder_.string()).MetaDir());
  }
  void TearDown() override {
    Release();
    RuntimeTest::TearDown();
  }

  // `old` checks of one monitor a minute apart, the newest at `newest`, and one check at each
  // of `recent`, saved before the workspace opens.
  void Seed(int old, base::Time newest, const std::vector<base::Time>& recent) {
    auto db = sqlite::Database::Open(kCtx, sqlite::DefaultOptions(Database()));
    ASSERT_TRUE(db) << db.error().Message();
    {
      sqlite::MonitoringRepository repo(*db);
      ASSERT_TRUE(repo.SaveBeat(kCtx, Beat(newest)));
      ASSERT_TRUE(db->Exec(kCtx,
                           "INSERT INTO monitor_checks (monitor, at, status) WITH RECURSIVE "
                           "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "SELECT monitor, at - i * 60000, status FROM monitor_checks, n",
                           static_cast<std::int64_t>(old - 1)));
      for (base::Time at : recent) ASSERT_TRUE(repo.SaveBeat(kCtx, Beat(at)));
      ASSERT_TRUE(repo.Close());
    }
    ASSERT_TRUE(db->Close());
    ASSERT_EQ(Checks(), old + static_cast<int>(recent.size()));
  }

  // Opens the workspace in a runtime whose pruner reads the time from `now_` and ticks every
  // `period`, with the monitoring service bound. A held clock keeps the pass that asks for it
  // waiting until Release.
  void Open(std::chrono::nanoseconds period = 24h) {
    app::Subsystems subsystems;
    subsystems.monitoring = app::NewMonitoring;
    subsystems.monitoring_store = app::NewMonitoringStore;
    subsystems.monitoring_retention = [this, period](const app::HistoryPrunerDeps& deps) {
      return app::StartHistoryPruner(deps, {.now = [this] { return Clock(); }, .period = period});
    };
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    auto* engine = runtime_->MonitoringEngine();
    ASSERT_NE(engine, nullptr);
    service_ =
        std::make_unique<MonitoringService>(*engine, runtime_->Events(), broadcast_, nullptr);
    service_->Bind(methods_);
    auto opened = runtime_->OpenWorkspace(kCtx, folder_.string());
    ASSERT_TRUE(opened) << opened.error().Message();
    id_ = opened->id;
  }

  base::Time Clock() {
    std::unique_lock lock(mu_);
    ++passes_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    return now_;
  }
  void Release() {
    std::lock_guard lock(mu_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits up to a minute for `done`, under the fixture's mutex.
  template <class F>
  bool WaitFor(F done) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 60s, done);
  }

  void SetRetention(std::string_view value) {
    Call(MonitoringService::kServiceName, "SetRetention", "[\"" + std::string(value) + "\"]");
  }
  // The "monitoring:pruned" events sent to the front end so far.
  std::vector<Heard> Pruned() const {
    std::vector<Heard> out;
    for (const auto& event : broadcast_.Events()) {
      if (event.name != kMonitoringPrunedEvent || event.data.empty()) continue;
      const auto dto = boost::json::parse(event.data.front()).as_object();
      out.push_back({std::string(dto.at("workspaceId").as_string()),
                     dto.at("checks").to_number<std::int64_t>(),
                     dto.at("bytes").to_number<std::int64_t>()});
    }
    return out;
  }
  bool PrunedSoon() const {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      if (!Pruned().empty()) return true;
    }
    return false;
  }

  std::string Database() const { return vault::Layout(folder_.string()).Database().string(); }
  int Checks() const {
    auto ran = Shell("sqlite3 " + Quoted(Database()) + " 'SELECT count(*) FROM monitor_checks'");
    EXPECT_EQ(ran.status, 0) << ran.output;
    return std::atoi(ran.output.c_str());
  }
  int Logged(std::string_view msg) const { return app::testing::CountLogged(Logs(), msg); }
  std::vector<std::string> LogLines(std::string_view msg) const {
    std::vector<std::string> out;
    for (auto& line : app::testing::LogLines(Logs())) {
      if (line.find("\"msg\":\"" + std::string(msg) + "\"") != std::string::npos) {
        out.push_back(std::move(line));
      }
    }
    return out;
  }

  static uptime::Beat Beat(base::Time at) {
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID("api");
    beat.at = at;
    beat.status = std::string(uptime::kStatusUp);
    beat.status_code = 200;
    beat.timing.total = 42ms;
    return beat;
  }

  std::filesystem::path folder_;
  std::unique_ptr<MonitoringService> service_;
  std::string id_;

  std::mutex mu_;
  std::condition_variable changed_;
  base::Time now_ = At("2023-03-31T12:00:00Z");
  bool held_ = false;
  int passes_ = 0;
};

TEST_F(HistoryPrunerTest, ChecksBeyondTheCutoffGoInOnePassAnnouncedOnce) {
  // On 31 March a month back is 3 March: the checks up to 2 March go, those from 4 March stay,
  // in whatever zone the machine keeps.
  Seed(4500, At("2023-03-02T12:00:00Z"), {At("2023-03-04T12:00:00Z"), At("2023-03-30T12:00:00Z")});
  Open();
  // The pass at opening keeps a year: it deletes nothing and says nothing.
  ASSERT_TRUE(WaitFor([this] { return passes_ == 1; }));
  SetRetention("1m");
  ASSERT_TRUE(PrunedSoon());
  ASSERT_TRUE(runtime_->CloseWorkspace(kCtx));

  EXPECT_EQ(Checks(), 2);
  const auto heard = Pruned();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].workspace, id_);
  EXPECT_EQ(heard[0].checks, 4500);
  EXPECT_GT(heard[0].bytes, 4500 * 40);
  const auto lines = LogLines("deleted old monitoring history");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"checks\":4500,\"bytes\":" + std::to_string(heard[0].bytes)),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("\"before\":\"2023-03-0"), std::string::npos) << lines[0];
  EXPECT_EQ(Logged("delete old monitoring history"), 0);
}

TEST_F(HistoryPrunerTest, ClosingBetweenBatchesEndsThePassAndAnnouncesWhatWent) {
  // Enough checks for ten full batches: the pass at opening is still going when the close
  // comes. A year back from June 2024 leaves none of them.
  constexpr int kOld = 20'500;
  Seed(kOld, At("2023-03-02T12:00:00Z"), {});
  now_ = At("2024-06-01T12:00:00Z");
  Open();
  int seen = kOld;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       seen == kOld && std::chrono::steady_clock::now() < until;) {
    seen = Checks();
  }
  // Each batch commits 2000 checks at once.
  EXPECT_EQ((kOld - seen) % 2000, 0) << seen;
  ASSERT_TRUE(runtime_->CloseWorkspace(kCtx));

  // The close returned after the pass had told what it deleted.
  const auto heard = Pruned();
  const int left = Checks();
  EXPECT_GT(left, 0) << "the pass ran to its end";
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].checks, kOld - left);
  EXPECT_EQ(Logged("deleted old monitoring history"), 1);
  EXPECT_EQ(Logged("delete old monitoring history"), 0);
}

TEST_F(HistoryPrunerTest, AFailedBatchEndsThePassAndTheEarlierOnesStillCount) {
  // The last, short batch also clears the legacy check table; without it that batch fails.
  Seed(4500, At("2023-03-02T12:00:00Z"), {});
  auto dropped = Shell("sqlite3 " + Quoted(Database()) + " 'DROP TABLE monitor_beats'");
  ASSERT_EQ(dropped.status, 0) << dropped.output;
  now_ = At("2024-06-01T12:00:00Z");
  Open();
  ASSERT_TRUE(PrunedSoon());
  ASSERT_TRUE(runtime_->CloseWorkspace(kCtx));

  EXPECT_EQ(Checks(), 500);
  const auto heard = Pruned();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].checks, 4000);
  const auto warned = LogLines("delete old monitoring history");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("\"level\":\"WARN\""), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("monitor_beats"), std::string::npos) << warned[0];
}

TEST_F(HistoryPrunerTest, ChangesDuringAPassGiveOneMorePass) {
  held_ = true;
  Open();
  ASSERT_TRUE(WaitFor([this] { return passes_ == 1; }));
  SetRetention("1m");
  SetRetention("3m");
  Release();
  ASSERT_TRUE(WaitFor([this] { return passes_ == 2; }));
  std::this_thread::sleep_for(300ms);
  std::lock_guard lock(mu_);
  EXPECT_EQ(passes_, 2);
}

TEST_F(HistoryPrunerTest, TheTimerStartsFurtherPasses) {
  Open(20ms);
  EXPECT_TRUE(WaitFor([this] { return passes_ >= 3; }));
}

}  // namespace
}  // namespace dravo::api
