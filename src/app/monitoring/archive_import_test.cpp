/*
 * Drives the archive import through the engine's Archives(): staging a zip, reviewing it by token,
 * importing or discarding it, and the ways a stage ends. The fixture serves the engine a workspace
 * on a temporary folder and a clock that moves only when a test advances it. Both are read by
 * lambdas at call time, so a test can swap the session or shift the time without rebuilding the
 * engine. The token from staging ties the later calls together, and the expired-stage error shows
 * that a stage is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "app/shared/errors.h"
#include "domain/archive/problems.h"
#include "platform/storage/archive/archive_test_support.h"
#include "platform/storage/archive/zip_io.h"
#include "platform/storage/vault/errors.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using archive::testing::MonitorFile;
using archive::testing::ZipOf;

const base::Context kCtx;

class ArchiveImportTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so engine_ is constructed while session_ is still
  // null.
  ArchiveImportTest() { Reopen(); }

  // A new opening of the same folder, as a workspace switch back to it gives.
  void Reopen() { session_ = std::make_shared<app::testing::FolderWorkspace>(tmp_.path(), true); }
  l10n::Result<StagedArchive> Stage(const std::string& zip, std::string_view owner = "") {
    return engine_.Archives().StageArchive(kCtx, owner, archive::BytesSource(zip),
                                           static_cast<std::int64_t>(zip.size()), "team.zip", {});
  }
  l10n::Result<StagedArchive> Review(const std::string& token, std::string_view owner = "") {
    return engine_.Archives().ReviewArchive(kCtx, owner, token, {});
  }
  // A success or a different failure both give false, so expecting true also rejects the wrong
  // error.
  static bool Expired(const l10n::Result<StagedArchive>& r) {
    return !r && r.error().Is(kArchiveStageExpired);
  }

  dravo::testing::TempDir tmp_{"archive-import"};
  std::shared_ptr<MonitoringWorkspace> session_;
  base::Time now_ = *base::ParseTime("2026-11-25T14:00:00Z");
  // Declared after session_ and now_, which its lambdas reach through this, and therefore
  // destroyed before them.
  MonitoringEngine engine_{[this] {
    MonitoringDeps deps;
    deps.workspace = [this]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
      if (!session_) return std::unexpected(kNoWorkspace);
      return session_;
    };
    deps.now = [this] { return now_; };
    return deps;
  }()};
  const std::string zip_ = ZipOf({MonitorFile("api/health.monitor.json", "m1", "Health"),
                                  MonitorFile("api/status.monitor.json", "m2", "Status")});
};

TEST_F(ArchiveImportTest, StagesReviewsAndImportsTheBytesReadOnce) {
  auto staged = Stage(zip_);
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(staged->token.size(), 32u);
  EXPECT_EQ(staged->token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(staged->plan.added, 2);
  EXPECT_EQ(staged->manifest.scope.name, "Team");

  // The choices give a second plan with its own revision: "imported" goes in front of the path
  // inside the archive, so api/health.monitor.json lands in imported/api.
  auto copies = engine_.Archives().ReviewArchive(kCtx, "", staged->token,
                                                 {.folder = "imported", .copy = true});
  ASSERT_TRUE(copies) << copies.error().Message();
  EXPECT_EQ(copies->plan.items[0].target, "monitors/uptime/imported/api/health.monitor.json");

  // Confirming the plan without the copies fails: the revision is not the one shown.
  archive::ImportChoices choices{
      .options = {}, .revision = copies->plan.revision, .conflicts = {}, .files = {}};
  auto changed = engine_.Archives().ImportArchive(kCtx, "", staged->token, choices);
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().Is(vault::kArchiveImportChanged));

  choices.revision = staged->plan.revision;
  // The refused import above left the stage in place, so the same token still works here.
  auto imported = engine_.Archives().ImportArchive(kCtx, "", staged->token, choices);
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(imported->added, 2);
  EXPECT_TRUE(fs::is_regular_file(tmp_.path() / "monitors/uptime/api/status.monitor.json"));
  // A successful import uses up the stage.
  EXPECT_TRUE(Expired(Review(staged->token)));
}

TEST_F(ArchiveImportTest, StagesEndByTimeEvictionOwnerAndWorkspace) {
  auto first = Stage(zip_);
  ASSERT_TRUE(first);
  now_ += std::chrono::minutes(29);
  EXPECT_TRUE(Review(first->token));  // a review does not extend the stage
  // Exactly 30 minutes after staging the stage is gone. Had the review at 29 minutes renewed it,
  // it would be one minute old here.
  now_ += std::chrono::minutes(1);
  EXPECT_TRUE(Expired(Review(first->token)));

  std::vector<std::string> tokens;
  for (int i = 0; i < 4; ++i) {
    // Distinct staging times make it unambiguous which stage is the earliest.
    now_ += std::chrono::seconds(1);
    auto staged = Stage(zip_);
    ASSERT_TRUE(staged);
    tokens.push_back(staged->token);
  }
  ASSERT_TRUE(Review(tokens[0]));
  // The fifth staging removes the earliest, even though it was reviewed last.
  now_ += std::chrono::seconds(1);
  auto fifth = Stage(zip_);
  ASSERT_TRUE(fifth);
  EXPECT_TRUE(Expired(Review(tokens[0])));
  EXPECT_TRUE(Review(tokens[1]));

  // A well-formed token that was not issued gets the same error as an ended stage.
  EXPECT_TRUE(Expired(Review("0123456789abcdef0123456789abcdef")));
  auto owned = Stage(zip_, "tab-2");
  ASSERT_TRUE(owned);
  EXPECT_TRUE(Expired(Review(owned->token)));
  engine_.Archives().DiscardArchive("", owned->token);  // another owner's discard does nothing
  EXPECT_TRUE(Review(owned->token, "tab-2"));
  engine_.Archives().DiscardArchive("tab-2", owned->token);
  EXPECT_TRUE(Expired(Review(owned->token, "tab-2")));
  engine_.Archives().DiscardArchive("", "never staged");

  Reopen();
  // The clock has not moved since the fifth staging, so the end comes from the new session,
  // although the folder is the same.
  EXPECT_TRUE(Expired(Review(fifth->token)));
  session_.reset();
  auto none = Stage(zip_);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kNoWorkspace));
}

TEST_F(ArchiveImportTest, AFailedImportKeepsTheStageAndNothingIsStagedFromABadFile) {
  auto refused = Stage("not a zip at all");
  ASSERT_FALSE(refused);
  EXPECT_NE(archive::ProblemOf(refused.error()), nullptr);

  auto staged = Stage(zip_);
  ASSERT_TRUE(staged);
  archive::ImportChoices stale{
      .options = {}, .revision = "seen before", .conflicts = {}, .files = {}};
  // The revision belongs to no plan, so the import is refused, and the stage must survive for
  // another review.
  ASSERT_FALSE(engine_.Archives().ImportArchive(kCtx, "", staged->token, stale));
  EXPECT_TRUE(Review(staged->token));
}

}  // namespace
}  // namespace dravo::app
