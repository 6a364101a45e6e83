#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/fixtures_test.h"
#include "app/origin_test.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "config/settings.h"
#include "l10n/lang.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/lock.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;

class WorkspacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = Runtime::Bootstrap(false);
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
  }
  void TearDown() override {
    if (runtime_) {
      EXPECT_TRUE(runtime_->CloseContext({}));
    }
    l10n::Set("en");
  }
  fs::path Folder(const std::string& name) {
    fs::path folder = home_.path() / "spaces" / name;
    fs::create_directories(folder);
    return folder;
  }
  fs::path Logs() const { return home_.path() / ".local/state/Varnholt/Dravo/Logs"; }

  testing::IsolatedHome home_;
  std::unique_ptr<Runtime> runtime_;
};

TEST_F(WorkspacesTest, AFailedSwitchKeepsTheOpenSession) {
  auto alpha = runtime_->OpenWorkspace({}, Folder("Alpha").string());
  ASSERT_TRUE(alpha) << alpha.error().Message();
  auto before = runtime_->Session();
  ASSERT_TRUE(before);

  // Another holder of the folder lock makes the new session fail to open.
  const fs::path beta = Folder("Beta");
  auto made = runtime_->OpenWorkspace({}, beta.string());
  ASSERT_TRUE(made);
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("Alpha").string()));
  before = runtime_->Session();
  auto held = vault::LockWorkspace(beta.string());
  ASSERT_TRUE(held) << held.error().Message();

  EXPECT_FALSE(runtime_->OpenWorkspace({}, beta.string()));
  auto after = runtime_->Session();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->get(), before->get());
  EXPECT_EQ(runtime_->Current()->id, alpha->id);
  // The kept session still answers from its database.
  EXPECT_TRUE((*after)->Core().Exchanges()->Count({}, traffic::Origin()));
  held->Release();

  ASSERT_TRUE(runtime_->CloseWorkspace({}));
  EXPECT_FALSE(runtime_->Current());
}

TEST_F(WorkspacesTest, FirstOpeningMovesLegacyBreakpoints) {
  const fs::path folder = Folder("Legacy");
  fs::create_directories(folder / ".varnholt");
  std::ofstream(folder / ".varnholt" / "breakpoints.json")
      << R"({"enabled": false, "rules": [{"id": "b1", "enabled": true,)"
      << R"( "match": {"method": "GET", "host": "api.test", "path": "/x"}, "request": true}]})";
  const fs::path state = home_.path() / ".local/share/Varnholt/Dravo/workspaces" /
                         machine::FolderNameFor(base::CleanPath(folder.string()));
  // An adopted folder is not trusted, so nothing moves yet.
  ASSERT_TRUE(runtime_->OpenWorkspace({}, folder.string()));
  EXPECT_FALSE(fs::exists(state / "breakpoints.json"));
  ASSERT_TRUE(runtime_->CloseWorkspace({}));
  // First use on a machine whose recent list holds the folder: trusted, and the legacy
  // breakpoints move into the machine-local state.
  fs::remove_all(state);
  ASSERT_TRUE(runtime_->OpenWorkspace({}, folder.string()));
  const fs::path moved = state / "breakpoints.json";
  std::ifstream in(moved);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"id\": \"b1\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"enabled\": false"), std::string::npos) << text;
}

TEST_F(WorkspacesTest, PlanningRefusesBadNamesAndTakenFolders) {
  const std::string parent = (home_.path() / "spaces").string();
  EXPECT_TRUE(runtime_->PlanWorkspace(parent, "  ").error->Is(workspace::kNameEmpty));
  EXPECT_TRUE(runtime_->PlanWorkspace(" ", "Shop").error->Is(workspace::kDirectoryUnset));

  auto planned = runtime_->PlanWorkspace(parent + "/", " Shop: API/v2 ");
  EXPECT_FALSE(planned.error);
  EXPECT_EQ(planned.folder, parent + "/Shop- API-v2");

  fs::create_directories(home_.path() / "spaces" / "Taken");
  std::ofstream(home_.path() / "spaces" / "Taken" / "notes.txt") << "x";
  auto taken = runtime_->PlanWorkspace(parent, "Taken");
  EXPECT_EQ(taken.folder, parent + "/Taken");
  EXPECT_TRUE(taken.error->Is(workspace::kDirectoryTaken));

  auto created = runtime_->CreateWorkspace({}, parent, "Shop");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_TRUE(created->trusted);  // made here
  EXPECT_EQ(runtime_->DefaultWorkspacesLocation(), parent);
  EXPECT_TRUE(runtime_->PlanWorkspace(parent, "Shop").error->Is(kWorkspaceExists));
  EXPECT_TRUE(runtime_->CreateWorkspace({}, parent, "Shop").error().Is(kWorkspaceExists));
}

TEST_F(WorkspacesTest, TrustRenameRecentAndReopen) {
  EXPECT_TRUE(runtime_->TrustWorkspace({}).error().Is(kNoWorkspace));
  EXPECT_TRUE(runtime_->RenameWorkspace("X").error().Is(kNoWorkspace));
  EXPECT_EQ(runtime_->DefaultWorkspacesLocation(),
            (home_.path() / "Documents" / "Varnholt").string());

  const fs::path folder = Folder("Found");
  auto opened = runtime_->OpenWorkspace({}, folder.string());
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->trusted);  // a folder met for the first time
  auto trusted = runtime_->TrustWorkspace({});
  ASSERT_TRUE(trusted) << trusted.error().Message();
  EXPECT_TRUE(trusted->trusted);
  EXPECT_EQ(testing::CountLogged(Logs(), "workspace marked trusted"), 1);

  auto renamed = runtime_->RenameWorkspace("  Billing ");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->name, "Billing");
  auto recent = runtime_->RecentWorkspaces();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].name, "Billing");
  EXPECT_TRUE(recent[0].available);
  EXPECT_TRUE(recent[0].folder_exists);
  ASSERT_TRUE(runtime_->CloseWorkspace({}));

  // The newest recent entry opens again at start, keeping its trust.
  runtime_->RestoreLastWorkspace({});
  ASSERT_TRUE(runtime_->Current());
  EXPECT_EQ(runtime_->Current()->id, opened->id);
  EXPECT_TRUE(runtime_->Current()->trusted);
  ASSERT_TRUE(runtime_->CloseWorkspace({}));

  // A moved folder stays listed as unavailable; reopening it is only logged.
  fs::rename(folder, home_.path() / "spaces" / "Moved");
  EXPECT_FALSE(runtime_->RecentWorkspaces()[0].available);
  EXPECT_FALSE(runtime_->RecentWorkspaces()[0].folder_exists);
  runtime_->RestoreLastWorkspace({});
  EXPECT_FALSE(runtime_->Current());
  EXPECT_EQ(testing::CountLogged(Logs(), "open last workspace"), 1);
  // A folder that is back but holds no workspace is told apart from a missing one.
  fs::create_directories(folder);
  EXPECT_FALSE(runtime_->RecentWorkspaces()[0].available);
  EXPECT_TRUE(runtime_->RecentWorkspaces()[0].folder_exists);

  ASSERT_TRUE(runtime_->ForgetWorkspace(folder.string() + "/"));
  EXPECT_TRUE(runtime_->RecentWorkspaces().empty());
}

}  // namespace
}  // namespace dravo::app
