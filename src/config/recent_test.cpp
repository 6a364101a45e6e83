/*
 * Runs RecentStore against real files: loading, editing, the exact JSON text written, and what is
 * left after damage or a failed save. The fixture only sets a path inside a temporary folder, so a
 * test begins with the missing-file case unless it calls Write first. Checks compare the list in
 * memory with the text on disk or with a second store loaded from the same path.
 */
#include "config/recent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/recovered.h"
#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::config {
namespace {

namespace fs = std::filesystem;

// Seconds since the Unix epoch: At(20) is saved as 1970-01-01T00:00:20Z.
base::Time At(int seconds) { return base::Time{std::chrono::seconds{seconds}}; }

class RecentStoreTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-recent"};
  void SetUp() override {
    l10n::Set("en");
    dir_ = temp_.path();
    path_ = dir_ / "recent-workspaces.json";
  }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next load.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string Read() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(RecentStoreTest, MissingFileIsAnEmptyListAndWritesNothing) {
  auto loaded = RecentStore::LoadRecent(path_);
  ASSERT_TRUE(loaded.store);
  EXPECT_FALSE(loaded.error);
  EXPECT_TRUE(loaded.store->List().empty());
  EXPECT_FALSE(loaded.store->Last());
  // Unlike Store::Load, which saves the defaults when there is no file, this load must leave the
  // disk alone.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RecentStoreTest, KeepsTwentyNewestAndReadsBackWhatItWrote) {
  auto store = std::move(RecentStore::LoadRecent(path_).store);
  // Twenty-one entries, /w/0 to /w/20, go into a list that keeps twenty: /w/0 falls out and /w/1
  // becomes the last.
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(store->Remember({"/w/" + std::to_string(i), "W" + std::to_string(i), At(i)}));
  }
  auto list = store->List();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front().directory, "/w/20");
  EXPECT_EQ(list.back().directory, "/w/1");
  EXPECT_EQ(store->Last()->name, "W20");

  std::string text = Read();
  // Fixes the text at both ends: member order, two-space indentation, newest entry first and no
  // newline after the closing brace.
  EXPECT_TRUE(text.starts_with(
      "{\n  \"version\": 1,\n  \"workspaces\": [\n    {\n      \"directory\": \"/w/20\",\n"
      "      \"name\": \"W20\",\n      \"openedAt\": \"1970-01-01T00:00:20Z\"\n    },"))
      << text;
  EXPECT_TRUE(text.ends_with("]\n}"));

  auto reloaded = RecentStore::LoadRecent(path_);
  ASSERT_TRUE(reloaded.store);
  EXPECT_EQ(reloaded.store->List(), list);

  // The entry was stored as /w/5, so a directory given with a trailing slash has to be accepted
  // too.
  ASSERT_TRUE(store->Rename("/w/5/", "Five"));
  ASSERT_TRUE(store->Forget("/w/20"));
  EXPECT_EQ(store->Last()->directory, "/w/19");
  EXPECT_EQ(RecentStore::LoadRecent(path_).store->List(), store->List());
}

TEST_F(RecentStoreTest, EntriesWithoutAFolderAreDropped) {
  Write(R"({"version": 1, "workspaces": [{"name": "lost"}, {"directory": "/a", "name": "A",
           "openedAt": "2024-03-05T10:00:09.5+03:00"}]})");
  auto loaded = RecentStore::LoadRecent(path_);
  ASSERT_FALSE(loaded.error) << loaded.error->Message();
  auto list = loaded.store->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].directory, "/a");
  // 10:00:09.5 at +03:00 is 07:00:09.5 in UTC; the half second is kept.
  EXPECT_EQ(base::FormatTime(list[0].opened_at), "2024-03-05T07:00:09.5Z");

  Write(R"({"workspaces": [{"name": "lost"}]})");
  EXPECT_TRUE(RecentStore::LoadRecent(path_).store->List().empty());
}

TEST_F(RecentStoreTest, DamagedFileIsSetAside) {
  // The first text is JSON cut short, the second is well formed but holds an unreadable time. Both
  // count as damage, unlike an entry that merely lacks its folder.
  for (const char* text :
       {"[1, 2", R"({"workspaces": [{"directory": "/a", "openedAt": "soon"}]})"}) {
    Write(text);
    auto loaded = RecentStore::LoadRecent(path_);
    ASSERT_TRUE(loaded.store);
    ASSERT_TRUE(loaded.error);
    const RecoveredError* recovered = loaded.error->Find<RecoveredError>();
    ASSERT_NE(recovered, nullptr) << loaded.error->Message();
    EXPECT_TRUE(recovered->backup.starts_with(path_.string() + ".bad-"));
    EXPECT_TRUE(loaded.store->List().empty());
    EXPECT_FALSE(fs::exists(path_));
    // Backup names differ only in their Unix seconds, and both rounds may fall within the same
    // second.
    fs::remove(recovered->backup);
  }
}

TEST_F(RecentStoreTest, FailedSaveKeepsTheOldList) {
  auto store = std::move(RecentStore::LoadRecent(path_).store);
  ASSERT_TRUE(store->Remember({"/a", "A", At(1)}));
  // Puts a non-empty directory where the file was. No file can replace it, so the next save fails
  // whatever rights the test runs with.
  fs::remove(path_);
  fs::create_directories(path_ / "in-the-way");
  auto r = store->Remember({"/b", "B", At(2)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Key(), "config.error.write");
  ASSERT_EQ(store->List().size(), 1u);
  EXPECT_EQ(store->List()[0].directory, "/a");
}

}  // namespace
}  // namespace dravo::config
