// Archive export over a real workspace folder (testdata/archive_workspace): monitors in nested
// folders, chain monitors sharing a chain with a sign-in, environments with secret variables,
// folder stand files and certificate sets, plus references to items that are gone. Archives are
// read back with the program's reader and with zipinfo, unzip and sha256sum.

#include "app/monitoring/archives/archive_export.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "domain/certcheck/errors.h"
#include "domain/uptime/errors.h"
#include "platform/storage/archive/zip_io.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using dravo::testing::Quoted;
using dravo::testing::Shell;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const base::Context kCtx = base::Context::Background();

fs::path Fixture() {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return fs::path(root ? root : ".") / "src/app/monitoring/testdata/archive_workspace";
}

ArchiveMissing Missing(std::string kind, std::string id, std::string by, std::string by_kind) {
  return {.kind = std::move(kind),
          .id = std::move(id),
          .by = std::move(by),
          .by_kind = std::move(by_kind)};
}

class ArchiveExportTest : public ::testing::Test {
 protected:
  ArchiveExportTest() {
    fs::copy(Fixture(), dir_.path(), fs::copy_options::recursive);
    workspace_ = std::make_shared<testing::FolderWorkspace>(dir_.path(), false);
    MonitoringDeps deps;
    deps.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
    deps.now = [] { return *base::ParseTime("2026-11-25T12:00:00.750Z"); };
    deps.workspace = [this]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
      return workspace_;
    };
    engine_ = std::make_unique<MonitoringEngine>(std::move(deps));
  }

  ArchivePlan Plan(const ArchiveScope& scope) {
    auto plan = engine_->Archives().PlanArchive(kCtx, scope);
    EXPECT_TRUE(plan) << plan.error().Message();
    return plan ? *plan : ArchivePlan{};
  }

  // The archive written to a file of the test's folder.
  ArchiveResult Write(const ArchiveScope& scope, const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    auto result = engine_->Archives().WriteArchive(kCtx, scope, [&out](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return l10n::Result<void>();
    });
    out.close();
    EXPECT_TRUE(result) << result.error().Message();
    return result ? *result : ArchiveResult{};
  }

  dravo::testing::TempDir dir_{"archive-export"};
  dravo::testing::TempDir out_{"archive-export-out"};
  std::shared_ptr<testing::FolderWorkspace> workspace_;
  std::unique_ptr<MonitoringEngine> engine_;
};

TEST_F(ArchiveExportTest, TheWorkspaceTravelsWithWhatItRefersToAndWithoutSecretValues) {
  const ArchivePlan plan = Plan({.kind = "workspace"});
  EXPECT_EQ(plan.name, "Shop");
  EXPECT_EQ(plan.file_base, "shop-2026-11-25");
  EXPECT_EQ(plan.monitors, 5);
  EXPECT_EQ(plan.chains, 1);  // two monitors run it
  EXPECT_EQ(plan.requests, 2);
  EXPECT_EQ(plan.environments, 3);
  EXPECT_EQ(plan.folders, 2);
  EXPECT_EQ(plan.certificate_sets, 2);
  // In walk order, each once: the chain's missing step, the environment two monitors share, a
  // chain that is gone, a folder stand's environment.
  EXPECT_THAT(plan.missing, ElementsAre(Missing("request", "r-pay", "Checkout flow", "chain"),
                                        Missing("environment", "e-missing", "Checkout", "monitor"),
                                        Missing("chain", "c-gone", "Legacy", "monitor"),
                                        Missing("environment", "e-gone", "api", "monitorFolder")));
  // Case-blind name order: "alpha" before "Prod"; Prod is used by a monitor and a folder.
  ASSERT_EQ(plan.secrets.size(), 2u);
  EXPECT_EQ(plan.secrets[0], (archive::Secret{.kind = "environment",
                                              .id = "e-alpha",
                                              .name = "alpha",
                                              .path = "environments/alpha.environment.json",
                                              .variables = {"password"}}));
  EXPECT_EQ(plan.secrets[1].name, "Prod");
  EXPECT_THAT(plan.secrets[1].variables, ElementsAre("token"));

  const fs::path file = out_.path() / "shop.zip";
  const ArchiveResult result = Write({.kind = "workspace"}, file);
  EXPECT_EQ(result.bytes, static_cast<std::int64_t>(fs::file_size(file)));
  const auto summed = Shell("sha256sum " + Quoted(file.string()));
  ASSERT_EQ(summed.status, 0) << summed.output;
  EXPECT_EQ(summed.output.substr(0, 64), result.sha256);

  const std::string bytes = dravo::testing::ReadFile(file);
  auto read = archive::Read(archive::BytesSource(bytes), static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->manifest, result.manifest);
  EXPECT_EQ(read->manifest.format, 2);
  EXPECT_EQ(base::FormatTime(read->manifest.created_at), "2026-11-25T12:00:00Z");
  EXPECT_EQ(read->manifest.product, (archive::Product{"Varnholt Dravo", "1.2.3"}));
  EXPECT_EQ(read->manifest.workspace, (archive::Workspace{"w1", "Shop"}));
  EXPECT_EQ(read->manifest.scope, (archive::Scope{"workspace", "", "", "Shop"}));
  EXPECT_EQ(read->manifest.secrets, plan.secrets);
  ASSERT_EQ(read->files.size(), 15u);

  const auto listed = Shell("zipinfo -1 " + Quoted(file.string()));
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output,
            "manifest.json\n"
            "collections/shop/cart.request.json\n"
            "collections/shop/checkout.chain.json\n"
            "collections/shop/login.request.json\n"
            "environments/alpha.environment.json\n"
            "environments/prod.environment.json\n"
            "environments/stage.environment.json\n"
            "monitors/cert-checks/storefront.certs.json\n"
            "monitors/cert-checks/team/partners.certs.json\n"
            "monitors/uptime/api/folder.json\n"
            "monitors/uptime/api/orders/checkout.monitor.json\n"
            "monitors/uptime/api/orders/refund.monitor.json\n"
            "monitors/uptime/api/users.monitor.json\n"
            "monitors/uptime/apis/legacy.monitor.json\n"
            "monitors/uptime/health.monitor.json\n"
            "monitors/uptime/stands-only/folder.json\n");
  const auto everything = Shell("unzip -p " + Quoted(file.string()));
  ASSERT_EQ(everything.status, 0) << everything.output;
  EXPECT_THAT(everything.output, Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(everything.output, HasSubstr("api.shop.test"));
  // A file without secrets travels byte for byte.
  const auto stand =
      Shell("unzip -p " + Quoted(file.string()) + " monitors/uptime/api/folder.json");
  EXPECT_EQ(stand.output,
            dravo::testing::ReadFile(dir_.path() / "monitors/uptime/api/folder.json"));
}

TEST_F(ArchiveExportTest, EachScopeTakesItsOwnPart) {
  struct Case {
    ArchiveScope scope;
    std::string name, file_base;
    std::int64_t monitors, folders, chains, sets;
    archive::Scope recorded;
  } cases[] = {
      // The filter api takes api and api/orders, not apis or the root.
      {{.kind = "monitorFolder", .path = "/api/"},
       "api",
       "api-2026-11-25",
       3,
       1,
       1,
       0,
       {"monitorFolder", "api", "", "api"}},
      {{.kind = "monitorFolder", .path = ""},
       "All monitors",
       "all monitors-2026-11-25",
       5,
       2,
       1,
       0,
       {"monitorFolder", "", "", "All monitors"}},
      {{.kind = "certificateFolder", .path = "team"},
       "team",
       "team-2026-11-25",
       0,
       0,
       0,
       1,
       {"certificateFolder", "team", "", "team"}},
      {{.kind = "certificateFolder"},
       "All certificate sets",
       "all certificate sets-2026-11-25",
       0,
       0,
       0,
       2,
       {"certificateFolder", "", "", "All certificate sets"}},
      {{.kind = "certificateSet", .id = "cs-storefront"},
       "Storefront",
       "storefront-2026-11-25",
       0,
       0,
       0,
       1,
       {"certificateSet", "", "cs-storefront", "Storefront"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope.kind + " " + c.scope.path + c.scope.id);
    const ArchivePlan plan = Plan(c.scope);
    EXPECT_EQ(plan.name, c.name);
    EXPECT_EQ(plan.file_base, c.file_base);
    EXPECT_EQ(plan.monitors, c.monitors);
    EXPECT_EQ(plan.folders, c.folders);
    EXPECT_EQ(plan.chains, c.chains);
    EXPECT_EQ(plan.certificate_sets, c.sets);
    EXPECT_EQ(plan.scope, c.recorded);
    EXPECT_EQ(plan.files.size(),
              static_cast<std::size_t>(plan.monitors + plan.folders + plan.chains + plan.requests +
                                       plan.environments + plan.certificate_sets));
  }
  // Certificate sets refer to nothing.
  const ArchivePlan sets = Plan({.kind = "certificateFolder"});
  EXPECT_TRUE(sets.missing.empty());
  EXPECT_TRUE(sets.secrets.empty());
}

TEST_F(ArchiveExportTest, ScopesThatNameNothingFail) {
  struct Case {
    ArchiveScope scope;
    const l10n::Error* error;
  } cases[] = {
      {{.kind = "folder"}, &kUnknownArchiveScope},
      {{.kind = "Workspace"}, &kUnknownArchiveScope},
      {{.kind = "monitorFolder", .path = "ap"}, &uptime::kFolderNotFound},
      {{.kind = "certificateFolder", .path = "nope"}, &certcheck::kFolderNotFound},
      {{.kind = "certificateSet", .id = "gone"}, &certcheck::kSetNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope.kind + " " + c.scope.path + c.scope.id);
    auto plan = engine_->Archives().PlanArchive(kCtx, c.scope);
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().Is(*c.error)) << plan.error().Message();
  }
}

TEST_F(ArchiveExportTest, FolderStandsAloneAreAPlanButNoArchive) {
  const ArchiveScope scope{.kind = "monitorFolder", .path = "stands-only"};
  const ArchivePlan plan = Plan(scope);
  EXPECT_EQ(plan.folders, 1);
  EXPECT_EQ(plan.environments, 1);
  EXPECT_EQ(plan.monitors, 0);
  bool written = false;
  auto result = engine_->Archives().WriteArchive(kCtx, scope, [&](std::string_view) {
    written = true;
    return l10n::Result<void>();
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(kEmptyArchive));
  EXPECT_EQ(result.error().Message(), "there are no monitors or certificate sets to export");
  EXPECT_FALSE(written);
}

TEST_F(ArchiveExportTest, ASetWithoutAPlatformTravelsAndArrives) {
  // The workspace reads such a set (it only cannot run), so its archive must import whole.
  const std::string set = R"({"id": "cs-bare", "name": "Bare", "hosts": [{"host": "bare.test"}]})";
  dravo::testing::WriteFile(dir_.path() / "monitors/cert-checks/bare.certs.json", set);
  const fs::path zip = out_.path() / "bare.zip";
  const ArchiveResult written = Write({.kind = "certificateSet", .id = "cs-bare"}, zip);
  ASSERT_EQ(written.manifest.files.size(), 1u);

  dravo::testing::TempDir other{"archive-export-other"};
  MonitoringDeps deps;
  deps.now = [] { return *base::ParseTime("2026-11-25T12:05:00Z"); };
  auto second = std::make_shared<testing::FolderWorkspace>(other.path(), true);
  deps.workspace = [&]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> { return second; };
  MonitoringEngine importer(std::move(deps));
  const std::string bytes = dravo::testing::ReadFile(zip);
  auto staged =
      importer.Archives().StageArchive(kCtx, "", archive::BytesSource(bytes),
                                       static_cast<std::int64_t>(bytes.size()), "bare.zip", {});
  ASSERT_TRUE(staged) << staged.error().Message();
  ASSERT_EQ(staged->plan.added, 1);
  auto imported = importer.Archives().ImportArchive(
      kCtx, "", staged->token,
      {.options = {}, .revision = staged->plan.revision, .conflicts = {}, .files = {}});
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(imported->added, 1);
  EXPECT_EQ(dravo::testing::ReadFile(other.path() / "monitors/cert-checks/bare.certs.json"), set);
}

TEST_F(ArchiveExportTest, AnUnreadableItemFailsTheWholePlan) {
  // Unlike a missing item, a broken one is not left out of the archive silently.
  dravo::testing::WriteFile(dir_.path() / "monitors/uptime/api/folder.json", "{\"version\": 1,");
  auto plan = engine_->Archives().PlanArchive(kCtx, {.kind = "monitorFolder", .path = "api"});
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().Message(), HasSubstr("folder.json"));
}

}  // namespace
}  // namespace dravo::app
