#include "platform/storage/sqlite/cert_check_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "domain/certcheck/errors.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

using certcheck::SetID;
using namespace std::chrono_literals;

const base::Context kBackground;

class CertCheckRunsTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(DefaultOptions(path_)); }

  void Open(Options options) {
    runs_.reset();
    db_.reset();
    auto db = Database::Open(kBackground, options);
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    runs_.emplace(*db_);
  }

  static certcheck::Snapshot SnapshotOf(std::string id, std::string headline,
                                        base::Time at = base::FromUnixMillis(1'780'272'000'123)) {
    certcheck::Snapshot s;
    s.set_id = SetID(std::move(id));
    s.checked_at = at;
    s.version = certcheck::kReportVersion;
    s.tone = certcheck::Tone(certcheck::kToneWarn);
    s.headline = std::move(headline);
    s.report = R"({"version":3,"headline":")" + s.headline + R"("})";
    return s;
  }

  void Save(const certcheck::Snapshot& s) {
    auto saved = runs_->SaveSnapshot(kBackground, s);
    ASSERT_TRUE(saved) << saved.error().Message();
  }

  std::string Sql(std::string_view script) { return testing::Sqlite3(path_, script); }

  testing::TempDir dir_;
  std::string path_ = dir_.File("workspace.db");
  std::optional<Database> db_;
  std::optional<CertCheckRepository> runs_;
};

TEST_F(CertCheckRunsTest, ASecondSaveReplacesTheSetsRowAndReadsBack) {
  Save(SnapshotOf("shop", "first"));
  Save(SnapshotOf("other", "kept"));
  certcheck::Snapshot second =
      SnapshotOf("shop", "second", base::FromUnixMillis(1'780'272'999'000));
  second.tone = certcheck::Tone(certcheck::kToneBad);
  Save(second);

  EXPECT_EQ(Sql("SELECT set_id, checked_at, version, tone, headline, report FROM cert_check_runs "
                "ORDER BY set_id;"),
            "other|1780272000123|3|warn|kept|{\"version\":3,\"headline\":\"kept\"}\n"
            "shop|1780272999000|3|bad|second|{\"version\":3,\"headline\":\"second\"}\n");
  auto read = runs_->Snapshot(kBackground, SetID("shop"));
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, second);
  EXPECT_FALSE(read->Stale());
}

TEST_F(CertCheckRunsTest, TheMomentIsCutToTheMillisecond) {
  const base::Time at = base::FromUnixMillis(1'780'272'000'123) + 456us + 789ns;
  Save(SnapshotOf("shop", "h", at));
  EXPECT_EQ(Sql("SELECT checked_at FROM cert_check_runs;"), "1780272000123\n");
  auto read = runs_->Snapshot(kBackground, SetID("shop"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->checked_at, base::FromUnixMillis(1'780'272'000'123));
}

TEST_F(CertCheckRunsTest, HeadlinesCarryNoBodyAndShowAnOlderVersionAsStale) {
  Save(SnapshotOf("shop", "Shop is fine"));
  Save(SnapshotOf("blog", "Blog expires"));
  Sql("UPDATE cert_check_runs SET version = 2 WHERE set_id = 'blog';");

  auto headlines = runs_->Headlines(kBackground);
  ASSERT_TRUE(headlines) << headlines.error().Message();
  ASSERT_EQ(headlines->size(), 2u);
  const certcheck::Snapshot& blog = headlines->at(SetID("blog"));
  EXPECT_EQ(blog.set_id, SetID("blog"));
  EXPECT_EQ(blog.version, 2);
  EXPECT_TRUE(blog.Stale());
  EXPECT_EQ(blog.headline, "Blog expires");
  EXPECT_EQ(blog.tone, certcheck::kToneWarn);
  EXPECT_EQ(blog.checked_at, base::FromUnixMillis(1'780'272'000'123));
  EXPECT_TRUE(blog.report.empty());
  EXPECT_FALSE(headlines->at(SetID("shop")).Stale());

  auto full = runs_->Snapshot(kBackground, SetID("blog"));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->Stale());
  EXPECT_FALSE(full->report.empty());
}

TEST_F(CertCheckRunsTest, ASetThatNeverRanIsTheFixedError) {
  Save(SnapshotOf("shop", "h"));
  auto read = runs_->Snapshot(kBackground, SetID("never"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), certcheck::kNoSnapshot);
}

TEST_F(CertCheckRunsTest, IdentifiersAreValuesNotSql) {
  const std::string odd = "x'); DROP TABLE cert_check_runs; --";
  Save(SnapshotOf(odd, "h"));
  Save(SnapshotOf("shop", "h"));
  ASSERT_TRUE(runs_->ForgetSnapshots(kBackground, {SetID(odd)}));
  EXPECT_EQ(Sql("SELECT set_id FROM cert_check_runs;"), "shop\n");
}

TEST_F(CertCheckRunsTest, ForgettingRemovesTheGivenRowsAndSkipsMissingOnes) {
  Save(SnapshotOf("a", "h"));
  Save(SnapshotOf("b", "h"));
  Save(SnapshotOf("c", "h"));
  auto done = runs_->ForgetSnapshots(kBackground, {SetID("a"), SetID("gone"), SetID("c")});
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(Sql("SELECT set_id FROM cert_check_runs;"), "b\n");
}

TEST_F(CertCheckRunsTest, AFailingDeleteRemovesNone) {
  Save(SnapshotOf("a", "h"));
  Save(SnapshotOf("b", "h"));
  Sql("CREATE TRIGGER keep_b BEFORE DELETE ON cert_check_runs WHEN old.set_id = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'b is kept'); END;");
  auto done = runs_->ForgetSnapshots(kBackground, {SetID("a"), SetID("b")});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Key(), "platform.sqlite.error.delete-certificate-check-snapshot");
  EXPECT_NE(done.error().Message().find("b is kept"), std::string::npos);
  EXPECT_EQ(Sql("SELECT set_id FROM cert_check_runs ORDER BY set_id;"), "a\nb\n");
}

TEST_F(CertCheckRunsTest, ForgettingNothingOpensNoTransaction) {
  Options options = DefaultOptions(path_);
  options.busy_timeout = 50ms;
  Open(options);
  Save(SnapshotOf("a", "h"));
  testing::WriteLockHolder holder(path_);
  // Another process holds the write lock: a transaction could not begin.
  EXPECT_FALSE(runs_->ForgetSnapshots(kBackground, {SetID("a")}));
  EXPECT_TRUE(runs_->ForgetSnapshots(kBackground, {}));
  holder.Release();
  EXPECT_EQ(Sql("SELECT set_id FROM cert_check_runs;"), "a\n");
}

TEST_F(CertCheckRunsTest, DatabaseFailuresCarryTheirKeys) {
  Sql("DROP TABLE cert_check_runs;");
  EXPECT_EQ(runs_->SaveSnapshot(kBackground, SnapshotOf("a", "h")).error().Key(),
            "platform.sqlite.error.write-certificate-check-snapshot");
  EXPECT_EQ(runs_->Snapshot(kBackground, SetID("a")).error().Key(),
            "platform.sqlite.error.read-certificate-check-snapshot");
  EXPECT_EQ(runs_->Headlines(kBackground).error().Key(),
            "platform.sqlite.error.read-certificate-check-results");
  Sql("CREATE TABLE cert_check_runs (set_id TEXT PRIMARY KEY, checked_at, version, tone, "
      "headline, report); INSERT INTO cert_check_runs VALUES ('a', 'soon', 3, '', '', '');");
  EXPECT_EQ(runs_->Headlines(kBackground).error().Key(),
            "platform.sqlite.error.read-certificate-check-result");
}

}  // namespace
}  // namespace dravo::sqlite
