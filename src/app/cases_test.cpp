// Cases driven through the runtime as the services drive them, on a workspace's real mock and
// case files, with the proxy's answers read through the runtime's stub callback.

#include "app/mocks/cases.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/fixtures_test.h"
#include "app/mock_fixtures_test.h"
#include "app/mocks/mock_scenarios.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/machine/store.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using dravo::testing::ReadFile;
using dravo::testing::WriteFile;

class CasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = testing::BootWithMocks();
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    fs::create_directories(Space());
    ASSERT_TRUE(runtime_->OpenWorkspace(ctx_, Space().string()));
  }
  void TearDown() override {
    runtime_.reset();
    l10n::Set("en");
  }

  fs::path Space() const { return home_.path() / "spaces" / "Shop"; }
  fs::path CasesFolder() const { return Space() / "cases"; }

  // A GET mock of api.test answering `status`, with `body_file` beside it when given.
  void Mock(const std::string& id, bool enabled, int status, const std::string& body_file = "",
            std::string_view body = "") {
    std::string response = R"({"status":)" + std::to_string(status) +
                           R"(,"headers":[{"name":"X-Root","value":")" + id + R"("}],"delayMs":0)";
    if (!body_file.empty()) response += R"(,"bodyFile":")" + body_file + R"(")";
    response += "}";
    WriteFile(Space() / "mocks" / (id + ".mock.json"),
              R"({"id":")" + id + R"(","name":")" + id + R"(","enabled":)" +
                  (enabled ? "true" : "false") +
                  R"(,"match":{"method":"GET","host":"api.test","path":"/)" + id +
                  R"("},"response":)" + response + "}");
    if (!body.empty()) WriteFile(Space() / "mocks" / body_file, body);
  }

  // The status the proxy answers GET http://api.test/<path> with; 0 when no mock answers.
  int Answer(const std::string& path) {
    proxy::StubRequest request;
    request.method = "GET";
    request.host = "api.test";
    request.path = "/" + path;
    auto stub = runtime_->Respond(request);
    return stub ? stub->status : 0;
  }

  mocks::Case Create(std::string_view name, const std::vector<mocks::ID>& ids) {
    auto made = CreateCase(ctx_, mocks_, name, ids);
    EXPECT_TRUE(made.outcome) << made.outcome.error().Message();
    return made.value;
  }

  std::vector<std::string> CaseFolders() const {
    std::vector<std::string> out;
    if (!fs::exists(CasesFolder())) return out;
    for (const auto& entry : fs::directory_iterator(CasesFolder())) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string StoredActiveCase() {
    auto read = runtime_->Machine().For(runtime_->Current()->directory).Read();
    EXPECT_FALSE(read.error);
    return read.state.active_case;
  }

  testing::IsolatedHome home_;
  base::Context ctx_ = base::Context::Background();
  std::unique_ptr<Runtime> runtime_;
  OpenMocks mocks_ = [this] { return runtime_->Mocks(); };
};

TEST_F(CasesTest, SelectionsAreCheckedBeforeAnythingIsWritten) {
  Mock("a", true, 200);
  const std::vector<mocks::ID> too_many(501, "a");
  struct Row {
    std::vector<mocks::ID> ids;
    l10n::Error error;
  };
  const Row rows[] = {
      {{}, kEmptySelection},
      {too_many, kTooManyMocks},
      // An endpoint of a mock server, or any identifier the root doesn't have.
      {{"a", "endpoint-of-a-server"}, mocks::kOverrideOutsideRoot},
  };
  for (const auto& row : rows) {
    auto made = CreateCase(ctx_, mocks_, "Errors", row.ids);
    ASSERT_FALSE(made.outcome);
    EXPECT_TRUE(made.outcome.error().Is(row.error)) << made.outcome.error().Message();
  }
  EXPECT_EQ(l10n::Error(kTooManyMocks).Message(), "you can select up to 500 mocks at a time");
  EXPECT_TRUE(CaseFolders().empty());

  // 500 identifiers are taken; a mock selected twice makes one override.
  const std::vector<mocks::ID> many(500, "a");
  EXPECT_EQ(Create("Errors", many).overrides.size(), 1u);
}

TEST_F(CasesTest, SeedOverridesCopyTheMockAndAnswerWhileActive) {
  Mock("a", true, 200, "a.body.json", R"({"a":1})");
  Mock("b", true, 200);
  Mock("off", false, 201);
  const mocks::Case made = Create("  Errors ", {"b", "a", "off"});
  EXPECT_EQ(made.name, "Errors");
  ASSERT_EQ(made.overrides.size(), 3u);
  EXPECT_EQ(CaseFolders(), std::vector<std::string>{"Errors"});

  const auto a = made.Override("a");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->enabled);
  EXPECT_EQ(a->status, 200);
  ASSERT_EQ(a->headers.size(), 1u);
  EXPECT_EQ(a->headers[0].value, "a");
  // The case's own copy: editing the mock's body later leaves it alone.
  EXPECT_EQ(fs::path(a->body_file).parent_path(), CasesFolder() / "Errors");
  EXPECT_EQ(ReadFile(a->body_file), R"({"a":1})");
  EXPECT_EQ(made.Override("b")->body_file, "");
  EXPECT_TRUE(made.Override("off")->enabled) << "a mock off in the root is seeded on";

  auto loaded = Cases(ctx_, mocks_);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);

  // The override of /a answers 503 while the case is active, and the mock that is off in the
  // root answers through the case.
  auto edited = *a;
  edited.status = 503;
  ASSERT_TRUE(SaveCaseOverride(ctx_, mocks_, made.id, edited, {}).outcome);
  EXPECT_EQ(Answer("a"), 200);
  EXPECT_EQ(Answer("off"), 0);
  ASSERT_TRUE(SetActiveCase(mocks_, made.id));
  EXPECT_EQ(StoredActiveCase(), made.id);
  EXPECT_EQ(Answer("a"), 503);
  EXPECT_EQ(Answer("b"), 200);
  EXPECT_EQ(Answer("off"), 201);
  auto active = ActiveCase(mocks_);
  ASSERT_TRUE(active && *active);
  EXPECT_EQ((*active)->id, made.id);

  // Adding what the case already overrides writes nothing and keeps the edit.
  auto added = AddCaseOverrides(ctx_, mocks_, made.id, {"a", "b"});
  ASSERT_TRUE(added.outcome);
  EXPECT_EQ(added.value.Override("a")->status, 503);
  EXPECT_TRUE(AddCaseOverrides(ctx_, mocks_, made.id, {"zzz"})
                  .outcome.error()
                  .Is(mocks::kOverrideOutsideRoot));

  // Saving an override of a mock that isn't in the root is refused.
  auto stray = edited;
  stray.mock_id = "zzz";
  EXPECT_TRUE(SaveCaseOverride(ctx_, mocks_, made.id, stray, {})
                  .outcome.error()
                  .Is(mocks::kOverrideOutsideRoot));
  stray.mock_id.clear();
  EXPECT_TRUE(SaveCaseOverride(ctx_, mocks_, made.id, stray, {})
                  .outcome.error()
                  .Is(mocks::kOverrideOutsideRoot));

  ASSERT_TRUE(SetActiveCase(mocks_, ""));
  EXPECT_EQ(StoredActiveCase(), "");
  EXPECT_EQ(Answer("a"), 200);
}

TEST_F(CasesTest, AFailingSeedLeavesNoCase) {
  Mock("a", true, 200);
  Mock("b", true, 200, "b.body.json", "{}");
  // Its body file is gone: the copy of the third seed fails.
  Mock("c", true, 200, "c.body.json");
  auto made = CreateCase(ctx_, mocks_, "Broken", {"a", "b", "c"});
  ASSERT_FALSE(made.outcome);
  EXPECT_NE(made.outcome.error().Message().find("c.body.json"), std::string::npos)
      << made.outcome.error().Message();
  EXPECT_TRUE(CaseFolders().empty());
  EXPECT_TRUE(runtime_->Session().value()->Mocks().CaseList().empty());

  // The name is free again.
  EXPECT_EQ(Create("Broken", {"a", "b"}).name, "Broken");
}

TEST_F(CasesTest, DuplicatesTakeTheNextFreeCopyName) {
  Mock("a", true, 200, "a.body.json", "{}");
  const mocks::Case smoke = Create("Smoke", {"a"});
  Create("copy of smoke", {"a"});
  auto copy = DuplicateCase(ctx_, mocks_, smoke.id);
  ASSERT_TRUE(copy.outcome) << copy.outcome.error().Message();
  EXPECT_EQ(copy.value.name, "Copy of Smoke 2");
  ASSERT_EQ(copy.value.overrides.size(), 1u);
  EXPECT_NE(copy.value.overrides[0].body_file, smoke.overrides[0].body_file);
  EXPECT_EQ(ReadFile(copy.value.overrides[0].body_file), "{}");

  // Renaming follows the same name rules, the case itself left out.
  EXPECT_TRUE(RenameCase(ctx_, mocks_, smoke.id, "COPY OF SMOKE 2")
                  .outcome.error()
                  .Is(mocks::kCaseNameTaken));
  auto renamed = RenameCase(ctx_, mocks_, smoke.id, "smoke");
  ASSERT_TRUE(renamed.outcome);
  EXPECT_EQ(renamed.value.name, "smoke");
  EXPECT_TRUE(RenameCase(ctx_, mocks_, smoke.id, "   ").outcome.error().Is(mocks::kCaseNameEmpty));
}

TEST_F(CasesTest, DeletingTheActiveCaseClearsTheChoice) {
  Mock("a", true, 200);
  const mocks::Case kept = Create("Kept", {"a"});
  const mocks::Case gone = Create("Gone", {"a"});
  ASSERT_TRUE(SetActiveCase(mocks_, gone.id));

  ASSERT_TRUE(DeleteCase(ctx_, mocks_, kept.id));
  EXPECT_EQ(runtime_->Session().value()->Mocks().ActiveCaseID(), gone.id);
  EXPECT_EQ(StoredActiveCase(), gone.id);

  ASSERT_TRUE(DeleteCase(ctx_, mocks_, gone.id));
  EXPECT_EQ(runtime_->Session().value()->Mocks().ActiveCaseID(), "");
  EXPECT_EQ(StoredActiveCase(), "");
  EXPECT_FALSE(ActiveCase(mocks_).value());
  EXPECT_TRUE(DeleteCase(ctx_, mocks_, gone.id).error().Is(mocks::kCaseNotFound));
}

TEST_F(CasesTest, OnlyALoadedCaseCanBecomeActive) {
  WriteFile(CasesFolder() / "Late" / "case.json", R"({"id":"late-1","name":"Late"})");
  EXPECT_TRUE(SetActiveCase(mocks_, "late-1").error().Is(mocks::kCaseNotFound));
  EXPECT_EQ(StoredActiveCase(), "");
  ASSERT_TRUE(Cases(ctx_, mocks_));
  EXPECT_TRUE(SetActiveCase(mocks_, "late-1"));

  // A case folder removed behind the program's back leaves the choice set but inactive.
  fs::remove_all(CasesFolder() / "Late");
  ASSERT_TRUE(Cases(ctx_, mocks_));
  EXPECT_EQ(runtime_->Session().value()->Mocks().ActiveCaseID(), "late-1");
  EXPECT_FALSE(ActiveCase(mocks_).value());
}

TEST_F(CasesTest, SwitchingAnOverrideKeepsItsBody) {
  Mock("a", true, 200, "a.body.json", R"({"a":1})");
  const mocks::Case made = Create("Errors", {"a"});
  const std::string body = made.overrides[0].body_file;
  for (bool enabled : {false, true}) {
    auto switched = SetCaseOverrideEnabled(ctx_, mocks_, made.id, "a", enabled);
    ASSERT_TRUE(switched.outcome) << switched.outcome.error().Message();
    EXPECT_EQ(switched.value.enabled, enabled);
    EXPECT_EQ(switched.value.body_file, body);
    EXPECT_EQ(ReadFile(body), R"({"a":1})");
  }
  EXPECT_TRUE(SetCaseOverrideEnabled(ctx_, mocks_, made.id, "b", false)
                  .outcome.error()
                  .Is(mocks::kOverrideNotFound));

  ASSERT_TRUE(DeleteCaseOverride(ctx_, mocks_, made.id, "a"));
  EXPECT_FALSE(fs::exists(body));
  EXPECT_TRUE(CaseOverrides(ctx_, mocks_, made.id).value().empty());
  EXPECT_TRUE(CaseOverride(ctx_, mocks_, made.id, "a").error().Is(mocks::kOverrideNotFound));
  EXPECT_TRUE(DeleteCaseOverride(ctx_, mocks_, made.id, "a").error().Is(mocks::kOverrideNotFound));
}

TEST_F(CasesTest, RootEnabledReadsTheMocksAfresh) {
  Mock("a", true, 200);
  Mock("b", false, 200);
  EXPECT_EQ(RootEnabled(ctx_, mocks_).value(), (RootEnabledMap{{"a", true}, {"b", false}}));
  Mock("a", false, 200);  // switched off on disk
  EXPECT_EQ(RootEnabled(ctx_, mocks_).value(), (RootEnabledMap{{"a", false}, {"b", false}}));
}

TEST_F(CasesTest, WithoutAWorkspaceEveryCallFails) {
  ASSERT_TRUE(runtime_->CloseWorkspace(ctx_));
  EXPECT_TRUE(Cases(ctx_, mocks_).error().Is(kNoWorkspace));
  EXPECT_TRUE(CreateCase(ctx_, mocks_, "x", {"a"}).outcome.error().Is(kNoWorkspace));
  EXPECT_TRUE(ActiveCase(mocks_).error().Is(kNoWorkspace));
  EXPECT_TRUE(SetActiveCase(mocks_, "").error().Is(kNoWorkspace));
  EXPECT_TRUE(RootEnabled(ctx_, mocks_).error().Is(kNoWorkspace));
}

}  // namespace
}  // namespace dravo::app
