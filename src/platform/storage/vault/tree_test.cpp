#include "platform/storage/vault/tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

const Error kExists = Error::Sentinel("domain.uptime.error.folder-exists");
const Error kMissing = Error::Sentinel("domain.uptime.error.folder-not-found");
const Error kOutsideRoot = Error::Sentinel("domain.uptime.error.outside-root");
const Error kInto = Error::Sentinel("domain.uptime.error.into-itself");
const Error kBadName = Error::Sentinel("domain.workspace.error.name-empty");

class FolderTreeTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-tree"};
  void SetUp() override {
    l10n::Set("en");
    root_ = temp_.path();
    tree_ = FolderTree{root_,
                       [](std::string_view name) -> Result<void> {
                         if (name.empty()) return std::unexpected(kBadName);
                         return {};
                       },
                       {},
                       kExists,
                       kMissing,
                       kOutsideRoot,
                       kInto};
  }

  fs::path root_;
  FolderTree tree_{{}, {}, {}, kExists, kMissing, kOutsideRoot, kInto};
};

TEST_F(FolderTreeTest, CreateEnsureAndTheirRefusals) {
  auto team = tree_.Create("", "Team / Ops");
  ASSERT_TRUE(team) << team.error().Message();
  EXPECT_EQ(*team, "Team - Ops");
  EXPECT_TRUE(fs::is_directory(root_ / "Team - Ops"));
  EXPECT_TRUE(tree_.Create("", "Team : Ops").error().Is(kExists));  // same folder name
  EXPECT_EQ(*tree_.Ensure("", "Team : Ops"), "Team - Ops");
  EXPECT_EQ(*tree_.Create("Team - Ops\\", "inner"), "Team - Ops/inner");
  EXPECT_TRUE(tree_.Create("", "").error().Is(kBadName));
  EXPECT_TRUE(tree_.Create("a/../Team - Ops", "x").error().Is(kOutsideRoot));

  fs::create_directory(root_ / "outside");
  fs::create_directory_symlink(root_ / "outside", root_ / "link");
  EXPECT_TRUE(tree_.Ensure("link", "x").error().Is(kOutsideRoot));
  EXPECT_FALSE(fs::exists(root_ / "outside/x"));

  FolderTree templated = tree_;
  templated.slug = SlugifyTemplate;
  EXPECT_EQ(*templated.Create("", "{{env}} checks"), "{{env}} checks");
}

TEST_F(FolderTreeTest, ChainCreatesOnlyWhatIsMissingAndCanBeUndone) {
  fs::create_directories(root_ / "p/A");
  std::vector<std::string> created;
  auto last = tree_.EnsureChain("p", {"A", "B", "C"}, created);
  ASSERT_TRUE(last) << last.error().Message();
  EXPECT_EQ(*last, "p/A/B/C");
  EXPECT_EQ(created, (std::vector<std::string>{"p/A/B", "p/A/B/C"}));
  tree_.RemoveEmpty(created);
  EXPECT_FALSE(fs::exists(root_ / "p/A/B"));
  EXPECT_TRUE(fs::exists(root_ / "p/A"));

  // A folder that gained content stays.
  created.clear();
  ASSERT_TRUE(tree_.EnsureChain("", {"X", "Y"}, created));
  std::ofstream(root_ / "X/keep.txt") << "k";
  tree_.RemoveEmpty(created);
  EXPECT_FALSE(fs::exists(root_ / "X/Y"));
  EXPECT_TRUE(fs::exists(root_ / "X/keep.txt"));

  // A failing level reports the folders made before it.
  std::string too_long;
  for (int i = 0; i < 80; ++i) too_long += "\U0001D538";  // 320 bytes: longer than a file name
  created.clear();
  auto failed = tree_.EnsureChain("", {"New", too_long}, created);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.vault.error.create-folder");
  EXPECT_EQ(created, std::vector<std::string>{"New"});
}

TEST_F(FolderTreeTest, RenameMoveAndRemove) {
  fs::create_directories(root_ / "Team/sub");
  fs::create_directories(root_ / "Other");
  EXPECT_EQ(*tree_.Rename("Team", "Team"), "Team");
  EXPECT_TRUE(tree_.Rename("Team", "Other").error().Is(kExists));
  EXPECT_TRUE(tree_.Rename("Nope", "x").error().Is(kMissing));
  EXPECT_EQ(*tree_.Rename("Team", "team"), "team");
  EXPECT_TRUE(fs::exists(root_ / "team/sub"));

  EXPECT_TRUE(tree_.Move("team", "team/sub").error().Is(kInto));
  EXPECT_TRUE(tree_.Move("team", "team").error().Is(kInto));
  EXPECT_EQ(*tree_.Move("team/sub", "team"), "team/sub");  // already there
  EXPECT_TRUE(tree_.Move("team", "missing").error().Is(kMissing));
  EXPECT_EQ(*tree_.Move("team", "Other"), "Other/team");
  EXPECT_EQ(*tree_.Move("Other/team", ""), "team");
  fs::create_directories(root_ / "Other/team");
  EXPECT_TRUE(tree_.Move("team", "Other").error().Is(kExists));

  EXPECT_TRUE(tree_.Remove("").error().Is(kOutsideRoot));
  EXPECT_TRUE(tree_.Remove("..").error().Is(kOutsideRoot));
  ASSERT_TRUE(tree_.Remove("team"));
  EXPECT_FALSE(fs::exists(root_ / "team"));
  EXPECT_TRUE(fs::exists(root_));
}

}  // namespace
}  // namespace dravo::vault
