// Which of two files with one identifier keeps it, in fresh clones of a repository that holds both:
// folder levels and names decide, never the file times, which are checkout times.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/mock_servers.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using testing::Git;
using testing::Jq;
using testing::Quoted;
using testing::Shell;
using testing::TempFolder;

const base::Context kCtx;

struct Kind {
  std::string name;
  std::string root;  // the store's folder in the workspace
  // Writes an item at the relative path (a file, or a server's folder) with the store's own files.
  std::function<void(const fs::path& root, const std::string& rel)> make;
  std::function<void(const fs::path& root)> scan;
};

// Saves the item through a scratch store, then moves its file where the case wants it.
template <typename Store, typename Item>
void SavedAt(const fs::path& root, const std::string& rel, const Item& item,
             const std::string& file) {
  Store scratch(root);
  ASSERT_TRUE(scratch.Save(kCtx, "", item));
  fs::create_directories((root / rel).parent_path());
  fs::rename(root / file, root / rel);
}

// One scan by a store that has never seen the folder, in a trusted workspace.
template <typename Store, typename Scan>
void Scanned(const fs::path& root, Scan scan) {
  Store store(root);
  store.RepairCopiesWhen(
      [] { return true; },
      [](const fs::path& p, const l10n::Error& e) { ADD_FAILURE() << p << ": " << e.Message(); });
  auto listed = scan(store);
  ASSERT_TRUE(listed) << listed.error().Message();
}

const Kind kRequests{
    "requests", "collections",
    [](const fs::path& root, const std::string& rel) {
      SavedAt<Collections>(
          root, rel,
          apiclient::NewRequest(apiclient::RequestID("11111111-1111-4111-8111-111111111111"),
                                "Item"),
          "Item.request.json");
    },
    [](const fs::path& root) {
      Scanned<Collections>(root, [](Collections& store) { return store.Tree(kCtx); });
    }};

const Kind kMonitors{"monitors", "monitors/uptime",
                     [](const fs::path& root, const std::string& rel) {
                       MonitorEntry entry;
                       entry.id = uptime::MonitorID("22222222-2222-4222-8222-222222222222");
                       entry.name = "Item";
                       entry.request = apiclient::NewRequest(apiclient::RequestID(), "Item");
                       entry.request.url = "https://api.test/item";
                       SavedAt<Monitors>(root, rel, entry, "Item.monitor.json");
                     },
                     [](const fs::path& root) {
                       Scanned<Monitors>(root, [](Monitors& store) { return store.List(kCtx); });
                     }};

const Kind kMockServers{
    "mock servers", "mock-servers",
    [](const fs::path& root, const std::string& rel) {
      TempFolder::Write(
          root / rel, "server.json",
          R"({"id":"33333333-3333-4333-8333-333333333333","name":"Shop","port":9091})");
      TempFolder::Write(
          root / rel, "api/orders.endpoint.json",
          R"({"id":"e-orders","name":"orders","enabled":true,"match":{"path":"/orders"},"response":{"status":200}})");
    },
    [](const fs::path& root) {
      Scanned<MockServers>(root, [](MockServers& store) { return store.ListWithProblems(kCtx); });
    }};

// The "id" of every JSON file of an item (the file itself, or the files in its folder) by path
// relative to the item.
std::map<std::string, std::string> Ids(const fs::path& item) {
  std::map<std::string, std::string> out;
  if (fs::is_regular_file(item)) {
    out[""] = Jq(item, ".id");
    return out;
  }
  for (const auto& entry : fs::recursive_directory_iterator(item)) {
    if (entry.is_regular_file()) {
      out[entry.path().lexically_relative(item).string()] = Jq(entry.path(), ".id");
    }
  }
  return out;
}

// Sets the modification time of the item's files and of the item itself.
void Touch(const fs::path& item, const std::string& when) {
  auto [out, ok] = Shell("find " + Quoted(item) + " -exec touch -h -d " + Quoted(when) + " {} +");
  ASSERT_TRUE(ok) << out;
}

TEST(CopyOwnerTest, FreshClonesPickTheSameOwnerWhateverTheFileTimes) {
  struct Case {
    const Kind* kind;
    std::string original, copy;
    bool copy_keeps;
  } cases[] = {
      {&kRequests, "auth/Login.request.json", "auth/Login copy.request.json", false},
      {&kRequests, "auth/Orders from the shop.request.json", "auth/o.request.json", true},
      {&kRequests, "auth/deep/Login.request.json", "Login copy.request.json", true},
      {&kMonitors, "api/Orders API.monitor.json", "api/Orders API copy.monitor.json", false},
      {&kMonitors, "api/Orders API.monitor.json", "api/O.monitor.json", true},
      {&kMonitors, "Orders API.monitor.json", "api/A.monitor.json", false},
      {&kMockServers, "Shop", "Shop copy", false},
      {&kMockServers, "Shop of orders", "S", true},
  };
  const std::pair<std::string, std::string> times[] = {
      {"2020-01-01 10:00", "2024-06-01 10:00"},  // the original older
      {"2024-06-01 10:00", "2020-01-01 10:00"},  // the copy older
      {"", ""},                                  // as the clone checked them out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind->name + ": " + c.original + " and " + c.copy);
    TempFolder source("copy-owner");
    const fs::path workspace = source.path() / "ws";
    c.kind->make(workspace / c.kind->root, c.original);
    const fs::path copy = workspace / c.kind->root / c.copy;
    auto [copied, ok] = Shell("mkdir -p " + Quoted(copy.parent_path()) + " && cp -r " +
                              Quoted(workspace / c.kind->root / c.original) + " " + Quoted(copy));
    ASSERT_TRUE(ok) << copied;
    ASSERT_TRUE(testing::CommitAll(workspace));
    const std::map<std::string, std::string> written = Ids(workspace / c.kind->root / c.original);

    for (const auto& [original_time, copy_time] : times) {
      SCOPED_TRACE("original " + original_time + ", copy " + copy_time);
      const fs::path clone = source.path() / "clone";
      fs::remove_all(clone);
      auto [cloned, clone_ok] =
          Shell("git clone -q " + Quoted(workspace) + " " + Quoted(clone) + " 2>&1");
      ASSERT_TRUE(clone_ok) << cloned;
      const fs::path root = clone / c.kind->root;
      if (!original_time.empty()) {
        Touch(root / c.original, original_time);
        Touch(root / c.copy, copy_time);
      }
      c.kind->scan(root);

      const std::string& owner = c.copy_keeps ? c.copy : c.original;
      const std::string& other = c.copy_keeps ? c.original : c.copy;
      // The owner's files are as committed; the other's carry identifiers derived from its paths.
      std::map<std::string, std::string> derived;
      for (const auto& [rel, id] : written) {
        derived[rel] = CopyID(id, rel.empty() ? other : other + "/" + rel);
      }
      EXPECT_EQ(Ids(root / owner), written);
      EXPECT_EQ(Ids(root / other), derived);
      EXPECT_EQ(Git(clone, "status --porcelain -- " + Quoted(c.kind->root + "/" + owner)),
                std::make_pair(std::string(), true));
    }
  }
}

}  // namespace
}  // namespace dravo::vault
