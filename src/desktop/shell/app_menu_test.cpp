/*
 * Builds the application menu over workspace data held by the fixture and checks labels, enabled
 * state, sent commands and language. The fixture's members stand behind the menu's four callbacks:
 * a case changes open_ or recent_, calls Build, Refresh or Rebuild, and reads what arrived in
 * installed_ and sent_. Build only returns the menu, while Refresh and Rebuild add an entry to
 * installed_, so the size of that list tells which calls installed something.
 */
#include "desktop/shell/app_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "l10n/lang.h"

namespace dravo::desktop {
namespace {

// The menu over a list the test sets, with the commands it sent and the menus it installed.
class AppMenuTest : public ::testing::Test {
 protected:
  // The language is shared by the whole process, so the one in force is kept here and put back by
  // TearDown; otherwise the Russian case would leak into whatever runs after it.
  void SetUp() override { previous_ = l10n::Set("en"); }
  void TearDown() override { l10n::Set(previous_); }

  // The callbacks read the fixture's members at the moment they are called, so a case may change
  // open_ or recent_ after the menu exists. AppMenu holds a mutex and cannot be moved; returning
  // the temporary directly constructs it in the caller's variable.
  AppMenu Menu() {
    AppMenu::Deps deps;
    deps.current = [this] { return open_; };
    deps.recent = [this] { return recent_; };
    deps.send = [this](const app::Command& c) { sent_.push_back(c); };
    deps.install = [this](std::vector<MenuItem> m) { installed_.push_back(std::move(m)); };
    return AppMenu(std::move(deps));
  }
  // Looks at the top menus and one level below them, and the first match wins; the entries inside
  // "Open recent" are out of its reach. The reference points into the given vector, which must
  // outlive it.
  static const MenuItem& Find(const std::vector<MenuItem>& menu, std::string_view label) {
    for (const MenuItem& top : menu) {
      if (top.label == label) return top;
      for (const MenuItem& item : top.items) {
        if (item.label == label) return item;
      }
    }
    throw std::runtime_error("no item " + std::string(label));
  }
  static std::vector<std::string> Labels(const MenuItem& menu) {
    std::vector<std::string> out;
    for (const MenuItem& item : menu.items) out.push_back(item.label);
    return out;
  }

  std::string previous_;
  std::optional<std::string> open_;
  std::vector<app::RecentWorkspace> recent_;
  std::vector<app::Command> sent_;
  std::vector<std::vector<MenuItem>> installed_;
};

app::RecentWorkspace Entry(std::string name, bool available = true) {
  app::RecentWorkspace entry;
  // The directory has to be built before the name is moved out below: "w2" gives "/w/w2".
  entry.directory = "/w/" + name;
  entry.name = std::move(name);
  entry.available = available;
  return entry;
}

TEST_F(AppMenuTest, WorkspaceBoundItemsNeedAnOpenWorkspace) {
  AppMenu menu = Menu();
  auto built = menu.Build();
  std::vector<std::string> tops;
  for (const auto& top : built) tops.push_back(top.label);
  EXPECT_EQ(tops, (std::vector<std::string>{"File", "Edit", "View", "Window"}));
  EXPECT_EQ(Labels(built[0]), (std::vector<std::string>{
                                  "New request", "Close tab", "", "New workspace…", "Open folder…",
                                  "Open recent", "", "Rename…", "Close workspace"}));
  for (const char* label :
       {"New request", "Close tab", "Rename…", "Close workspace", "Traffic", "Requests", "Mocks",
        "Mock servers", "Monitoring", "Notes", "Settings"}) {
    EXPECT_TRUE(Find(built, label).disabled) << label;
  }
  for (const char* label :
       {"New workspace…", "Open folder…", "Open recent", "Toggle full screen"}) {
    EXPECT_FALSE(Find(built, label).disabled) << label;
  }
  const MenuItem& recent = Find(built, "Open recent");
  ASSERT_EQ(recent.items.size(), 1u);
  EXPECT_EQ(recent.items[0].label, "No recent workspaces");
  EXPECT_TRUE(recent.items[0].disabled);

  // A workspace opens: Refresh enables them and installs the menu.
  open_ = "/w/open";
  menu.Refresh();
  ASSERT_EQ(installed_.size(), 1u);
  const MenuItem& mocks = Find(installed_[0], "Mocks");
  EXPECT_FALSE(mocks.disabled);
  EXPECT_EQ(mocks.accelerator, "CmdOrCtrl+3");
  mocks.click();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(*base::json::Marshal(sent_[0]), R"({"name":"view.open-section","section":"mocks"})");
  Find(installed_[0], "Close workspace").click();
  EXPECT_EQ(*base::json::Marshal(sent_[1]), R"({"name":"workspace.close"})");
}

// Fifteen entries go in: the open workspace, two unavailable ones and w1 to w12. The first three
// are left out before the limit of ten applies, so the list ends at w10, and w11 and w12 are
// dropped.
TEST_F(AppMenuTest, OpenRecentListsTenAvailableOthersInOrder) {
  open_ = "/w/open";
  recent_ = {Entry("open"), Entry("gone-1", false), Entry("gone-2", false)};
  for (int i = 1; i <= 12; ++i) recent_.push_back(Entry("w" + std::to_string(i)));
  AppMenu menu = Menu();
  auto built = menu.Build();
  const MenuItem& recent = Find(built, "Open recent");
  EXPECT_EQ(Labels(recent), (std::vector<std::string>{"w1", "w2", "w3", "w4", "w5", "w6", "w7",
                                                      "w8", "w9", "w10"}));
  recent.items[1].click();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(*base::json::Marshal(sent_[0]),
            R"({"name":"workspace.open-recent","directory":"/w/w2"})");

  // Only the open one left: nothing to list.
  recent_ = {Entry("open")};
  menu.Refresh();
  EXPECT_EQ(Labels(Find(installed_.back(), "Open recent")),
            (std::vector<std::string>{"No recent workspaces"}));
  // Refresh before any build does nothing.
  AppMenu unbuilt = Menu();
  unbuilt.Refresh();
  // The one entry comes from the built menu's Refresh above.
  EXPECT_EQ(installed_.size(), 1u);
}

TEST_F(AppMenuTest, ALanguageChangeRelabelsEverything) {
  AppMenu menu = Menu();
  (void)menu.Build();
  // Changing the language installs nothing by itself; the single menu expected below comes from
  // Rebuild.
  l10n::Set("ru");
  menu.Rebuild();
  ASSERT_EQ(installed_.size(), 1u);
  const auto& ru = installed_[0];
  EXPECT_EQ(ru[0].label, "Файл");
  EXPECT_EQ(ru[1].label, "Правка");
  EXPECT_EQ(Labels(ru[1])[0], "Отменить");
  EXPECT_EQ(Labels(ru[3]), (std::vector<std::string>{"Свернуть", "Масштаб окна"}));
  EXPECT_EQ(Find(ru, "Открыть недавние").items[0].label, "Нет недавних рабочих пространств");
  // Roles, unlike labels, must survive the change of language.
  EXPECT_EQ(ru[1].role, MenuItem::Role::kEditMenu);
  EXPECT_EQ(ru[1].items[0].role, MenuItem::Role::kUndo);
}

}  // namespace
}  // namespace dravo::desktop
