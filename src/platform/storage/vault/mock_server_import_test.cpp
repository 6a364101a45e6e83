#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/mock_servers.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

const std::string kShop = "5c1d7a9e-0f1b-4a52-8c3d-9e8f7a6b5c4d";

std::string Shell(const fs::path& folder, const std::string& command) {
  return testing::Shell("cd " + testing::Quoted(folder) + " && " + command).first;
}

// A folder tree whose reads can be made to fail or to cancel the import on the way.
class WatchedTree final : public SourceTree {
 public:
  explicit WatchedTree(fs::path root) : disk_(std::move(root)) {}
  l10n::Result<std::vector<Entry>> List(std::string_view folder) const override {
    return disk_.List(folder);
  }
  l10n::Result<std::string> Read(std::string_view file) const override {
    if (on_read) on_read();
    if (fail_reading == file) return std::unexpected(l10n::Error::Plain("device gone"));
    return disk_.Read(file);
  }
  std::function<void()> on_read;
  std::string fail_reading;

 private:
  DiskTree disk_;
};

class MockServerImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Set("en");
    // A template as it ships: a manifest of its own, hidden entries, a file that isn't an object.
    Source("server.json", "{\"id\":\"tmpl\",\"name\":\"Template\",\"port\":1}");
    Source("orders.endpoint.json",
           "{\"id\":\"tmpl-1\",\"name\":\"Orders\",\"enabled\":true,\"match\":{\"path\":\"/o\","
           "\"method\":\"GET\"},\"response\":{\"status\":200,\"headers\":[],\"delayMs\":0,"
           "\"bodyFile\":\"Orders.body.json\"}}");
    Source("Orders.body.json", "[1]");
    Source("api/carts.endpoint.json",
           "{\"name\":\"Carts\",\"enabled\":false,\"match\":{\"path\":\"/c\"},\"response\":{}}");
    Source("api/.cache/x.endpoint.json", "{}");
    Source(".DS_Store", "x");
    Source("notes/server.json", "{\"kept\":true}");
    Source("list.endpoint.json", "[1, 2]");
  }
  void Source(const std::string& name, const std::string& text) {
    testing::TempFolder::Write(source_.path(), name, text);
  }
  std::string Read(const std::string& name) { return testing::TempFolder::Read(root_ / name); }
  bool Exists(const std::string& name) { return fs::exists(root_ / name); }
  std::string Entries() { return Shell(root_, "ls -A"); }
  std::unique_ptr<MockServers> Store() {
    auto store = std::make_unique<MockServers>(root_);
    store->RepairCopiesWhen([] { return true; }, {});
    return store;
  }
  MockServers::NewEndpointID Ids() {
    return [this] { return "fresh-" + std::to_string(++issued_); };
  }

  base::Context ctx_;
  testing::TempFolder source_{"dravo-template"};
  testing::TempFolder temp_{"dravo-import"};
  fs::path root_ = temp_.path() / "mock-servers";
  int issued_ = 0;
};

TEST_F(MockServerImportTest, ImportingOneTreeTwiceGivesTwoServersWithDistinctIdentifiers) {
  auto store = Store();
  const DiskTree tree(source_.path());
  for (const auto& [id, folder] : {std::pair{kShop, "Shop Mock"}, {"second", "Shop Mock 2"}}) {
    auto server = store->ImportServer(ctx_, id, " Shop Mock ", "Sample shop", 9091, tree, Ids());
    ASSERT_TRUE(server) << server.error().Message();
    EXPECT_EQ(server->id, id);
    EXPECT_EQ(server->name, "Shop Mock");
    EXPECT_EQ(server->description, "Sample shop");
    EXPECT_EQ(server->port, 9091);
    EXPECT_EQ(server->folders, (std::vector<std::string>{"api", "notes"}));
    ASSERT_EQ(server->endpoints.size(), 2u);
    EXPECT_EQ(server->endpoints[0].name, "Orders");
    EXPECT_EQ(server->endpoints[0].response.body_file,
              (root_ / folder / "Orders.body.json").string());
    EXPECT_EQ(Read(std::string(folder) + "/server.json"),
              "{\n  \"id\": \"" + id +
                  "\",\n  \"name\": \"Shop Mock\",\n  \"description\": \"Sample shop\",\n"
                  "  \"port\": 9091\n}\n");
  }
  EXPECT_EQ(Entries(), "Shop Mock\nShop Mock 2\n");
  EXPECT_EQ(Shell(root_,
                  "find . -name '*.endpoint.json' -exec jq -r .id {} + 2>/dev/null | "
                  "sort | uniq -d"),
            "");
  EXPECT_EQ(Shell(root_, "cd 'Shop Mock' && find . | sort"),
            ".\n./Orders.body.json\n./api\n./api/carts.endpoint.json\n./list.endpoint.json\n"
            "./notes\n./notes/server.json\n./orders.endpoint.json\n./server.json\n");
  EXPECT_EQ(Read("Shop Mock/notes/server.json"), "{\"kept\":true}");
  EXPECT_EQ(Read("Shop Mock/list.endpoint.json"), "[1, 2]");

  // Imported endpoint files are generic objects with sorted members…
  EXPECT_EQ(Read("Shop Mock/orders.endpoint.json"),
            "{\n  \"enabled\": true,\n  \"id\": \"fresh-2\",\n  \"match\": {\n"
            "    \"method\": \"GET\",\n    \"path\": \"/o\"\n  },\n  \"name\": \"Orders\",\n"
            "  \"response\": {\n    \"bodyFile\": \"Orders.body.json\",\n    \"delayMs\": 0,\n"
            "    \"headers\": [],\n    \"status\": 200\n  }\n}\n");
  // …while a saved one is written in the rule's own order.
  auto listed = store->ListWithProblems(ctx_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->problems.size(), 2u);
  EXPECT_EQ(listed->problems[0].path, (root_ / "Shop Mock 2/list.endpoint.json").string());
  EXPECT_EQ(listed->problems[1].path, (root_ / "Shop Mock/list.endpoint.json").string());
  EXPECT_EQ(listed->problems[1].message, "endpoint skipped: a JSON object is expected");
  // Saved, the file also takes the slug of the endpoint's name.
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, listed->servers[0].endpoints[0]));
  EXPECT_FALSE(Exists("Shop Mock/orders.endpoint.json"));
  EXPECT_EQ(Read("Shop Mock/Orders.endpoint.json"),
            "{\n  \"id\": \"fresh-2\",\n  \"name\": \"Orders\",\n  \"enabled\": true,\n"
            "  \"match\": {\n    \"method\": \"GET\",\n    \"host\": \"\",\n    \"path\": \"/o\"\n"
            "  },\n  \"response\": {\n    \"status\": 200,\n    \"headers\": [],\n"
            "    \"delayMs\": 0,\n    \"bodyFile\": \"Orders.body.json\"\n  }\n}\n");
}

TEST_F(MockServerImportTest, ImportsAtTheSameTimePickFoldersOfTheirOwn) {
  auto store = Store();
  const DiskTree tree(source_.path());
  std::atomic<int> issued{0};
  auto ids = [&] { return "c-" + std::to_string(++issued); };
  std::vector<std::optional<l10n::Result<mocks::Server>>> results(4);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        results[i] =
            store->ImportServer(ctx_, "s" + std::to_string(i), "Shop", "", 9091 + i, tree, ids);
      });
    }
  }
  for (const auto& r : results) ASSERT_TRUE(*r) << r->error().Message();
  EXPECT_EQ(Entries(), "Shop\nShop 2\nShop 3\nShop 4\n");
  EXPECT_EQ(Shell(root_,
                  "find . -name '*.endpoint.json' -exec jq -r .id {} + 2>/dev/null | "
                  "sort | uniq -d"),
            "");
  auto listed = store->List(ctx_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 4u);
}

TEST_F(MockServerImportTest, FailedImportsLeaveNoStagingFolderAndNoServer) {
  auto store = Store();
  ASSERT_TRUE(store->SaveServer(ctx_, "existing", "Existing", 9000));
  std::stop_source stop;
  WatchedTree tree(source_.path());
  struct Case {
    std::string label;
    std::function<void()> arrange;
    std::function<void()> undo;
    int port;
    std::string error;  // the start of the message
  } cases[] = {
      {"invalid port", [] {}, [] {}, 0, mocks::kPortInvalid.Message()},
      {"unreadable file", [&] { tree.fail_reading = "api/carts.endpoint.json"; },
       [&] { tree.fail_reading.clear(); }, 9091, "couldn’t copy mock server files: device gone"},
      {"read-only target",
       [&] { ASSERT_TRUE(testing::Immutable(root_, true)) << "no immutable flag here"; },
       [&] { testing::Immutable(root_, false); }, 9091,
       "couldn’t create a temporary import folder: "},
      {"cancelled while copying", [&] { tree.on_read = [&] { stop.request_stop(); }; },
       [&] { tree.on_read = nullptr; }, 9091, "couldn’t copy mock server files: context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    base::Context ctx(stop.get_token());
    auto server = store->ImportServer(ctx, kShop, "Shop", "", c.port, tree, Ids());
    c.undo();
    ASSERT_FALSE(server);
    EXPECT_TRUE(server.error().Message().starts_with(c.error)) << server.error().Message();
    EXPECT_EQ(Entries(), "Existing\n");
  }
  EXPECT_TRUE(store->Get(ctx_, kShop).error().Is(mocks::kServerNotFound));
}

TEST_F(MockServerImportTest, StagingFoldersLeftByACrashAreSweptOnceAnHourOld) {
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::string name;
    std::chrono::minutes age;
    bool stays;
  } cases[] = {
      {".import-4f0c2d8e-1b7a-4e3f-9a6d-2c5b8e1f0a3d", std::chrono::minutes(120), false},
      {".duplicate-7a1b", std::chrono::minutes(61), false},
      {".import-9e8d7c6b", std::chrono::minutes(10), true},
      {".other", std::chrono::minutes(120), true},
  };
  for (const auto& c : cases) {
    testing::TempFolder::Write(root_ / c.name, "server.json", "{}");
    fs::last_write_time(root_ / c.name, now - c.age);
  }
  ASSERT_TRUE(
      Store()->ImportServer(ctx_, kShop, "Shop", "", 9091, DiskTree(source_.path()), Ids()));
  for (const auto& c : cases) EXPECT_EQ(Exists(c.name), c.stays) << c.name;
  EXPECT_TRUE(Exists("Shop/server.json"));
}

}  // namespace
}  // namespace dravo::vault
