#include "platform/storage/sqlite/chaos_runs.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

using namespace std::chrono_literals;

const base::Context kBackground;

class ChaosRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::Open(kBackground, DefaultOptions(dir_.File("workspace.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    runs_.emplace(*db_);
  }

  static chaos::Run RunOf(std::string source, std::uint64_t seed, base::Time started) {
    return chaos::Run{.source = std::move(source),
                      .source_name = "",
                      .profile_id = "p1",
                      .profile_name = "Slow",
                      .seed = chaos::Seed{seed},
                      .first_started_at = started,
                      .started_at = started,
                      .requests = 0,
                      .effects = 0};
  }

  std::vector<chaos::Run> Recent() {
    auto recent = runs_->RecentRuns(kBackground);
    EXPECT_TRUE(recent) << recent.error().Message();
    return recent ? *recent : std::vector<chaos::Run>{};
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
  std::optional<ChaosRunRepository> runs_;
  const base::Time t0_ = base::FromUnixMillis(1'700'000'000'123);
};

TEST_F(ChaosRunsTest, UpsertKeepsTheFirstStartAndTakesTheRest) {
  EXPECT_TRUE(Recent().empty());
  const std::uint64_t seed = (std::uint64_t{1} << 40) - 1;  // the widest seed round-trips
  auto first = runs_->RecordRun(kBackground, RunOf("traffic", seed, t0_));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->first_started_at, t0_);

  chaos::Run later = RunOf("traffic", seed, t0_ + 5s);
  later.requests = 30;
  later.effects = 14;
  later.profile_name = "Slower";
  auto second = runs_->RecordRun(kBackground, later);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first_started_at, t0_);
  EXPECT_EQ(second->started_at, t0_ + 5s);

  ASSERT_TRUE(runs_->RecordRun(kBackground, RunOf("server-1", seed, t0_ + 1s)));
  auto recent = Recent();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].source, "traffic");
  EXPECT_EQ(recent[0].seed.value, seed);
  EXPECT_EQ(recent[0].first_started_at, t0_);
  EXPECT_EQ(recent[0].requests, 30u);
  EXPECT_EQ(recent[0].effects, 14u);
  EXPECT_EQ(recent[0].profile_name, "Slower");
  EXPECT_EQ(recent[1].source, "server-1");
}

TEST_F(ChaosRunsTest, KeepsTheFiftyNewestWithTheLaterInsertFirstOnATie) {
  for (std::uint64_t i = 0; i < 51; ++i) {
    ASSERT_TRUE(runs_->RecordRun(kBackground, RunOf("traffic", i, t0_ + i * 1ms)));
  }
  auto recent = Recent();
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent.front().seed.value, 50u);
  EXPECT_EQ(recent.back().seed.value, 1u);
  EXPECT_EQ(testing::Sqlite3(db_->Path(), "SELECT count(*) FROM chaos_runs;"), "50\n");

  // Two starts in one millisecond: the later insert counts as newer.
  const base::Time same = t0_ + 1h;
  ASSERT_TRUE(runs_->RecordRun(kBackground, RunOf("traffic", 900, same)));
  ASSERT_TRUE(runs_->RecordRun(kBackground, RunOf("traffic", 901, same)));
  recent = Recent();
  EXPECT_EQ(recent[0].seed.value, 901u);
  EXPECT_EQ(recent[1].seed.value, 900u);
}

TEST_F(ChaosRunsTest, TimesKeepWholeMilliseconds) {
  ASSERT_TRUE(runs_->RecordRun(kBackground, RunOf("traffic", 7, t0_ + 456789ns)));
  auto recent = Recent();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].started_at, t0_);
  EXPECT_EQ(base::UnixMillis(recent[0].started_at) % 1000, 123);
}

}  // namespace
}  // namespace dravo::sqlite
