#include "domain/workspace/recent.h"

#include <gtest/gtest.h>

namespace dravo::workspace {
namespace {

base::Time At(int seconds) { return base::Time{std::chrono::seconds{seconds}}; }

TEST(RecentTest, RememberMovesToFrontAndCutsTheList) {
  std::vector<Recent> list;
  for (int i = 0; i < 20; ++i) list = Remember(list, "/w/" + std::to_string(i), "n", At(i));
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front().directory, "/w/19");
  EXPECT_EQ(list.back().directory, "/w/0");

  auto again = Remember(list, "/w/5/", "renamed", At(100));
  ASSERT_EQ(again.size(), 20u);
  EXPECT_EQ(again.front(), (Recent{"/w/5", "renamed", At(100)}));
  EXPECT_EQ(std::count_if(again.begin(), again.end(),
                          [](const Recent& r) { return r.directory == "/w/5"; }),
            1);

  auto more = Remember(list, "/w/new", "n", At(200));
  ASSERT_EQ(more.size(), 20u);
  EXPECT_EQ(more.back().directory, "/w/1");  // the oldest dropped off

  auto cased = Remember(list, "/W/5", "n", At(300));
  EXPECT_EQ(cased[15].directory, "/w/5");  // letter case makes a different folder
}

TEST(RecentTest, ForgetAndRenameMatchCleanedFolders) {
  std::vector<Recent> list{{"/a/", "A", At(1)}, {"/b", "B", At(2)}, {"/a", "A2", At(3)}};
  EXPECT_EQ(Forget(list, "/a"), (std::vector<Recent>{{"/b", "B", At(2)}}));
  EXPECT_EQ(Forget(list, "/c"), list);
  auto renamed = Rename(list, "/a/./", "Z");
  EXPECT_EQ(renamed[0].name, "Z");
  EXPECT_EQ(renamed[0].directory, "/a/");  // stored text stays as it was
  EXPECT_EQ(renamed[1].name, "B");
  EXPECT_EQ(renamed[2].name, "Z");
}

}  // namespace
}  // namespace dravo::workspace
