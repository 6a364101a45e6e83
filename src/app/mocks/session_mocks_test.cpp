#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/mocks/new_session_mocks.h"
#include "domain/mocks/errors.h"
#include "platform/storage/machine/store.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A workspace folder with hand-written mock and case files, and its machine-local state.
class SessionMocksTest : public ::testing::Test {
 protected:
  SessionMocksTest()
      : machines_(machine::Store::New(temp_.path() / "machine")),
        local_(machines_->For(Workspace().string())) {}

  fs::path Workspace() const { return temp_.path() / "space"; }

  void Mock(std::string_view id, std::string_view name, bool enabled, std::string_view path,
            std::string_view response) {
    Write(Workspace() / "mocks" / (std::string(name) + ".mock.json"),
          std::string(R"({"id":")") + std::string(id) + R"(","name":")" + std::string(name) +
              R"(","enabled":)" + (enabled ? "true" : "false") +
              R"(,"match":{"method":"GET","host":"","path":")" + std::string(path) +
              R"("},"response":)" + std::string(response) + "}");
  }
  void Case(std::string_view id, std::string_view name) {
    Write(Workspace() / "cases" / name / "case.json", std::string(R"({"id":")") + std::string(id) +
                                                          R"(","name":")" + std::string(name) +
                                                          R"("})");
  }
  void Override(std::string_view case_name, std::string_view mock_id, std::string_view body) {
    Write(Workspace() / "cases" / case_name / (std::string(mock_id) + ".override.json"), body);
  }

  std::unique_ptr<SessionMocks> Load() {
    auto mocks =
        NewSessionMocks({.directory = Workspace().string(), .local = local_, .logger = {}});
    base::Context ctx = base::Context::Background();
    EXPECT_TRUE(mocks->ReloadMocks(ctx));
    EXPECT_TRUE(mocks->ReloadCases(ctx));
    mocks->RestoreActiveCase();
    EXPECT_TRUE(mocks->ReloadMockServers(ctx));
    return mocks;
  }

  static proxy::StubRequest Get(std::string path) {
    proxy::StubRequest request;
    request.method = "GET";
    request.host = "api.test";
    request.path = std::move(path);
    return request;
  }

  dravo::testing::TempDir temp_;
  std::shared_ptr<machine::Store> machines_;
  machine::Workspace local_;
};

TEST_F(SessionMocksTest, NoRulesNoStub) {
  fs::create_directories(Workspace());
  auto mocks = Load();
  EXPECT_FALSE(mocks->Resolve(Get("/users")));
  EXPECT_FALSE(mocks->MayResolve()) << "the proxy need not ask at all";
}

TEST_F(SessionMocksTest, RootAnswerCompletesHeadersAndDelay) {
  Mock("m1", "logo", true, "/logo",
       R"({"status":200,"headers":[],"delayMs":1500,"bodyFile":"logo.body.png"})");
  Write(Workspace() / "mocks" / "logo.body.png", "\x89PNG");
  Mock(
      "m2", "typed", true, "/typed",
      R"({"status":201,"headers":[{"name":"content-type","value":"text/plain"}],"delayMs":0,"bodyFile":"typed.body.png"})");
  Mock(
      "m3", "blank", true, "/blank",
      R"({"status":200,"headers":[{"name":"Content-Type","value":""},{"name":"X-A","value":"1"}],"delayMs":0,"bodyFile":"blank.body.json"})");
  auto mocks = Load();
  EXPECT_TRUE(mocks->MayResolve());

  auto logo = mocks->Resolve(Get("/logo"));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->id, "m1");
  EXPECT_TRUE(logo->set_id.empty());
  EXPECT_EQ(logo->delay, std::chrono::milliseconds(1500));
  ASSERT_EQ(logo->headers.size(), 1u);
  EXPECT_EQ(logo->headers[0].value, "image/png");
  ASSERT_TRUE(logo->open);
  auto opened = logo->open();
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->size, 4);

  auto typed = mocks->Resolve(Get("/typed"));
  ASSERT_TRUE(typed);
  ASSERT_EQ(typed->headers.size(), 1u) << "a Content-Type in any letter case counts";
  EXPECT_EQ(typed->headers[0].value, "text/plain");

  // An empty Content-Type is filled in where it stands, not followed by a second one.
  auto blank = mocks->Resolve(Get("/blank"));
  ASSERT_TRUE(blank);
  ASSERT_EQ(blank->headers.size(), 2u);
  EXPECT_EQ(blank->headers[0].name, "Content-Type");
  EXPECT_EQ(blank->headers[0].value, "application/json");
  EXPECT_EQ(blank->headers[1].name, "X-A");
}

TEST_F(SessionMocksTest, ActiveCaseShapesTheAnswer) {
  Mock("off", "off", false, "/off",
       R"({"status":200,"headers":[],"delayMs":0,"bodyFile":"off.body.json"})");
  Write(Workspace() / "mocks" / "off.body.json", "{}");
  Mock("on", "on", true, "/on", R"({"status":200,"headers":[],"delayMs":0})");
  Case("c1", "errors");
  // Enables a root-disabled rule, without a body file.
  Override("errors", "off", R"({"mockId":"off","enabled":true,"status":503,"headers":[]})");
  // Disabled in the case: the root answers.
  Override("errors", "on", R"({"mockId":"on","enabled":false,"status":500,"headers":[]})");
  auto mocks = Load();
  EXPECT_FALSE(mocks->Resolve(Get("/off"))) << "no case is active yet";

  ASSERT_TRUE(mocks->SetActiveCase("c1"));
  auto off = mocks->Resolve(Get("/off"));
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 503);
  EXPECT_EQ(off->set_id, "c1");
  EXPECT_EQ(off->set_name, "errors");
  EXPECT_FALSE(off->open) << "an override without a body file answers without a body";
  EXPECT_TRUE(off->headers.empty());
  auto on = mocks->Resolve(Get("/on"));
  ASSERT_TRUE(on);
  EXPECT_EQ(on->status, 200);
  EXPECT_TRUE(on->set_id.empty());
  EXPECT_TRUE(on->set_name.empty());
  EXPECT_EQ(local_.Read().state.active_case, "c1");

  // The case's files go from outside: the identifier stays, the overlay goes.
  fs::remove_all(Workspace() / "cases" / "errors");
  ASSERT_TRUE(mocks->ReloadCases(base::Context::Background()));
  EXPECT_FALSE(mocks->ActiveCase());
  EXPECT_EQ(mocks->ActiveCaseID(), "c1");
  EXPECT_FALSE(mocks->Resolve(Get("/off")));

  // A fresh session restores the recorded identifier.
  EXPECT_EQ(Load()->ActiveCaseID(), "c1");
}

TEST_F(SessionMocksTest, ChoosingCases) {
  Case("c1", "errors");
  auto mocks = Load();
  auto unknown = mocks->SetActiveCase("nope");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(mocks::kCaseNotFound));
  EXPECT_TRUE(mocks->ActiveCaseID().empty());

  ASSERT_TRUE(mocks->SetActiveCase("c1"));
  ASSERT_TRUE(mocks->ActiveCase());
  EXPECT_EQ(mocks->ActiveCase()->name, "errors");
  ASSERT_TRUE(mocks->SetActiveCase(""));
  EXPECT_FALSE(mocks->ActiveCase());
  std::ifstream in(local_.folder() / "state.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("activeCase"), std::string::npos) << text;

  mocks->ApplyActiveCase("c1");
  EXPECT_TRUE(mocks->ActiveCase());
  EXPECT_TRUE(local_.Read().state.active_case.empty()) << "applying writes nothing";
}

TEST_F(SessionMocksTest, RemovingMocksDropsTheirOverrides) {
  Mock("m1", "one", true, "/one", R"({"status":200,"headers":[],"delayMs":0})");
  Case("c1", "errors");
  Override("errors", "m1", R"({"mockId":"m1","enabled":true,"status":500,"headers":[]})");
  Override("errors", "gone", R"({"mockId":"gone","enabled":true,"status":500,"headers":[]})");
  auto mocks = Load();
  auto removed = mocks->RemoveMocks(base::Context::Background(), {"m1", "gone"});
  EXPECT_TRUE(removed.outcome);
  EXPECT_EQ(removed.removed, (std::vector<mocks::ID>{"m1", "gone"}));
  EXPECT_TRUE(mocks->MockRules().empty());
  ASSERT_EQ(mocks->CaseList().size(), 1u);
  EXPECT_TRUE(mocks->CaseList()[0].overrides.empty());
}

TEST_F(SessionMocksTest, LocalMockServerEntries) {
  fs::create_directories(Workspace());
  auto mocks = Load();
  auto set = [](machine::LocalMockServer& entry) {
    entry.running = true;
    return true;
  };
  ASSERT_TRUE(mocks->UpdateLocalMockServer("s1", set));
  ASSERT_TRUE(mocks->UpdateLocalMockServer("s2", set));
  EXPECT_EQ(mocks->LocalMockServers().size(), 2u);
  auto drop = [](machine::LocalMockServer&) { return false; };
  ASSERT_TRUE(mocks->UpdateLocalMockServer("s1", drop));
  ASSERT_TRUE(mocks->UpdateLocalMockServer("s2", drop));
  EXPECT_TRUE(mocks->LocalMockServers().empty());
  std::ifstream in(local_.folder() / "state.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("mockServers"), std::string::npos) << text;
}

TEST_F(SessionMocksTest, BodyConditionWaitsForABodyGivenOnAnotherThread) {
  Write(
      Workspace() / "mocks" / "paid.mock.json",
      R"({"id":"p","name":"paid","enabled":true,"match":{"method":"POST","host":"","path":"/orders",)"
      R"("conditions":[{"source":"body","name":"state","value":"paid"}]},)"
      R"("response":{"status":202,"headers":[],"delayMs":0}})");
  auto mocks = Load();
  proxy::StubRequest request = Get("/orders");
  request.method = "POST";
  request.content_type = "application/json";
  std::vector<std::jthread> givers;
  request.body = [&givers](std::function<void(std::optional<std::string>)> done) {
    givers.emplace_back([done = std::move(done)] { done(R"({"state":"paid"})"); });
  };
  auto stub = mocks->Resolve(request);
  ASSERT_TRUE(stub);
  EXPECT_EQ(stub->status, 202);
  request.body = [](std::function<void(std::optional<std::string>)> done) { done(std::nullopt); };
  EXPECT_FALSE(mocks->Resolve(request)) << "an unreadable body meets no body condition";
}

}  // namespace
}  // namespace dravo::app
