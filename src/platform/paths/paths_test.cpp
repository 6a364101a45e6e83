/*
 * Runs path resolution and migration on real files below a temporary home folder. The fixture
 * points HOME there and clears the XDG variables before each test, so the defaults apply unless a
 * test sets its own. The migration tests lay out an earlier and a current folder, run
 * MigrateLegacy and then look at where each file ended up, including the folder for entries set
 * aside.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "l10n/lang.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::paths {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-paths"};
  void SetUp() override {
    // Some tests compare message texts, which depend on the language.
    l10n::Set("en");
    home_ = temp_.path();
    // Also undoes what an earlier test in the same process has set.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(v);
    ::setenv("HOME", home_.c_str(), 1);
  }

  // Creates the parent folders too, so a test can name a deep path directly.
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  static std::string Read(const std::filesystem::path& path) {
    return dravo::testing::ReadFile(path);
  }
  // Holds only while XDG_DATA_HOME is unset, as it is in the migration tests.
  fs::path Legacy() const { return home_ / ".local/share/Varnholt"; }
  // The one folder set aside by a migration run.
  fs::path Aside() const {
    // Empty when nothing was set aside; reading a file below it then fails the test.
    for (const auto& e : fs::directory_iterator(Legacy())) {
      if (e.path().filename().string().starts_with("set-aside-")) return e.path();
    }
    return {};
  }

  fs::path home_;
};

TEST_F(PathsTest, ResolveUsesTheXdgFoldersAndTheirDefaults) {
  auto layout = Resolve("Dravo");
  ASSERT_TRUE(layout) << layout.error().Message();
  EXPECT_EQ(layout->data, home_ / ".local/share/Varnholt/Dravo");
  EXPECT_EQ(layout->config, layout->data);
  EXPECT_EQ(layout->cache, home_ / ".cache/Varnholt/Dravo/Cache");
  EXPECT_EQ(layout->logs, home_ / ".local/state/Varnholt/Dravo/Logs");
  EXPECT_EQ(layout->ConfigFile(), layout->data / "settings.json");
  EXPECT_EQ(layout->RecentWorkspacesFile(), layout->data / "recent-workspaces.json");
  EXPECT_EQ(layout->WorkspaceStates(), layout->data / "workspaces");
  EXPECT_EQ(layout->DefaultWorkspacesLocation(), home_ / "Documents/Varnholt");
  for (const auto& dir : {layout->data, layout->cache, layout->logs}) {
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }

  ::setenv("XDG_DATA_HOME", (home_ / "d").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  ::setenv("XDG_STATE_HOME", (home_ / "s/").c_str(), 1);
  // Resolved again under the new variables: the data root follows its absolute value, the relative
  // cache value is ignored, and the slash at the end of "s/" leaves no trace in the log path.
  layout = Resolve("Dravo");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->data, home_ / "d/Varnholt/Dravo");
  EXPECT_EQ(layout->cache, home_ / ".cache/Varnholt/Dravo/Cache");
  EXPECT_EQ(layout->logs, home_ / "s/Varnholt/Dravo/Logs");
}

TEST_F(PathsTest, ResolveReportsAFolderThatCannotBeMade) {
  // With a plain file at .cache, no folder can be made below it. The data folder comes earlier in
  // the order, so the cache folder is the one reported.
  Write(home_ / ".cache", "a file in the way");
  auto layout = Resolve("Dravo");
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().Key(), "platform.paths.error.create-folder");
  EXPECT_TRUE(layout.error().Message().starts_with(
      "couldn’t create the folder " + (home_ / ".cache/Varnholt/Dravo/Cache").string()));
}

TEST_F(PathsTest, NothingToMigrate) {
  auto layout = *Resolve("Dravo");
  // The earlier folder does exist here, since Resolve has just created Varnholt/Dravo inside it,
  // but it holds none of the migrated entries.
  auto m = MigrateLegacy(layout);
  EXPECT_FALSE(m.moved);
  EXPECT_FALSE(m.error.has_value());
}

TEST_F(PathsTest, FoldersAreCombinedAndCurrentFilesWin) {
  auto layout = *Resolve("Dravo");
  // only-legacy has no counterpart and moves as a whole. The folder "both" exists on either side
  // and is combined: breakpoints.json moves over, state.json clashes and is set aside, and
  // chain-tokens.json is not touched.
  Write(Legacy() / "workspaces/only-legacy/state.json", "L1");
  Write(Legacy() / "workspaces/both/state.json", "legacy state");
  Write(Legacy() / "workspaces/both/breakpoints.json", "L2");
  Write(layout.data / "workspaces/both/state.json", "current state");
  Write(layout.data / "workspaces/both/chain-tokens.json", "C");

  auto m = MigrateLegacy(layout);
  EXPECT_TRUE(m.moved);
  ASSERT_FALSE(m.error.has_value()) << m.error->Message();
  EXPECT_EQ(Read(layout.data / "workspaces/only-legacy/state.json"), "L1");
  EXPECT_EQ(Read(layout.data / "workspaces/both/breakpoints.json"), "L2");
  EXPECT_EQ(Read(layout.data / "workspaces/both/state.json"), "current state");
  EXPECT_EQ(Read(layout.data / "workspaces/both/chain-tokens.json"), "C");
  // Removed once its last entry had left it.
  EXPECT_FALSE(fs::exists(Legacy() / "workspaces"));
  // The copy that lost keeps its path inside the set-aside folder.
  EXPECT_EQ(Read(Aside() / "workspaces/both/state.json"), "legacy state");

  // A second start finds nothing more to move.
  auto again = MigrateLegacy(layout);
  EXPECT_FALSE(again.moved);
  EXPECT_FALSE(again.error.has_value());
}

TEST_F(PathsTest, CurrentSettingsAndCertificatesAreNeverReplaced) {
  auto layout = *Resolve("Dravo");
  Write(Legacy() / "settings.json", "old settings");
  // A file against a folder of the same name: the kinds differ, so they are not combined and the
  // current folder stays.
  Write(Legacy() / "Certificates", "a file named like the folder");
  Write(Legacy() / "recent-workspaces.json", "old list");
  Write(layout.config / "settings.json", "current settings");
  Write(layout.data / "Certificates/varnholt-ca.pem", "root");

  auto m = MigrateLegacy(layout);
  ASSERT_FALSE(m.error.has_value()) << m.error->Message();
  EXPECT_TRUE(m.moved);  // the recent list had no current copy
  EXPECT_EQ(Read(layout.config / "settings.json"), "current settings");
  EXPECT_EQ(Read(layout.data / "Certificates/varnholt-ca.pem"), "root");
  EXPECT_EQ(Read(layout.config / "recent-workspaces.json"), "old list");
  EXPECT_EQ(Read(Aside() / "settings.json"), "old settings");
  EXPECT_EQ(Read(Aside() / "Certificates"), "a file named like the folder");
  // Setting aside is a move, so the old file is gone from its former place and the next run will
  // not meet it again.
  EXPECT_FALSE(fs::exists(Legacy() / "settings.json"));
}

TEST_F(PathsTest, EveryFailingEntryIsReported) {
  // LayoutFor instead of Resolve, which would create the data folder where this test needs a file.
  Layout layout = LayoutFor(home_, "Dravo");
  Write(layout.data, "a file where the current folder should be");
  // Certificates and workspaces get a file inside so that they exist as folders, as in real data.
  for (const char* name : {"Certificates/x", "workspaces/y", "update-pending.json", "settings.json",
                           "recent-workspaces.json"}) {
    Write(Legacy() / name, "x");
  }
  auto m = MigrateLegacy(layout);
  // Nothing can be placed below a plain file, so each of the five entries fails before it moves.
  EXPECT_FALSE(m.moved);
  ASSERT_TRUE(m.error.has_value());
  std::string text = m.error->Message();
  // Each name has to turn up in the joined text, which shows that one failure does not keep the
  // later entries from being tried.
  for (const char* name : {"Certificates", "workspaces", "update-pending.json", "settings.json",
                           "recent-workspaces.json"}) {
    EXPECT_NE(text.find(std::string("couldn’t move ") + name + " from the previous folder"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(fs::exists(Legacy() / "settings.json"));  // tried again on the next start
}

}  // namespace
}  // namespace dravo::paths
