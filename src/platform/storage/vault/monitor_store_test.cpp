#include "platform/storage/vault/monitor_store.h"

#include <gtest/gtest.h>

#include "domain/uptime/errors.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/monitor_ids.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using testing::Shell;
using testing::TempFolder;
using uptime::MonitorID;
using uptime::Node;

const base::Context kCtx;

MonitorEntry Draft(const std::string& id, const std::string& name) {
  MonitorEntry entry;
  entry.id = MonitorID(id);
  entry.name = name;
  entry.request = apiclient::NewRequest(apiclient::RequestID(), name);
  entry.request.url = "https://api.test/" + id;
  return entry;
}

std::string Sha(const fs::path& file) {
  auto [out, ok] = Shell("sha256sum < " + testing::Quoted(file));
  EXPECT_TRUE(ok) << out;
  return out;
}

class MonitorsTest : public ::testing::Test {
 protected:
  MonitorEntry Saved(const std::string& id, const std::string& name, std::string_view folder = "") {
    auto saved = store_.Save(kCtx, folder, Draft(id, name));
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved.value_or(MonitorEntry{});
  }
  fs::path File(const std::string& rel) const { return root_ / rel; }
  std::map<std::string, std::string> Disk() const { return TempFolder::Snapshot(root_); }

  TempFolder tmp_{"monitors"};
  fs::path root_ = tmp_.path() / "monitors" / "uptime";
  Monitors store_{root_};
};

std::vector<std::string> Names(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) out.push_back(n.kind + ":" + n.name);
  return out;
}

TEST_F(MonitorsTest, AMissingTreeIsEmptyAndFindsNothing) {
  auto catalogue = store_.Catalog(kCtx);
  ASSERT_TRUE(catalogue) << catalogue.error().Message();
  EXPECT_TRUE(catalogue->tree.empty());
  EXPECT_TRUE(catalogue->entries.empty());
  EXPECT_TRUE(store_.Get(kCtx, MonitorID("m1")).error().Is(uptime::kNotFound));
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(MonitorsTest, TheTreeListsFoldersThenMonitorsByNameAndLeavesOutWhatIsNoMonitor) {
  for (const char* folder : {"b", "A", "c", ".git"}) fs::create_directories(root_ / folder);
  Saved("m-beta", "beta");
  Saved("m-alpha", "Alpha");
  auto chain = Draft("m-chain", "flow");
  chain.chain = "c1";
  ASSERT_TRUE(store_.Save(kCtx, "A", chain));
  TempFolder::Write(root_, "notes.json", R"({"id":"x","name":"notes"})");
  TempFolder::Write(root_, "broken.monitor.json", R"({"id":"x", "name":)");
  TempFolder::Write(root_, "anonymous.monitor.json", R"({"name":"no id"})");
  TempFolder::Write(root_, ".git/hidden.monitor.json", R"({"id":"h","name":"hidden"})");
  TempFolder::Write(root_, "A/folder.json", R"({"version":1,"stands":[]})");

  auto catalogue = store_.Catalog(kCtx);
  ASSERT_TRUE(catalogue) << catalogue.error().Message();
  const auto& tree = catalogue->tree;
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"folder:A", "folder:b", "folder:c",
                                                   "monitor:Alpha", "monitor:beta"}));
  EXPECT_EQ(tree[0].id, "folder:A");
  ASSERT_EQ(tree[0].children.size(), 1u);
  const Node& flow = tree[0].children[0];
  EXPECT_EQ(flow.id, "m-chain");
  EXPECT_EQ(flow.chain, "c1");
  EXPECT_EQ(flow.path, "A");
  EXPECT_TRUE(flow.method.empty());
  EXPECT_EQ(tree[3].id, "m-alpha");
  EXPECT_EQ(tree[3].method, "GET");
  EXPECT_EQ(tree[3].url, "https://api.test/m-alpha");
  EXPECT_EQ(catalogue->entries.size(), 3u);
}

// A hand copy next to its original: in a trusted workspace its file differs from the original
// only in the "id" line; in an untrusted one it keeps its bytes. Either way the copy is a monitor
// of its own, found by its derived identifier.
TEST_F(MonitorsTest, CopiesGetIdentifiersOfTheirOwn) {
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    TempFolder tmp("monitors");
    const fs::path root = tmp.path() / "monitors" / "uptime";
    Monitors store(root);
    std::vector<std::string> reported;
    store.RepairCopiesWhen(
        [trusted] { return trusted; },
        [&](const fs::path& p, const l10n::Error&) { reported.push_back(p.string()); });
    ASSERT_TRUE(store.Save(kCtx, "api", Draft("m1", "Orders API")));
    const fs::path original = root / "api" / "Orders API.monitor.json";
    const fs::path copy = root / "api" / "Orders API copy.monitor.json";
    testing::Cp(original, copy);
    const std::string copied = Sha(copy);
    store.MarkStale();  // as the watcher's report of the copy does

    auto listed = store.List(kCtx);
    ASSERT_TRUE(listed) << listed.error().Message();
    ASSERT_EQ(listed->size(), 2u);
    std::string derived;
    for (const auto& entry : *listed) {
      if (entry.id.String() != "m1") derived = entry.id.String();
    }
    EXPECT_TRUE(testing::IsVersion5(derived)) << derived;

    auto [diff, same] = Shell("diff " + testing::Quoted(original) + " " + testing::Quoted(copy));
    if (trusted) {
      EXPECT_FALSE(same);
      EXPECT_EQ(diff, "2c2\n<   \"id\": \"m1\",\n---\n>   \"id\": \"" + derived + "\",\n");
    } else {
      EXPECT_EQ(Sha(copy), copied);
    }
    auto got = store.Get(kCtx, MonitorID(derived));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->id.String(), derived);
    EXPECT_EQ(got->folder, "api");
    EXPECT_EQ(store.Get(kCtx, MonitorID("m1"))->id.String(), "m1");
    EXPECT_TRUE(reported.empty());
  }
}

TEST_F(MonitorsTest, NewMonitorsGetFreeNamesInTheirFolder) {
  MonitorEntry first = Saved("m1", "Health", "api/orders");
  EXPECT_EQ(first.folder, "api/orders");
  EXPECT_EQ(first.revision.size(), 24u);
  EXPECT_EQ(first.revision, RevisionOf(TempFolder::Read(File("api/orders/Health.monitor.json"))));
  Saved("m2", "Health", "api/orders");
  EXPECT_TRUE(fs::exists(File("api/orders/Health 2.monitor.json")));
  EXPECT_EQ(testing::Stat(File("api/orders/Health.monitor.json"), "%a"), "644");

  auto outside = store_.Save(kCtx, "api/../..", Draft("m3", "Escape"));
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().Is(uptime::kOutsideRoot));

  MonitorEntry unnamed = Draft("", " ");
  EXPECT_TRUE(store_.Save(kCtx, "", unnamed).error().Is(uptime::kNameEmpty));
  EXPECT_TRUE(store_.Save(kCtx, "", Draft("", "Named")).error().Is(kMonitorNoId));
  EXPECT_EQ(Disk().size(), 4u);  // api, api/orders and the two files
}

TEST_F(MonitorsTest, RenamesFollowTheNameAndRevisionsGuardChanges) {
  MonitorEntry health = Saved("m1", "Health", "api");
  const std::string stale = health.revision;

  health.name = "Status";
  auto renamed = store_.Save(kCtx, "elsewhere", health);
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->folder, "api");
  EXPECT_FALSE(fs::exists(File("api/Health.monitor.json")));
  EXPECT_EQ(testing::Jq(File("api/Status.monitor.json"), ".name"), "Status");

  renamed->name = "STATUS";  // a change of letter case renames the file too
  auto upper = store_.Save(kCtx, "", *renamed);
  ASSERT_TRUE(upper) << upper.error().Message();
  EXPECT_EQ(Names(*store_.Tree(kCtx))[0], "folder:api");
  EXPECT_TRUE(fs::exists(File("api/STATUS.monitor.json")));
  EXPECT_FALSE(fs::exists(File("api/Status.monitor.json")));

  // The editor still holds the first revision.
  MonitorEntry edited = *upper;
  edited.revision = stale;
  edited.retries = 3;
  auto refused = store_.Save(kCtx, "", edited);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kMonitorChanged));
  MonitorEntry same = *upper;
  same.revision = stale;  // but wants exactly what the file holds
  EXPECT_TRUE(store_.Save(kCtx, "", same));
  auto overwritten = store_.Overwrite(kCtx, "", edited);
  ASSERT_TRUE(overwritten) << overwritten.error().Message();
  EXPECT_EQ(store_.Get(kCtx, MonitorID("m1"))->retries, 3);

  // A file deleted outside the program is written again, in the folder given.
  fs::remove(File("api/STATUS.monitor.json"));
  auto again = store_.Save(kCtx, "back", *overwritten);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->folder, "back");
  EXPECT_TRUE(fs::exists(File("back/STATUS.monitor.json")));
}

TEST_F(MonitorsTest, AHandEditedNameKeepsItsFileUntilSaved) {
  Saved("m1", "Health");
  auto [out, ok] = Shell("sed -i 's/\"name\": \"Health\"/\"name\": \"Renamed\"/' " +
                         testing::Quoted(File("Health.monitor.json")));
  ASSERT_TRUE(ok) << out;
  auto got = store_.Get(kCtx, MonitorID("m1"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->name, "Renamed");
  EXPECT_TRUE(fs::exists(File("Health.monitor.json")));
  ASSERT_TRUE(store_.Save(kCtx, "", *got));
  EXPECT_TRUE(fs::exists(File("Renamed.monitor.json")));
  EXPECT_FALSE(fs::exists(File("Health.monitor.json")));
}

TEST_F(MonitorsTest, MovesAndDeletes) {
  Saved("m1", "Health", "a");
  Saved("m2", "Health", "b");
  const std::string bytes = TempFolder::Read(File("a/Health.monitor.json"));
  const auto before = Disk();
  ASSERT_TRUE(store_.Move(kCtx, MonitorID("m1"), "a"));
  EXPECT_EQ(Disk(), before);

  ASSERT_TRUE(store_.Move(kCtx, MonitorID("m1"), "b"));
  EXPECT_EQ(TempFolder::Read(File("b/Health 2.monitor.json")), bytes);
  EXPECT_FALSE(fs::exists(File("a/Health.monitor.json")));
  EXPECT_EQ(store_.Get(kCtx, MonitorID("m1"))->folder, "b");
  EXPECT_TRUE(store_.Move(kCtx, MonitorID("m1"), "../x").error().Is(uptime::kOutsideRoot));
  ASSERT_TRUE(store_.Move(kCtx, MonitorID("m1"), "new/deep"));
  EXPECT_TRUE(fs::exists(File("new/deep/Health 2.monitor.json")));

  ASSERT_TRUE(store_.Delete(kCtx, MonitorID("m2")));
  EXPECT_FALSE(fs::exists(File("b/Health.monitor.json")));
  EXPECT_TRUE(store_.Delete(kCtx, MonitorID("m2")).error().Is(uptime::kNotFound));
}

TEST_F(MonitorsTest, FolderOperations) {
  Saved("m1", "Health", "a/b");
  auto created = store_.CreateFolder(kCtx, "", "Orders: v2");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(*created, "Orders- v2");
  EXPECT_TRUE(store_.CreateFolder(kCtx, "", "Orders: v2").error().Is(uptime::kFolderExists));
  EXPECT_TRUE(store_.CreateFolder(kCtx, "", " ").error().Is(uptime::kFolderNameEmpty));
  EXPECT_EQ(*store_.EnsureFolder("", "Orders: v2"), "Orders- v2");
  std::vector<std::string> made;
  EXPECT_EQ(*store_.EnsureFolders("a", {"b", "{env}", "c"}, made), "a/b/{env}/c");
  EXPECT_EQ(made, (std::vector<std::string>{"a/b/{env}", "a/b/{env}/c"}));

  struct Case {
    const char* what;
    l10n::Result<std::string> result;
    const l10n::Error& error;
  } cases[] = {
      {"into itself", store_.MoveFolder(kCtx, "a", "a/b"), uptime::kIntoItself},
      {"the root", store_.RenameFolder(kCtx, "", "x"), uptime::kOutsideRoot},
      {"onto a sibling", store_.RenameFolder(kCtx, "Orders- v2", "a"), uptime::kFolderExists},
      {"missing", store_.MoveFolder(kCtx, "nope", ""), uptime::kFolderNotFound},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_TRUE(c.result.error().Is(c.error)) << c.what << ": " << c.result.error().Message();
  }

  // The monitor is found again after its folder moved under it.
  ASSERT_TRUE(store_.Get(kCtx, MonitorID("m1")));
  EXPECT_EQ(*store_.RenameFolder(kCtx, "a", "Z"), "Z");
  EXPECT_EQ(store_.Get(kCtx, MonitorID("m1"))->folder, "Z/b");
  EXPECT_EQ(*store_.MoveFolder(kCtx, "Z/b", "Orders- v2"), "Orders- v2/b");
  EXPECT_EQ(store_.Get(kCtx, MonitorID("m1"))->folder, "Orders- v2/b");
  ASSERT_TRUE(store_.DeleteFolder(kCtx, "Orders- v2"));
  EXPECT_TRUE(store_.Get(kCtx, MonitorID("m1")).error().Is(uptime::kNotFound));
}

TEST_F(MonitorsTest, SaveAllWritesAllOrNothing) {
  std::vector<MonitorEntry> read = {Saved("m1", "One"), Saved("m2", "Two"), Saved("m3", "Three")};
  const std::vector<fs::path> files = {File("One.monitor.json"), File("Two.monitor.json"),
                                       File("Three.monitor.json")};
  std::vector<std::string> sums;
  for (const auto& f : files) sums.push_back(Sha(f));
  std::vector<MonitorEntry> edited = read;
  for (auto& entry : edited) {
    entry.retries = 4;
    entry.name += " renamed";  // files keep their paths all the same
  }

  // The second file changed since it was read: nothing is written.
  auto changed = read[1];
  changed.paused = true;
  ASSERT_TRUE(store_.Overwrite(kCtx, "", changed));
  sums[1] = Sha(files[1]);
  auto refused = store_.SaveAll(kCtx, edited);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kMonitorChanged));
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Sha(files[i]), sums[i]) << i;

  // An invalid monitor names itself.
  edited[1].revision = RevisionOf(TempFolder::Read(files[1]));
  auto invalid = edited;
  invalid[2].name = "";
  auto named = store_.SaveAll(kCtx, invalid);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().Key(), "platform.vault.error.monitor-invalid");

  // The third write fails: the first two files hold their earlier bytes again.
  if (!testing::Immutable(files[2], true)) GTEST_SKIP() << "no immutable files here";
  auto failed = store_.SaveAll(kCtx, edited);
  testing::Immutable(files[2], false);
  ASSERT_FALSE(failed);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Sha(files[i]), sums[i]) << i;

  ASSERT_TRUE(store_.SaveAll(kCtx, edited));
  for (const auto& f : files) EXPECT_EQ(testing::Jq(f, ".retries"), "4");
  EXPECT_EQ(testing::Jq(files[0], ".name"), "One renamed");
}

// After a scan the ledger answers for the identifiers minted for new monitors, so saving one
// touches its own file only; any other identifier, and what changes from outside (by hand, by
// git), is looked for on a miss, before the watcher has reported it.
TEST_F(MonitorsTest, TheLedgerStaysTrueThroughOwnWritesAndOutsideChanges) {
  Saved("m1", "One", "a");
  ASSERT_TRUE(store_.Catalog(kCtx));
  for (int i = 0; i < 3; ++i) Saved("new-" + std::to_string(i), "New", "a");
  EXPECT_EQ(store_.Get(kCtx, MonitorID("new-2"))->folder, "a");
  EXPECT_TRUE(fs::exists(File("a/New 3.monitor.json")));

  // A minted identifier's first save reads no other file: one added meanwhile stays unseen
  // until reported.
  TempFolder::Write(root_, "b/Unseen.monitor.json",
                    R"({"id":"unseen","name":"Unseen","request":{"url":"https://api.test"}})");
  MonitorEntry fresh = Draft("", "Fresh");
  fresh.id = MintMonitorID();
  ASSERT_TRUE(store_.Save(kCtx, "a", fresh));
  EXPECT_EQ(store_.List(kCtx)->size(), 5u);
  store_.MarkStale();
  EXPECT_EQ(store_.List(kCtx)->size(), 6u);

  // A file added by hand holding an identifier the ledger has not met is found by a lookup or a
  // save before its report: the save rewrites it rather than making a second one.
  TempFolder::Write(root_, "b/Added.monitor.json",
                    R"({"id":"hand","name":"Added","request":{"url":"https://api.test"}})");
  MonitorEntry named = Draft("hand", "Added");
  named.retries = 2;
  auto refused = store_.Save(kCtx, "", named);  // the editor never saw the file
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kMonitorChanged)) << refused.error().Message();
  ASSERT_TRUE(store_.Overwrite(kCtx, "", named));
  EXPECT_EQ(Disk().count("Added.monitor.json"), 0u);
  EXPECT_EQ(testing::Jq(File("b/Added.monitor.json"), ".retries"), "2");
  TempFolder::Write(root_, "b/Other.monitor.json",
                    R"({"id":"other","name":"Other","request":{"url":"https://api.test"}})");
  auto added = store_.Get(kCtx, MonitorID("other"));
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ(added->folder, "b");

  // Renamed and moved by hand: found at its new place even before the change is reported.
  fs::create_directories(File("c"));
  fs::rename(File("a/One.monitor.json"), File("c/Renamed.monitor.json"));
  EXPECT_EQ(store_.Get(kCtx, MonitorID("m1"))->folder, "c");

  // Removed by hand: gone, and saving it again makes a new file.
  fs::remove(File("c/Renamed.monitor.json"));
  EXPECT_TRUE(store_.Get(kCtx, MonitorID("m1")).error().Is(uptime::kNotFound));
  ASSERT_TRUE(store_.Save(kCtx, "a", Draft("m1", "One")));
  EXPECT_TRUE(fs::exists(File("a/One.monitor.json")));

  // A folder renamed by the store leaves the ledger to the next scan; its monitors are found.
  ASSERT_TRUE(store_.RenameFolder(kCtx, "a", "z"));
  EXPECT_EQ(store_.Get(kCtx, MonitorID("new-0"))->folder, "z");
  auto listed = store_.List(kCtx);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 8u);
}

// The catalogue is served from memory between scans; after each of the store's own writes it
// must be what a scan of the disk gives.
TEST_F(MonitorsTest, TheCatalogueKeptThroughOwnWritesIsWhatAScanReads) {
  auto same_as_a_scan = [this](const std::string& step) {
    SCOPED_TRACE(step);
    auto kept = store_.Catalog(kCtx);
    ASSERT_TRUE(kept) << kept.error().Message();
    store_.MarkStale();
    auto scanned = store_.Catalog(kCtx);
    ASSERT_TRUE(scanned) << scanned.error().Message();
    EXPECT_EQ(kept->tree, scanned->tree);
    EXPECT_EQ(kept->entries, scanned->entries);
  };
  Saved("m1", "beta", "a");
  Saved("m2", "Alpha", "a/deep/er");
  Saved("m3", "alpha", "");
  ASSERT_TRUE(store_.Catalog(kCtx));  // from here on, served from memory
  same_as_a_scan("first scan");

  Saved("m4", "Gamma", "b/new");
  same_as_a_scan("a save into folders it made");
  auto renamed = *store_.Get(kCtx, MonitorID("m1"));
  renamed.name = "Zeta";
  renamed.paused = true;
  ASSERT_TRUE(store_.Save(kCtx, "", renamed));
  same_as_a_scan("a rename by a new name");
  ASSERT_TRUE(store_.Move(kCtx, MonitorID("m2"), "c"));
  same_as_a_scan("a move");
  ASSERT_TRUE(store_.Delete(kCtx, MonitorID("m3")));
  same_as_a_scan("a delete");
  auto both = std::vector{*store_.Get(kCtx, MonitorID("m1")), *store_.Get(kCtx, MonitorID("m4"))};
  for (MonitorEntry& entry : both) {
    entry.retries = 3;
    entry.paused = !entry.paused;
    entry.request.headers.push_back(
        {.key = "Accept", .value = "application/json", .enabled = true, .description = ""});
    entry.assertions.push_back(
        uptime::Assertion{.kind = "status", .target = "", .op = "equals", .value = "200"});
  }
  ASSERT_TRUE(store_.SaveAll(kCtx, both));
  same_as_a_scan("a save of many");
  ASSERT_TRUE(store_.CreateFolder(kCtx, "a", "Empty"));
  std::vector<std::string> created;
  ASSERT_TRUE(store_.EnsureFolders("", {"x", "y"}, created));
  same_as_a_scan("folders made empty");
  ASSERT_TRUE(store_.Catalog(kCtx));
  ASSERT_TRUE(store_.DeleteFolder(kCtx, "a/Empty"));
  same_as_a_scan("a folder deleted");

  // A change from outside is seen once reported, not before.
  ASSERT_TRUE(store_.Catalog(kCtx));
  TempFolder::Write(root_, "d/Hand.monitor.json",
                    R"({"id":"hand","name":"Hand","request":{"url":"https://api.test"}})");
  EXPECT_EQ(store_.List(kCtx)->size(), 3u);
  store_.MarkStale();
  EXPECT_EQ(store_.List(kCtx)->size(), 4u);
}

}  // namespace
}  // namespace dravo::vault
