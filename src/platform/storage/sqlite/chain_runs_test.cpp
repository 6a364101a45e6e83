#include "platform/storage/sqlite/chain_runs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

using namespace std::chrono_literals;

const base::Context kBackground;

class ChainRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::Open(kBackground, DefaultOptions(path_));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    runs_.emplace(*db_);
  }

  chain::Run RunOf(std::string id, std::string chain_id) {
    chain::Run run;
    run.id = std::move(id);
    run.chain_id = std::move(chain_id);
    run.chain_name = "Orders";
    run.state = std::string(chain::kRunRunning);
    run.started_at = t0_;
    return run;
  }

  chain::Run Begin(chain::Run run) {
    auto begun = runs_->BeginRun(kBackground, run);
    EXPECT_TRUE(begun) << begun.error().Message();
    return begun ? *begun : run;
  }

  std::string Sql(std::string_view script) { return testing::Sqlite3(path_, script); }

  testing::TempDir dir_;
  std::string path_ = dir_.File("workspace.db");
  std::optional<Database> db_;
  std::optional<ChainRunRepository> runs_;
  const base::Time t0_ = base::FromUnixMillis(1'700'000'000'123);
};

TEST_F(ChainRunsTest, NumbersPerChainKeepTheTwentyNewest) {
  Begin(RunOf("other", "c2"));
  for (int i = 1; i <= 21; ++i) {
    EXPECT_EQ(Begin(RunOf("r" + std::to_string(i), "c1")).number, i);
  }
  EXPECT_EQ(Sql("SELECT count(*), min(number), max(number) FROM chain_runs WHERE chain_id='c1';"),
            "20|2|21\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM chain_runs WHERE chain_id='c2';"), "1\n");
  for (int limit : {0, -1, 50}) {
    auto listed = runs_->Runs(kBackground, "c1", limit);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 20u) << limit;
    EXPECT_EQ(listed->front().number, 21);
  }
  auto last = runs_->LastRuns(kBackground);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->size(), 2u);

  ASSERT_TRUE(runs_->ForgetRuns(kBackground, "c1"));
  EXPECT_EQ(Begin(RunOf("again", "c1")).number, 1);
}

TEST_F(ChainRunsTest, RoundTripWithSecretsMasked) {
  chain::Run run = Begin(RunOf("r1", "c1"));
  EXPECT_EQ(Sql("SELECT finished_at, auth FROM chain_runs;"), "0|\n");
  auto running = runs_->Runs(kBackground, "c1", 1);
  ASSERT_TRUE(running);
  EXPECT_TRUE(base::IsZero((*running)[0].finished_at));
  EXPECT_FALSE((*running)[0].auth);

  chain::Value token;
  token.variable = "token";
  token.value = "tok-9f8e7d";
  token.secret = true;
  token.step = 0;
  token.source = "header";
  token.path = "X-Token";
  chain::StepRun step;
  step.step_id = "s1";
  step.name = "Login";
  step.state = std::string(chain::kStepFailed);
  step.duration = 1500us;
  step.captured = {token};
  step.message = l10n::Phrase::New("chainrun.auth.no-token", {{"path", "tok-9f8e7d"}});
  chain::StepRun second;
  second.state = std::string(chain::kStepNotRun);
  second.message = l10n::Phrase::Literal("plain words");
  run.steps = {step, second};
  run.variables = {token};
  run.state = std::string(chain::kRunFailed);
  run.finished_at = t0_ + 2s;
  run.failed_step = 0;
  run.message = step.message;
  run.auth = chain::AuthRun();
  run.auth->state = std::string(chain::kAuthReused);
  ASSERT_TRUE(runs_->FinishRun(kBackground, run));

  EXPECT_EQ(Sql("SELECT json_extract(variables, '$[0].value') FROM chain_runs;"),
            "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM chain_runs WHERE id || steps || variables || message || "
                "auth LIKE '%tok-9f8e7d%';"),
            "0\n");
  auto read = runs_->Runs(kBackground, "c1", 20);
  ASSERT_TRUE(read);
  const chain::Run& back = (*read)[0];
  EXPECT_EQ(back.finished_at, t0_ + 2s);
  EXPECT_EQ(back.steps[0].message.key(), "chainrun.auth.no-token");
  EXPECT_EQ(back.steps[0].duration, 1500us);
  EXPECT_EQ(back.steps[0].captured[0].path, "X-Token");
  EXPECT_EQ(back.steps[1].message.text(), "plain words");
  EXPECT_EQ(back.message.key(), "chainrun.auth.no-token");
  ASSERT_TRUE(back.auth);
  EXPECT_EQ(back.auth->state, chain::kAuthReused);
}

TEST_F(ChainRunsTest, ARunLeftByAKilledProcessIsSettledOnce) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = Database::Open(kBackground, DefaultOptions(path_));
    if (!db) _exit(2);
    ChainRunRepository repository(*db);
    if (!repository.BeginRun(kBackground, RunOf("crashed", "c1"))) _exit(3);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  auto settled = runs_->SettleRuns(kBackground, t0_ + 1min);
  EXPECT_FALSE(settled.error);
  EXPECT_EQ(settled.count, 1);
  EXPECT_EQ(Sql("SELECT state, finished_at > 0 FROM chain_runs;"), "stopped|1\n");
  EXPECT_EQ(runs_->SettleRuns(kBackground, t0_ + 2min).count, 0);
}

TEST_F(ChainRunsTest, SettlingCountsTheRunsSettledBeforeAFailure) {
  Begin(RunOf("first", "c1"));
  Begin(RunOf("second", "c2"));
  Sql("CREATE TRIGGER refuse BEFORE UPDATE ON chain_runs WHEN old.id = 'second' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto settled = runs_->SettleRuns(kBackground, t0_ + 1min);
  ASSERT_TRUE(settled.error);
  EXPECT_EQ(settled.count, 1);
  EXPECT_EQ(Sql("SELECT id, state FROM chain_runs ORDER BY id;"),
            "first|stopped\nsecond|running\n");
}

}  // namespace
}  // namespace dravo::sqlite
