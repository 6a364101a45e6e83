// Mock servers made from the built-in templates and exported as notes, through the runtime as
// the services call them.

#include "app/mockservers/mock_templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/fixtures_test.h"
#include "app/mock_fixtures_test.h"
#include "app/mocks/new_session_mocks.h"
#include "app/mockservers/mock_servers.h"
#include "app/mockservers/new_mock_servers.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/subsystems.h"
#include "config/settings.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/mocktemplates/errors.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;

mocks::Server Named(std::string name, int port = 9100) {
  return mocks::NewServer(name, std::move(name), port);
}

TEST(FreeServerNameTest, CountsFromTwoIgnoringCaseAndBlanks) {
  const std::vector<mocks::Server> servers = {Named("Shop API"), Named(" shop api 2 ")};
  EXPECT_EQ(FreeServerName(servers, "Shop API"), "Shop API 3");
  EXPECT_EQ(FreeServerName(servers, "Recipes"), "Recipes");
  EXPECT_EQ(FreeServerName({}, "Shop API"), "Shop API");
}

class MockTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
  void TearDown() override {
    runtime_.reset();
    l10n::Set("en");
  }

  void Boot(int proxy_port) {
    auto runtime = testing::BootWithMocks();
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) { c.proxy.port = proxy_port; }));
    fs::create_directories(Space());
    auto opened = runtime_->OpenWorkspace({}, Space().string());
    ASSERT_TRUE(opened) << opened.error().Message();
  }

  fs::path Space() const { return home_.path() / "spaces" / "Demo"; }
  MockServers& Servers() { return runtime_->MockServers(); }

  testing::IsolatedHome home_;
  std::unique_ptr<Runtime> runtime_;
  base::Context ctx_ = base::Context::Background();
};

TEST_F(MockTemplatesTest, ATemplateImportedTwiceGetsFreeNamesPortsAndIdentifiers) {
  Boot(8899);
  auto templates = Servers().Templates();
  ASSERT_EQ(templates.size(), 8u);
  EXPECT_EQ(templates[0].id, "recipes");

  auto first = Servers().FromTemplate(ctx_, "shop", "");
  ASSERT_TRUE(first) << first.error().Message();
  auto second = Servers().FromTemplate(ctx_, "shop", "  ");
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(first->name, "Online store API");
  EXPECT_EQ(second->name, "Online store API 2");
  EXPECT_EQ(first->port, 9091);
  EXPECT_EQ(second->port, 9092);
  EXPECT_EQ(first->description, templates[1].description);
  EXPECT_EQ(first->endpoints.size(), templates[1].endpoints.size());
  // Both are loaded at once and neither is started.
  auto states = Servers().States();
  ASSERT_EQ(states.size(), 2u);
  for (const auto& state : states) EXPECT_FALSE(state.running);

  auto ids =
      dravo::testing::Shell("cd " + dravo::testing::Quoted((Space() / "mock-servers").string()) +
                            " && find . -name '*.endpoint.json' -exec jq -r .id {} + | sort");
  ASSERT_EQ(ids.status, 0) << ids.output;
  EXPECT_EQ(std::count(ids.output.begin(), ids.output.end(), '\n'),
            static_cast<long>(2 * templates[1].endpoints.size()));
  auto repeated =
      dravo::testing::Shell("cd " + dravo::testing::Quoted((Space() / "mock-servers").string()) +
                            " && find . -name '*.endpoint.json' -exec jq -r .id {} + | "
                            "sort | uniq -d");
  EXPECT_EQ(repeated.output, "");

  // The suggestion follows the workspace; the catalogue itself keeps its name.
  auto suggested = Servers().Template("shop");
  ASSERT_TRUE(suggested);
  EXPECT_EQ(suggested->server_name, "Online store API 3");
  EXPECT_EQ(templates[1].server_name, "Online store API");
}

TEST_F(MockTemplatesTest, PortsSkipTheProxyAndGivenNamesAreKept) {
  Boot(9091);
  dravo::testing::WriteFile(Space() / "mock-servers" / "Taken" / "server.json",
                            R"({"id":"t1","name":"Taken","description":"","port":9092})");
  auto session = runtime_->Session();
  ASSERT_TRUE(session);
  ASSERT_TRUE((*session)->Mocks().ReloadMockServers(ctx_));
  l10n::Set("ru");
  auto made = Servers().FromTemplate(ctx_, "tasks", "Taken");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->name, "Taken");
  EXPECT_EQ(made->port, 9093);
  // Russian endpoints for a Russian interface.
  bool russian_folder = false;
  for (const auto& endpoint : made->endpoints) russian_folder |= endpoint.folder == "Ошибки";
  EXPECT_TRUE(russian_folder);

  auto unknown = Servers().FromTemplate(ctx_, "nope", "");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(mocktemplates::kTemplateNotFound));
}

TEST_F(MockTemplatesTest, ExportsAServerAsANoteOfTheWorkspace) {
  Boot(8899);
  auto made = Servers().FromTemplate(ctx_, "auth", "Auth");
  ASSERT_TRUE(made) << made.error().Message();
  auto note = Servers().ExportNote(ctx_, made->id, false);
  ASSERT_TRUE(note) << note.error().Message();
  EXPECT_TRUE(note->written);
  EXPECT_FALSE(note->exists);
  fs::path file = Space() / "notes" / "Mock servers" / "Auth.md";
  std::string text = dravo::testing::ReadFile(file);
  EXPECT_TRUE(text.starts_with("# Auth\n\n")) << file;
  EXPECT_NE(text.find("`http://localhost:9091`"), std::string::npos);

  auto again = Servers().ExportNote(ctx_, made->id, false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->exists);
  EXPECT_FALSE(again->written);
  auto missing = Servers().ExportNote(ctx_, "nope", false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(mocks::kServerNotFound));
}

}  // namespace
}  // namespace dravo::app
