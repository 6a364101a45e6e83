#include "platform/storage/vault/archive_entries.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/safefs/safefs.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const base::Context kCtx;

const std::string kMonitor = R"({
    "id": "m1",
    "name": "Health",
    "request": {"method": "GET", "url": "https://api.test/health"}
}
)";
const std::string kRequest = R"({
  "id":   "r1",
  "name": "Login",   "method": "POST",
  "url": "https://api.test/login"
}
)";
const std::string kChain = R"({"id": "ch1", "name": "Sign in", "saveTo": "run", "steps": []}
)";
const std::string kSet =
    R"({"id": "c1", "name": "Shop", "hosts": [{"host": "shop.test"}], "minAndroidApi": 24}
)";
const std::string kStands = R"({"version": 1, "stands": [{"environmentId": "e1"}]}
)";

class ArchiveEntriesTest : public ::testing::Test {
 protected:
  fs::path Put(const std::string& rel, const std::string& text) {
    return TempFolder::Write(tmp_.path(), rel, text);
  }

  TempFolder tmp_{"archive-entries"};
  Monitors monitors_{tmp_.path() / "monitors/uptime"};
  CertSets sets_{tmp_.path()};
  Collections collections_{tmp_.path() / "collections"};
  Environments environments_{tmp_.path() / "environments"};
};

TEST_F(ArchiveEntriesTest, FilesThatHoldTheirIdTravelByteForByte) {
  Put("monitors/uptime/api/health.monitor.json", kMonitor);
  Put("monitors/cert-checks/prod/shop.certs.json", kSet);
  Put("collections/auth/login.request.json", kRequest);
  Put("collections/auth/sign-in.chain.json", kChain);
  Put("environments/dev.environment.json",
      R"({"id": "e1", "name": " Dev ", "variables": [{"key": "host", "value": "api.test"}]})");

  struct Case {
    std::function<l10n::Result<archive::File>()> file;
    archive::File want;
  } cases[] = {
      {[&] { return monitors_.ArchiveFile(kCtx, uptime::MonitorID("m1")); },
       {"monitors/uptime/api/health.monitor.json", "monitor", "m1", "Health", kMonitor, {}}},
      {[&] { return sets_.ArchiveFile(kCtx, certcheck::SetID("c1")); },
       {"monitors/cert-checks/prod/shop.certs.json", "certificateSet", "c1", "Shop", kSet, {}}},
      {[&] { return collections_.ArchiveRequest(kCtx, apiclient::RequestID("r1")); },
       {"collections/auth/login.request.json", "request", "r1", "Login", kRequest, {}}},
      {[&] { return collections_.ArchiveChain(kCtx, "ch1"); },
       {"collections/auth/sign-in.chain.json", "chain", "ch1", "Sign in", kChain, {}}},
      {[&] { return environments_.ArchiveFile(kCtx, apiclient::EnvironmentID("e1")); },
       {"environments/dev.environment.json",
        "environment",
        "e1",
        "Dev",
        R"({"id": "e1", "name": " Dev ", "variables": [{"key": "host", "value": "api.test"}]})",
        {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.path);
    auto file = c.file();
    ASSERT_TRUE(file) << file.error().Message();
    EXPECT_EQ(*file, c.want);
  }
  EXPECT_EQ(monitors_.ArchiveFile(kCtx, uptime::MonitorID("gone")).error().Message(),
            "monitor not found");
}

TEST_F(ArchiveEntriesTest, ACopyCarriesTheIdTheStoreKnowsItBy) {
  // A hand copy keeps the identifier of its original; the store derives one for it without
  // writing it (the workspace isn't trusted), and the archive must not carry two files with "r1".
  const fs::path original = Put("collections/login.request.json", kRequest);
  testing::Cp(original, tmp_.path() / "collections/login copy.request.json");
  auto tree = collections_.Tree(kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  std::string derived;
  for (const auto& node : *tree) {
    if (node.id != "r1") derived = node.id;
  }
  ASSERT_TRUE(testing::IsVersion5(derived)) << derived;
  auto file = collections_.ArchiveRequest(kCtx, apiclient::RequestID(derived));
  ASSERT_TRUE(file) << file.error().Message();
  std::string want = kRequest;
  want.replace(want.find("\"r1\""), 4, "\"" + derived + "\"");
  EXPECT_EQ(file->data, want);
  EXPECT_EQ(TempFolder::Read(tmp_.path() / "collections/login copy.request.json"), kRequest);

  auto unfit = WithStoredID("x.request.json", R"({"ID": "a", "name": "x"})", "b");
  ASSERT_FALSE(unfit);
  EXPECT_EQ(unfit.error().Message(), "x.request.json, field id: the file has no field");
}

TEST_F(ArchiveEntriesTest, UnsafeOrOversizedFilesAreRefused) {
  const fs::path big = Put("collections/big.request.json",
                           R"({"id": "b", "notes": ")" + std::string(16 << 20, 'x') + "\"}");
  auto too_large =
      ArchiveEntry(big, tmp_.path() / "collections", "collections", "request", "b", "");
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().Message(),
            "couldn’t read big.request.json for the archive: big.request.json: the file is too "
            "large");
  const fs::path target = Put("elsewhere.request.json", kRequest);
  fs::create_symlink(target, tmp_.path() / "collections/link.request.json");
  auto linked = ArchiveEntry(tmp_.path() / "collections/link.request.json",
                             tmp_.path() / "collections", "collections", "request", "r1", "");
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().Is(safefs::kSymbolicLink)) << linked.error().Message();
}

TEST_F(ArchiveEntriesTest, EnvironmentsLoseTheirSecretValues) {
  Put("environments/prod.environment.json", R"({"id": "e2", "name": "Prod", "variables": [
    {"key": "token", "value": "s3cr3t-1", "enabled": true, "secret": true},
    {"key": " token ", "value": "s3cr3t-2", "enabled": false, "secret": true},
    {"key": "host", "value": "api.test", "enabled": true}]})");
  Put("environments/blank.environment.json", R"({"id": "e3", "name": "Blank", "variables": [
    {"key": "  ", "value": "hidden", "enabled": true, "secret": true}]})");

  auto prod = environments_.ArchiveFile(kCtx, apiclient::EnvironmentID("e2"));
  ASSERT_TRUE(prod) << prod.error().Message();
  EXPECT_EQ(prod->secrets, std::vector<std::string>{"token"});
  EXPECT_EQ(prod->data, R"({
  "id": "e2",
  "name": "Prod",
  "variables": [
    {
      "key": "token",
      "value": "",
      "enabled": true,
      "secret": true
    },
    {
      "key": " token ",
      "value": "",
      "enabled": false,
      "secret": true
    },
    {
      "key": "host",
      "value": "api.test",
      "enabled": true
    }
  ]
}
)");
  auto blank = environments_.ArchiveFile(kCtx, apiclient::EnvironmentID("e3"));
  ASSERT_TRUE(blank) << blank.error().Message();
  EXPECT_TRUE(blank->secrets.empty());
  EXPECT_EQ(blank->data.find("hidden"), std::string::npos) << blank->data;
}

TEST_F(ArchiveEntriesTest, FoldersTravelOnlyWithTheirOwnStands) {
  Put("monitors/uptime/a/b/folder.json", kStands);
  Put("monitors/uptime/a/b/c/x.monitor.json", kMonitor);
  auto own = monitors_.ArchiveFolder(kCtx, "a/b");
  ASSERT_TRUE(own) << own.error().Message();
  EXPECT_TRUE(own->own_file);
  EXPECT_EQ(
      own->file,
      (archive::File{"monitors/uptime/a/b/folder.json", "monitorFolder", "a/b", "b", kStands, {}}));
  ASSERT_EQ(own->stands.size(), 1u);
  EXPECT_EQ(own->stands[0].environment_id, "e1");

  auto inherits = monitors_.ArchiveFolder(kCtx, "a/b/c");
  ASSERT_TRUE(inherits) << inherits.error().Message();
  EXPECT_FALSE(inherits->own_file);
  EXPECT_EQ(inherits->file, archive::File{});
  EXPECT_TRUE(inherits->stands.empty());

  EXPECT_FALSE(monitors_.ArchiveFolder(kCtx, "a/missing"));
  EXPECT_FALSE(monitors_.ArchiveFolder(kCtx, "../outside"));
}

}  // namespace
}  // namespace dravo::vault
