#include "app/client/client_imports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stop_token>
#include <thread>

#include "app/client/client_workspace.h"
#include "app/client/import_source.h"
#include "app/client/run_variables.h"
#include "app/shared/errors.h"
#include "domain/apiclient/importing/errors.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The stores an import writes into, over a folder of its own; no traffic is ever read.
class ImportWorkspace final : public ClientWorkspace {
 public:
  explicit ImportWorkspace(fs::path dir) : dir_(std::move(dir)) {}

  std::string WorkspaceID() const override { return "w1"; }
  RunVariables& RunValues() const override { return run_; }
  vault::Environments& EnvironmentStore() const override { return environments_; }
  traffic::Repository* ClientExchanges() const override { return nullptr; }
  const bodyfiles::Store& BodyFiles() const override { return bodies_; }
  vault::Collections& CollectionStore() const override { return collections_; }
  const RecordedTraffic& Recorded() const override { std::abort(); }
  l10n::Result<apiclient::Environment> SaveEnvironment(
      const base::Context& ctx, const apiclient::Environment& environment) override {
    return SaveEnvironmentOffering(ctx, environments_, environment,
                                   [this](const std::vector<std::string>& v) { MaskHistory(v); });
  }
  void MaskHistory(const std::vector<std::string>& values) override {
    offered_.insert(offered_.end(), values.begin(), values.end());
  }

  fs::path dir_;
  std::vector<std::string> offered_;

 private:
  mutable RunVariables run_;
  mutable vault::Environments environments_{dir_ / "environments"};
  bodyfiles::Store bodies_{dir_ / "bodies"};
  mutable vault::Collections collections_{dir_ / "collections"};
};

// Two operations, no title, variables from its server; three servers with `servers`.
std::string OpenAPI(std::string_view info, std::string_view servers) {
  return "openapi: 3.0.3\ninfo:\n" + std::string(info) + "  version: '1'\nservers:\n" +
         std::string(servers) +
         "paths:\n  /pets:\n    get:\n      summary: List pets\n      responses: {'200': "
         "{description: ok}}\n    post:\n      summary: Add a pet\n      responses: {'201': "
         "{description: ok}}\n";
}
const std::string kUntitled = OpenAPI("", "  - url: https://shop.example/v1\n");

class ClientImportsTest : public ::testing::Test {
 protected:
  ClientImportsTest() { Reopen(); }

  void Reopen() {
    space_ = std::make_shared<ImportWorkspace>(dir_.path());
    if (!client_) {
      client_ = std::make_unique<ClientScenarios>(
          ClientDeps{.logger = {},
                     .events = nullptr,
                     .workspace = [this]() -> l10n::Result<std::shared_ptr<ClientWorkspace>> {
                       return std::shared_ptr<ClientWorkspace>(space_);
                     },
                     .executor = requester::Executor("test"),
                     .now = [this] { return now_.load(); },
                     .fetcher = std::nullopt});
    }
  }

  l10n::Result<ImportPlan> Plan(ImportSource source) {
    return client_->PlanImport(base::Context(), source);
  }
  l10n::Result<ImportPlan> Paste(std::string text, std::string name = "") {
    return Plan({.kind = "text", .text = std::move(text), .name = std::move(name)});
  }
  l10n::Result<ImportResult> Save(const std::string& id, ImportOptions options = {},
                                  const base::Context& ctx = base::Context()) {
    return client_->SaveImport(ctx, id, options);
  }
  std::vector<apiclient::Environment> Environments() {
    auto listed = space_->EnvironmentStore().List(base::Context());
    return listed ? *listed : std::vector<apiclient::Environment>{};
  }
  fs::path File(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing::TempDir dir_{"client-imports"};
  std::atomic<base::Time> now_{base::Now()};
  std::shared_ptr<ImportWorkspace> space_;
  std::unique_ptr<ClientScenarios> client_;
};

std::string CodeOf(const l10n::Error& error) {
  const ImportError* problem = FindImportError(error);
  return problem ? problem->code : "<not a problem: " + error.Message() + ">";
}

template <class T>
std::string CodeOf(const l10n::Result<T>& result) {
  return result ? "<success>" : CodeOf(result.error());
}

TEST(FileStemTest, Names) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"petstore.openapi.yaml", "petstore.openapi"},
      {"/home/u/Shop API.json", "Shop API"},
      {"C:\\docs\\billing.yml", "billing"},
      {"  spaced .json  ", "spaced"},
      {"README", "README"},
      {".env", ""},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"folder/", ""},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(FileStem(path), stem) << path;
}

TEST(FreeNameTest, CaseIsIgnoredInEveryScript) {
  EXPECT_EQ(FreeName("Shop", {}), "Shop");
  EXPECT_EQ(FreeName("Shop", {"shop"}), "Shop 2");
  EXPECT_EQ(FreeName("shop", {"SHOP", "Shop 2", "other"}), "shop 3");
  EXPECT_EQ(FreeName("Магазин", {"магазин"}), "Магазин 2");
  EXPECT_EQ(FreeName("Straße", {"STRASSE"}), "Straße");  // simple folding only
}

// Files are examined before they are opened: a FIFO with no writer must not block the call.
TEST_F(ClientImportsTest, FilesThatAreNoDocument) {
  const fs::path fifo = dir_.path() / "pipe.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir_.path() / "folder.json";
  fs::create_directories(folder);
  const fs::path link = dir_.path() / "link.yaml";
  fs::create_symlink(File("target.yaml", kUntitled), link);

  for (const fs::path& path : {fifo, folder, link}) {
    auto read = ReadImportFile(path.string());
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(CodeOf(read.error()), "fileUnreadable") << path;
    EXPECT_THAT(read.error().Message(), HasSubstr(path.filename().string())) << path;
    EXPECT_THAT(read.error().Message(), HasSubstr("isn’t a file")) << path;
  }
  auto missing = ReadImportFile((dir_.path() / "gone.yaml").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "fileUnreadable");
  EXPECT_THAT(missing.error().Message(), HasSubstr("couldn’t read the file “gone.yaml”"));
}

TEST_F(ClientImportsTest, SixteenMebibytesAreTheLimit) {
  const std::size_t limit = importing::kMaxInput;
  auto exact = ReadImportFile(File("exact.json", std::string(limit, ' ')).string());
  ASSERT_TRUE(exact) << exact.error().Message();
  EXPECT_EQ(exact->size(), limit);
  auto over =
      Plan({.kind = "file", .path = File("over.json", std::string(limit + 1, ' ')).string()});
  EXPECT_EQ(CodeOf(over), "tooLarge");
  EXPECT_TRUE(over.error().Is(importing::kTooLarge));

  auto pasted = Paste(std::string(limit + 1, 'x'));
  EXPECT_EQ(CodeOf(pasted), "tooLarge");
}

TEST_F(ClientImportsTest, SourcesAndImporterProblems) {
  EXPECT_EQ(CodeOf(Paste("   ")), "empty");
  EXPECT_EQ(CodeOf(Paste("{\"openapi\": ")), "malformed");
  EXPECT_EQ(CodeOf(Paste("{\"hello\": 1}")), "unrecognized");
  EXPECT_EQ(CodeOf(Paste("curl 'https://x.example")), "invalidCurl");
  auto unknown = Plan({.kind = "clipboard"});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(kImportSourceUnknown));
  EXPECT_EQ(FindImportError(unknown.error()), nullptr);
}

TEST_F(ClientImportsTest, CurlIsOneUnsavedRequest) {
  auto plan = Paste("curl -X POST https://api.example/orders -d '{\"a\":1}'");
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_EQ(plan->format, "curl");
  EXPECT_EQ(plan->id, "");
  EXPECT_EQ(plan->requests, 1);
  ASSERT_TRUE(plan->curl);
  EXPECT_EQ(plan->curl->request.method, "POST");
  EXPECT_EQ(plan->curl->request.url, "https://api.example/orders");
  EXPECT_EQ(CodeOf(Save(plan->id)), "expired");
}

TEST_F(ClientImportsTest, UntitledDocumentsAreNamedAfterTheirFile) {
  auto from_file =
      Plan({.kind = "file", .path = File("petstore.openapi.yaml", kUntitled).string()});
  ASSERT_TRUE(from_file) << from_file.error().Message();
  EXPECT_EQ(from_file->title, "petstore.openapi");
  EXPECT_EQ(from_file->folder_name, "petstore.openapi");
  EXPECT_EQ(from_file->format, "openapi");
  EXPECT_EQ(from_file->version, "3.0");
  EXPECT_EQ(from_file->requests, 2);

  auto pasted = Paste(kUntitled);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->title, "Import");
  auto named = Paste(kUntitled, "billing.v2.json");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->title, "billing.v2");
}

TEST_F(ClientImportsTest, ThreeServers) {
  auto plan = Paste(OpenAPI("  title: Shop\n",
                            "  - url: https://one.example/v1\n  - url: https://two.example\n"
                            "  - url: http://three.example:8080/api\n"));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_THAT(plan->servers, ElementsAre("https://one.example/v1", "https://two.example",
                                         "http://three.example:8080/api"));
  ASSERT_EQ(plan->variables.size(), 1u);
  EXPECT_EQ(plan->variables[0].key, "baseUrl");
  EXPECT_EQ(plan->variables[0].value, "https://one.example/v1");
}

TEST_F(ClientImportsTest, SaveWritesFolderAndEnvironment) {
  auto plan = Paste(OpenAPI("  title: Shop\n", "  - url: https://shop.example/v1\n"));
  ASSERT_TRUE(plan) << plan.error().Message();
  ASSERT_TRUE(space_->EnvironmentStore().Save(
      base::Context(), {.id = apiclient::EnvironmentID("e0"), .name = "shop", .variables = {}}));

  auto saved = Save(plan->id, {.folder_name = "  ", .environment = {}});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->folder_path, "Shop");
  EXPECT_EQ(saved->requests, 2);
  EXPECT_EQ(saved->environment, "Shop 2");
  auto environments = Environments();
  ASSERT_EQ(environments.size(), 2u);
  EXPECT_EQ(environments[1].name, "Shop 2");
  EXPECT_EQ(environments[1].variables.at(0).value, "https://shop.example/v1");
  EXPECT_EQ(CodeOf(Save(plan->id)), "expired");  // a draft is saved once

  // The same document again: the next free folder, other request identifiers.
  auto again = Paste(OpenAPI("  title: Shop\n", "  - url: https://shop.example/v1\n"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->folder_name, "Shop 2");
  auto second = Save(again->id, {.folder_name = "", .environment = {.environment_id = "e0"}});
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->folder_path, "Shop 2");
  EXPECT_EQ(second->environment, "shop");
  auto tree = space_->CollectionStore().Tree(base::Context());
  ASSERT_TRUE(tree);
  std::set<std::string> ids;
  for (const auto& folder : *tree) {
    for (const auto& node : folder.children) ids.insert(node.id);
  }
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(ClientImportsTest, DraftsExpire) {
  auto late = Paste(kUntitled);
  ASSERT_TRUE(late);
  now_ = now_.load() + 30min + 1s;
  EXPECT_EQ(CodeOf(Save(late->id)), "expired");

  auto in_time = Paste(kUntitled);
  ASSERT_TRUE(in_time);
  now_ = now_.load() + 29min;
  EXPECT_TRUE(Save(in_time->id));

  // Reopening the workspace makes the drafts of the earlier opening unusable.
  auto before = Paste(kUntitled);
  ASSERT_TRUE(before);
  Reopen();
  EXPECT_EQ(CodeOf(Save(before->id)), "expired");
}

// A draft is out of the store while it is saved: of two saves at once, one gets "expired".
TEST_F(ClientImportsTest, ConcurrentSavesOfOneDraft) {
  auto plan = Paste(kUntitled);
  ASSERT_TRUE(plan);
  l10n::Result<ImportResult> results[2] = {std::unexpected(kNoWorkspace),
                                           std::unexpected(kNoWorkspace)};
  {
    std::jthread a([&] { results[0] = Save(plan->id); });
    std::jthread b([&] { results[1] = Save(plan->id); });
  }
  EXPECT_NE(results[0].has_value(), results[1].has_value());
  for (const auto& result : results) {
    if (!result) {
      EXPECT_EQ(CodeOf(result), "expired");
    }
  }
}

TEST_F(ClientImportsTest, BadNameKeepsTheDraft) {
  auto plan = Paste(kUntitled);
  ASSERT_TRUE(plan);
  auto bad = Save(plan->id, {.folder_name = std::string(129, 'n'), .environment = {}});
  EXPECT_EQ(CodeOf(bad), "invalidName");
  EXPECT_TRUE(Environments().empty());
  EXPECT_EQ(CodeOf(client_->ImportFolderName(std::string(129, 'n'))), "invalidName");
  EXPECT_EQ(client_->ImportFolderName("Imported").value_or("?"), "Imported");
  auto good = Save(plan->id, {.folder_name = "Imported", .environment = {}});
  ASSERT_TRUE(good) << good.error().Message();
  EXPECT_EQ(good->folder_path, "Imported");
}

// The folder write stops on the caller's cancellation; the variables were already stored, and
// the retry merges into that environment instead of creating another.
TEST_F(ClientImportsTest, RetryAfterFailedFolderWriteKeepsOneEnvironment) {
  auto plan = Paste(OpenAPI("  title: Shop\n", "  - url: https://shop.example/v1\n"));
  ASSERT_TRUE(plan);
  std::stop_source cancel;
  cancel.request_stop();
  auto failed = Save(plan->id, {}, base::Context(cancel.get_token()));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(l10n::IsCanceled(failed.error())) << failed.error().Message();
  ASSERT_EQ(Environments().size(), 1u);

  auto retried = Save(plan->id);
  ASSERT_TRUE(retried) << retried.error().Message();
  EXPECT_EQ(retried->environment, "Shop");
  auto environments = Environments();
  ASSERT_EQ(environments.size(), 1u);
  EXPECT_EQ(environments[0].variables.size(), 1u);
}

TEST_F(ClientImportsTest, NoVariablesLeaveEnvironmentsAlone) {
  auto plan = Paste(
      R"({"info": {"name": "Local",
                   "schema": "https://schema.example.com/json/collection/v2.1.0/collection.json"},
          "item": [{"name": "Ping", "request": {"method": "GET", "url": "https://x.example/ping"}}]})");
  ASSERT_TRUE(plan) << plan.error().Message();
  ASSERT_TRUE(plan->variables.empty());
  auto saved = Save(plan->id);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->environment, "");
  EXPECT_FALSE(fs::exists(dir_.path() / "environments"));
}

TEST_F(ClientImportsTest, NoWorkspace) {
  ClientScenarios closed(
      ClientDeps{.logger = {},
                 .events = nullptr,
                 .workspace = []() -> l10n::Result<std::shared_ptr<ClientWorkspace>> {
                   return std::unexpected(kNoWorkspace);
                 },
                 .executor = requester::Executor("test"),
                 .now = {},
                 .fetcher = std::nullopt});
  auto plan = closed.PlanImport(base::Context(), {.kind = "text", .text = kUntitled});
  ASSERT_FALSE(plan);
  EXPECT_TRUE(plan.error().Is(kNoWorkspace));
}

}  // namespace
}  // namespace dravo::app
