#include "api/workspace_service.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "api/marshal_error.h"
#include "api/settings_service_test.h"
#include "app/shared/errors.h"
#include "domain/workspace/workspace.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DisplayPathTest, HomeBecomesATilde) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u1/Documents/x", "~/Documents/x"},
      {"/home/u1", "~"},
      {"/home/u1/", "~"},
      {"/home/u1/./a/../b", "~/b"},
      {"/home/u10/x", "/home/u10/x"},
      {"/home/U1/x", "/home/U1/x"},
      {"/srv//spaces/", "/srv/spaces"},
      {"", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(DisplayPath(path, "/home/u1"), want) << path;
  EXPECT_EQ(DisplayPath("/srv//x/", ""), "/srv//x/");
  EXPECT_EQ(DisplayPath("/home/u1/x", "/home/u1/"), "~/x");
}

class WorkspaceServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    service_ =
        std::make_unique<WorkspaceService>(*runtime_, broadcast_, shell_, [this] { ++changed_; });
    service_->Bind(methods_);
  }
  std::string Space(const std::string& name) {
    return *base::json::Marshal(std::vector<std::string>{Folder(name).string()});
  }
  std::vector<std::string> Names() { return broadcast_.Names(); }

  std::unique_ptr<WorkspaceService> service_;
  int changed_ = 0;
};

const std::vector<std::string> kOpened = {"workspace:opened", "proxy:state-changed",
                                          "mock-server:state-changed"};

TEST_F(WorkspaceServiceTest, WithoutAWorkspaceCloseStillAnnounces) {
  EXPECT_EQ(Call("WorkspaceService", "Current", "[]"), "null");
  EXPECT_EQ(Call("WorkspaceService", "Close", "[]"), "");
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "workspace:closed");
  EXPECT_TRUE(events[0].data.empty());
  EXPECT_EQ(events[1].name, "proxy:state-changed");
  EXPECT_EQ(events[2].name, "mock-server:state-changed");
  EXPECT_EQ(events[2].data, std::vector<std::string>{"[]"});
  EXPECT_EQ(changed_, 1);
}

TEST_F(WorkspaceServiceTest, OpeningAnnouncesEveryTimeAndFillsTheRecentList) {
  const std::string args = Space("Alpha");
  const std::string answer = Call("WorkspaceService", "Open", args);
  WorkspaceDTO opened;
  ASSERT_TRUE(base::json::Unmarshal(answer, opened));
  EXPECT_EQ(opened.name, "Alpha");
  EXPECT_EQ(opened.directory, Folder("Alpha").string());
  EXPECT_EQ(opened.display_directory, "~/spaces/Alpha");
  EXPECT_FALSE(opened.trusted);
  // Whole seconds in UTC.
  ASSERT_EQ(opened.created_at.size(), 20u) << opened.created_at;
  EXPECT_EQ(opened.created_at.back(), 'Z');
  EXPECT_EQ(Call("WorkspaceService", "Current", "[]"), answer);
  EXPECT_EQ(Names(), kOpened);
  EXPECT_EQ(broadcast_.Events()[0].data, std::vector<std::string>{answer});

  // The open workspace again: the same answer and the same events.
  broadcast_.Clear();
  EXPECT_EQ(Call("WorkspaceService", "Open", args), answer);
  EXPECT_EQ(Names(), kOpened);
  EXPECT_EQ(changed_, 2);

  auto recent = service_->Recent();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].directory, opened.directory);
  EXPECT_EQ(recent[0].display_directory, "~/spaces/Alpha");
  EXPECT_EQ(recent[0].name, "Alpha");
  EXPECT_TRUE(recent[0].available);
  EXPECT_TRUE(recent[0].folder_exists);
  EXPECT_EQ(recent[0].opened_at.size(), 20u) << recent[0].opened_at;

  // A failure emits nothing.
  broadcast_.Clear();
  auto missing = service_->Open({}, (home_.path() / "nowhere").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(app::kFolderMissing));
  EXPECT_TRUE(broadcast_.Events().empty());
  EXPECT_EQ(changed_, 2);
}

TEST_F(WorkspaceServiceTest, CreatingPlanningRenamingTrustingAndForgetting) {
  const std::string parent = (home_.path() / "spaces").string();
  auto plan = service_->Plan(parent, "Shop");
  EXPECT_EQ(plan.directory, (LocationDTO{parent + "/Shop", "~/spaces/Shop"}));
  EXPECT_EQ(plan.parent, (LocationDTO{parent, "~/spaces"}));
  EXPECT_EQ(plan.problem, "");

  auto created = service_->Create({}, parent, "Shop");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_TRUE(created->trusted);
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "settings:changed");
  EXPECT_NE(events[0].data[0].find(R"("workspacesLocation":)" + *base::json::Marshal(parent)),
            std::string::npos)
      << events[0].data[0];
  EXPECT_EQ(events[1].name, "workspace:opened");

  // The plan's problem travels inside the answer, in the current language.
  auto existing = service_->Plan(parent, "Shop");
  EXPECT_EQ(existing.directory.path, parent + "/Shop");
  EXPECT_TRUE(existing.existing);
  EXPECT_EQ(existing.problem, "this folder already has a workspace: open it with “Open folder”");
  std::ofstream(Folder("Taken") / "notes.txt") << "x";
  auto taken = service_->Plan(parent, "Taken");
  EXPECT_FALSE(taken.existing);
  EXPECT_EQ(taken.problem, "a folder with this name already exists and isn’t empty");
  auto unnamed = service_->Plan(parent, " ");
  EXPECT_EQ(unnamed.directory.path, "");
  EXPECT_FALSE(unnamed.problem.empty());

  broadcast_.Clear();
  changed_ = 0;
  auto renamed = service_->Rename("Shop API");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->name, "Shop API");
  EXPECT_EQ(Names(), std::vector<std::string>{"workspace:changed"});
  EXPECT_EQ(changed_, 1);
  EXPECT_EQ(service_->Recent().at(0).name, "Shop API");
  EXPECT_FALSE(service_->Rename(" "));

  // An adopted folder is trusted on request.
  ASSERT_TRUE(service_->Open({}, Folder("Adopted").string()));
  broadcast_.Clear();
  changed_ = 0;
  auto trusted = service_->Trust({});
  ASSERT_TRUE(trusted) << trusted.error().Message();
  EXPECT_TRUE(trusted->trusted);
  EXPECT_EQ(Names(), (std::vector<std::string>{"workspace:changed", "mock-server:state-changed"}));
  EXPECT_EQ(changed_, 0);

  auto left = service_->Forget(parent + "/Shop/");
  ASSERT_TRUE(left) << left.error().Message();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->at(0).name, "Adopted");
  EXPECT_EQ(changed_, 1);
}

TEST_F(WorkspaceServiceTest, OnlyKnownExistingFoldersAreShown) {
  const fs::path gone = Folder("Gone");
  ASSERT_TRUE(service_->Open({}, gone.string()));
  const fs::path open = Folder("Open");
  ASSERT_TRUE(service_->Open({}, open.string()));
  fs::remove_all(gone);

  ASSERT_TRUE(service_->Reveal(open.string() + "/"));
  EXPECT_EQ(shell_.revealed, std::vector<std::string>{open.string() + "/"});

  auto unknown = service_->Reveal(home_.path().string());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(kUnknownDirectory));
  auto missing = methods_.Call("WorkspaceService", "Reveal",
                               *base::json::Marshal(std::vector<std::string>{gone.string()}));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(app::kFolderMissing));
  auto described = MarshalError(missing.error());
  ASSERT_TRUE(described);
  EXPECT_NE(described->find(R"("errorCode":"folder-missing")"), std::string::npos) << *described;
  EXPECT_EQ(shell_.revealed.size(), 1u);
}

TEST_F(WorkspaceServiceTest, PickersAreTitledByPurposeAndStartWhereAFolderExists) {
  shell_.directory = "/picked";
  EXPECT_EQ(Call("WorkspaceService", "ChooseDirectory", R"(["location",""])"), R"("/picked")");
  ASSERT_EQ(shell_.directory_requests.size(), 1u);
  EXPECT_EQ(shell_.directory_requests[0].title, "Where to create the workspace");
  EXPECT_EQ(shell_.directory_requests[0].button, "Choose");
  // The default location (~/Documents/Varnholt) does not exist yet: its nearest existing parent.
  EXPECT_FALSE(fs::exists(runtime_->DefaultWorkspacesLocation()));
  EXPECT_EQ(shell_.directory_requests[0].start, home_.path().string());

  l10n::Set("ru");
  shell_.directory.clear();
  EXPECT_EQ(Call("WorkspaceService", "ChooseDirectory", R"(["open","/srv/x"])"), R"("")");
  EXPECT_EQ(shell_.directory_requests[1].title, "Открыть рабочее пространство");
  EXPECT_EQ(shell_.directory_requests[1].button, "Открыть");
  EXPECT_EQ(shell_.directory_requests[1].start, "/srv/x");

  EXPECT_EQ(ExistingAncestor("/nonexistent-root-dir/a/b"), "/");
}

TEST_F(WorkspaceServiceTest, FileChangesOfTheOpenWorkspaceAreAnnounced) {
  const fs::path folder = Folder("Watched");
  auto opened = service_->Open({}, folder.string());
  ASSERT_TRUE(opened) << opened.error().Message();
  std::ofstream(folder / "notes" / "todo.md") << "# todo\n";

  std::vector<std::string> data;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       data.empty() && std::chrono::steady_clock::now() < deadline;) {
    for (const auto& e : broadcast_.Events()) {
      if (e.name == "workspace:files-changed") data = e.data;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0], R"({"workspaceId":")" + opened->id +
                         R"(","areas":["notes"],"paths":["notes/todo.md"]})");
}

}  // namespace
}  // namespace dravo::api
