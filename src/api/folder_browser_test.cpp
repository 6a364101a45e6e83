#include "api/folder_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/shared/errors.h"
#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

class FolderBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Set("en");
    for (const char* folder : {"b", "A", "c/inner", ".hidden"}) {
      fs::create_directories(home_ / folder);
    }
    std::ofstream(home_ / "notes.txt") << "secret";
    fs::create_directory_symlink(home_ / "c", home_ / "link-to-c");
    fs::create_symlink(home_ / "notes.txt", home_ / "link-to-file");
    fs::create_directory(home_ / std::string("bad\xff"));
    fs::create_directory(home_ / "tab\tname");
  }

  dravo::testing::TempDir temp_{"dravo-folders"};
  const fs::path home_ = temp_.path() / "home";
};

TEST_F(FolderBrowserTest, ListsOnlyTheNamesOfFoldersTheUserCanPickAndHandBack) {
  auto listed = ListFolders("~", home_, false);
  ASSERT_TRUE(listed) << listed.error().Message();
  // Files, links to files, hidden folders and names the page cannot show stay out; a link to a
  // folder is one, as in the system's dialog; the order ignores case.
  EXPECT_EQ(listed->folders, (std::vector<std::string>{"A", "b", "c", "link-to-c"}));
  EXPECT_EQ(listed->path, home_.string());
  EXPECT_EQ(listed->display, "~");
  EXPECT_EQ(listed->parent, temp_.path().string());
  EXPECT_FALSE(listed->more);

  auto inner = ListFolders("~/c/inner/../", home_, false);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->path, (home_ / "c").string());
  EXPECT_EQ(inner->display, "~/c");
  EXPECT_EQ(inner->folders, std::vector<std::string>{"inner"});

  auto root = ListFolders("/", home_, false);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->parent, "");
}

TEST_F(FolderBrowserTest, RefusesWhatTheSystemsDialogCannotShow) {
  struct Case {
    std::string path;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"c/inner", "api.folder-browser.error.relative"},
      {"", "api.folder-browser.error.relative"},
      {"~user/x", "api.folder-browser.error.relative"},
      {(home_ / "gone").string(), "core.workspaces.error.folder-missing"},
      {(home_ / "notes.txt").string(), "core.workspaces.error.not-folder"},
      {(home_ / "link-to-file").string(), "core.workspaces.error.not-folder"},
  };
  for (const auto& c : cases) {
    auto listed = ListFolders(c.path, home_, false);
    ASSERT_FALSE(listed) << c.path;
    EXPECT_EQ(listed.error().Key(), c.key) << c.path;
  }
  // Where the dialog starts, a folder not made yet gives its nearest existing parent.
  auto nearest = ListFolders((home_ / "not/yet/there").string(), home_, true);
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->path, home_.string());
  EXPECT_EQ(nearest->parent, temp_.path().string());

  // A path the system's limit holds (its terminating byte counted) is walked up to what exists;
  // one longer, from a single byte more to a pasted text, is refused before any step.
  auto padded = [&](std::string start, std::size_t size) {
    while (start.size() + 2 <= size) start += "/x";
    if (start.size() < size) start += "/";
    return start;
  };
  const std::string at_limit = padded(home_ / "c", kMaxFolderPath - 1);
  ASSERT_EQ(at_limit.size(), kMaxFolderPath - 1);
  auto walked = ListFolders(at_limit, home_, true);
  ASSERT_TRUE(walked) << walked.error().Message();
  EXPECT_EQ(walked->path, (home_ / "c").string());
  for (const std::string& pasted :
       {padded(home_ / "c", kMaxFolderPath), padded(home_ / "c", kMaxFolderPath + 1),
        padded("~", 1 << 20), padded("/", 1 << 20)}) {
    for (bool walk_up : {true, false}) {
      auto refused = ListFolders(pasted, home_, walk_up);
      ASSERT_FALSE(refused) << pasted.size();
      EXPECT_EQ(refused.error().Message(),
                "the path is longer than the system’s limit of 4,096 bytes");
    }
  }

  if (::geteuid() != 0) {
    fs::permissions(home_ / "b", fs::perms::none);
    auto closed = ListFolders((home_ / "b").string(), home_, false);
    fs::permissions(home_ / "b", fs::perms::owner_all);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().Key(), "api.folder-browser.error.read");
  }
}

}  // namespace
}  // namespace dravo::api
