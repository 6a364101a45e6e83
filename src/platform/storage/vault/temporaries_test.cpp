#include "platform/storage/vault/temporaries.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/safefs/temporary_names.h"
#include "platform/storage/vault/killed_writes_test.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

TEST(SweepStaleTemporaries, RemovesOnlyTheAtomicWritersOldLeftovers) {
  dravo::testing::TempDir temp{"dravo-temporaries"};
  const Layout layout(temp.path().string());
  const base::Time now = base::Now();
  const fs::path monitors = layout.Uptime() / "base";
  fs::create_directories(monitors);
  fs::create_directories(layout.MetaDir());
  fs::create_directories(layout.Collections());
  fs::create_directories(layout.Notes() / ".git");

  const fs::path left = KilledWrite(monitors / "Copy of base 2.monitor.json");
  ASSERT_FALSE(left.empty());
  EXPECT_TRUE(safefs::IsTemporaryName(left.filename().string())) << left;
  const fs::path young = KilledWrite(layout.Collections() / "api.request.json");
  const fs::path manifest = KilledWrite(layout.Manifest());
  for (const fs::path& p : {left, manifest}) Age(p, now, std::chrono::minutes(11));
  Age(young, now, std::chrono::minutes(9));

  // A user's files and anything else that only looks alike stay, however old.
  const std::vector<fs::path> kept = {
      layout.Notes() / "draft.tmp",
      layout.Notes() / ".draft.tmp",
      layout.Notes() / "draft.md.123.tmp",
      layout.Notes() / ".draft.md.12345678901.tmp",
      layout.Notes() / ".draft.md.12a.tmp",
      layout.Notes() / "..123.tmp",
      layout.Notes() / ".git" / ".index.123.tmp",
      temp.path() / ".readme.md.123.tmp",  // the workspace's root is the user's
  };
  for (const fs::path& p : kept) {
    std::ofstream(p) << "mine";
    Age(p, now, std::chrono::hours(2));
  }
  const fs::path outside = temp.path() / "elsewhere.json";
  std::ofstream(outside) << "{}";
  const fs::path link = layout.Notes() / ".link.md.123.tmp";
  fs::create_symlink(outside, link);
  Age(link, now, std::chrono::hours(2));

  EXPECT_EQ(SweepStaleTemporaries(layout, now), 2);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_TRUE(fs::exists(young)) << "a write perhaps under way";
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace dravo::vault
