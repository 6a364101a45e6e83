/*
 * Checks how workspace paths map to folders and how state.json and breakpoints.json are read,
 * written and recovered. Each test gets its own Store under a temporary folder and writes damaged
 * or foreign content straight to disk before going back through the Workspace. Several checks
 * compare the exact file text, so a change in field order, indentation or omission of empty fields
 * shows up here.
 */
#include "platform/storage/machine/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/safefs/safefs.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::machine {
namespace {

using dravo::testing::ReadFile;

class StoreTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-machine"};
  void SetUp() override {
    root_ = temp_.path();
    // The "workspaces" folder does not exist yet, so the first write has to create the parent as
    // well.
    store_ = Store::New(root_ / "workspaces");
  }
  fs::path root_;
  std::shared_ptr<Store> store_;
};

TEST_F(StoreTest, FolderNamesFollowTheCleanedPath) {
  // The trailing slash here, and the "./", "//" and "x/.." below, all clean to /work/api and so
  // give the same hash. Letter case is kept, which makes /Work/API another workspace.
  Workspace a = store_->For("/work/api/");
  EXPECT_EQ(a.folder(), store_->For("/work/./api").folder());
  EXPECT_EQ(a.folder(), store_->For("/work//x/../api").folder());
  EXPECT_NE(a.folder(), store_->For("/Work/API").folder());
  EXPECT_EQ(a.directory(), "/work/api");
  std::string name = a.FolderName();
  EXPECT_EQ(name.size(), 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.folder().parent_path(), root_ / "workspaces");
}

TEST_F(StoreTest, UpdateWritesOnlyWhatIsSet) {
  Workspace w = store_->For("/work/api");
  // Getting a handle creates nothing, so there is no state.json before the first update.
  EXPECT_FALSE(w.Known());
  auto read = w.Read();
  EXPECT_FALSE(read.error.has_value());
  EXPECT_EQ(read.state.directory, "/work/api");
  auto written = w.Update([](State& s) { s.trusted = true; });
  ASSERT_TRUE(written.has_value()) << written.error().Message();
  EXPECT_TRUE(w.Known());
  // directory and trusted are written whatever their value; the empty fields are left out.
  EXPECT_EQ(ReadFile(w.folder() / "state.json"),
            "{\n  \"directory\": \"/work/api\",\n  \"trusted\": true\n}\n");
  EXPECT_EQ(safefs::Lstat(w.folder())->mode & 0777, 0700u);
  ASSERT_TRUE(w.Update([](State& s) {
                 // The initializers are running, network and chaos profile in that order. "b" goes
                 // in before "a" so that the position check below proves sorted output and not
                 // insertion order.
                 s.mock_servers["b"] = {true, false, ""};
                 s.mock_servers["a"] = {false, true, "p"};
               }).has_value());
  auto again = w.Read();
  EXPECT_TRUE(again.state.trusted);
  EXPECT_EQ(again.state.mock_servers.at("a").chaos_profile, "p");
  std::string text = ReadFile(w.folder() / "state.json");
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
}

TEST_F(StoreTest, DamagedAndForeignFiles) {
  Workspace w = store_->For("/work/api");
  fs::create_directories(w.folder());
  std::ofstream(w.folder() / "state.json") << R"({"directory": "/elsewhere", "activeCase": "c1"})";
  // The directory in the file is overridden by the handle's own, while the other fields are taken
  // over.
  EXPECT_EQ(w.Read().state.directory, "/work/api");
  EXPECT_EQ(w.Read().state.active_case, "c1");
  // Replaces the previous content with JSON cut off in the middle of a literal, which gives a
  // decode failure.
  std::ofstream(w.folder() / "state.json") << R"({"directory": "/x", "trusted": tr)";
  auto damaged = w.Read();
  ASSERT_TRUE(damaged.error.has_value());
  EXPECT_TRUE(Undecodable(*damaged.error));
  // A damaged file is set aside rather than overwritten, and the write that found it fails.
  const std::string damaged_text = ReadFile(w.folder() / "state.json");
  auto refused_damaged = w.Update([](State& s) { s.active_environment = "e"; });
  ASSERT_FALSE(refused_damaged.has_value());
  EXPECT_EQ(refused_damaged.error().Key(), "platform.machine.error.workspace-state-set-aside");
  EXPECT_FALSE(fs::exists(w.folder() / "state.json"));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(w.folder())) {
    if (entry.path().filename().string().starts_with("state.json.bad-")) aside.push_back(entry);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0]), damaged_text);
  // The same change now succeeds and starts from an empty state: activeCase from the first file is
  // gone and trusted is false.
  auto repaired = w.Update([](State& s) { s.active_environment = "e"; });
  ASSERT_TRUE(repaired.has_value());
  EXPECT_EQ(ReadFile(w.folder() / "state.json"),
            "{\n  \"directory\": \"/work/api\",\n  \"trusted\": false,\n  \"activeEnvironment\": "
            "\"e\"\n}\n");
  fs::remove(w.folder() / "state.json");
  // A directory under the file's name fails to read without being a decode failure, so Update must
  // refuse with the other key and leave it alone.
  fs::create_directory(w.folder() / "state.json");
  auto refused = w.Update([](State& s) { s.trusted = true; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Key(), "platform.machine.error.read-workspace-state-before-writing");
  EXPECT_TRUE(fs::is_directory(w.folder() / "state.json"));
}

TEST_F(StoreTest, Breakpoints) {
  Workspace w = store_->For("/work/api");
  auto none = w.Breakpoints();
  EXPECT_FALSE(none.error.has_value());
  EXPECT_TRUE(none.value.enabled);
  EXPECT_TRUE(none.value.rules.empty());
  mocks::Breakpoints off;
  off.enabled = false;
  ASSERT_TRUE(w.SaveBreakpoints(off).has_value());
  EXPECT_EQ(ReadFile(w.folder() / "breakpoints.json"),
            "{\n  \"enabled\": false,\n  \"rules\": []\n}\n");
  // The saved file says disabled. After the damage below, enabled is true again, which shows that
  // the fallback is returned and not the last saved value.
  EXPECT_FALSE(w.Breakpoints().value.enabled);
  std::ofstream(w.folder() / "breakpoints.json") << "{";
  auto damaged = w.Breakpoints();
  EXPECT_TRUE(damaged.error.has_value());
  EXPECT_TRUE(damaged.value.enabled);
}

}  // namespace
}  // namespace dravo::machine
