/*
 * Checks how an importer plans an archive against a workspace held in a temporary folder. A test
 * first puts files and records under `root_`, then hands a list of archive files to `PlanOf`,
 * which wraps them in an Archive and calls `Importer::Plan`. The result is compared mostly through
 * `Rows`, one line of status and target per item, in plan order. Files must be on disk before the
 * plan they should influence, and a later `Put` or `Record` in the same test shows how a second
 * plan reacts.
 */
#include "platform/storage/archive/import_plan.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "domain/archive/problems.h"
#include "l10n/lang.h"
#include "platform/storage/archive/import_records.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::archive {
namespace {

namespace fs = std::filesystem;
using l10n::Result;
using vault::testing::TempFolder;

// Made without a stop token; the cancellation check at the end builds its own context instead.
const base::Context kCtx;

// The arguments are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
std::string Monitor(const std::string& id, const std::string& name, const std::string& url) {
  return R"({"id": ")" + id + R"(", "name": ")" + name +
         R"(", "request": {"method": "GET", "url": ")" + url + "\"}}\n";
}

// `path` is relative to monitors/uptime. The content is built from the same id and name as the
// entry, so the two agree.
File MonitorFile(const std::string& path, const std::string& id, const std::string& name,
                 const std::string& url = "https://api.test/") {
  return {"monitors/uptime/" + path, "monitor", id, name, Monitor(id, name, url), {}};
}

// As an export writes an environment with a secret: encoded anew, the value emptied.
const std::string kEnvironment = R"({
  "id": "e1",
  "name": "Dev",
  "variables": [
    {
      "key": "token",
      "value": "",
      "enabled": true,
      "secret": true
    }
  ]
}
)";
// Used both as the file on disk and as the archive's content, so that a plan can find the two
// equal.
const std::string kRequest =
    R"({"id": "r1", "name": "Login", "method": "GET", "url": "https://api.test/"})";
// Its id has to stay equal to the one given in the File that carries it.
const std::string kSet =
    R"({"id": "c1", "name": "Shop", "hosts": [{"host": "shop.test"}], "minAndroidApi": 24})";

// Members are initialised in the order they are declared: the folder, the root inside it, the
// stores over that root and last the importer that is given the stores. Moving one above something
// it uses would read an unconstructed member.
class ImportPlanTest : public ::testing::Test {
 protected:
  // `rel` is relative to the workspace root, not to a store's folder.
  fs::path Put(const std::string& rel, const std::string& text) {
    return TempFolder::Write(root_, rel, text);
  }
  // Only the scope of the manifest is filled in; its file list stays empty, so the plan has to
  // come from `archive.files`. The default scope is a whole workspace.
  Result<ImportPlan> PlanOf(const std::vector<File>& files, ImportOptions options = {},
                            Scope scope = {"workspace", "", "", "Team"}) {
    Archive archive;
    archive.manifest.scope = std::move(scope);
    archive.files = files;
    return importer_.Plan(kCtx, options, archive);
  }
  // Gives text such as "add collections/x.request.json", so a failed comparison shows status and
  // place together.
  static std::vector<std::string> Rows(const ImportPlan& plan) {
    std::vector<std::string> rows;
    for (const ImportItem& item : plan.items) rows.push_back(item.status + " " + item.target);
    return rows;
  }
  // `json` is written as it stands, which lets a test leave a damaged records file.
  void Record(std::string_view file, const std::string& json) {
    Put(std::string(".varnholt/") + std::string(file), json);
  }

  TempFolder tmp_{"import-plan"};
  fs::path root_ = tmp_.path() / "work";
  vault::Monitors monitors_{root_ / "monitors/uptime"};
  vault::CertSets sets_{root_};
  vault::Collections collections_{root_ / "collections"};
  vault::Environments environments_{root_ / "environments"};
  // The root is spelled with a trailing "/./" on purpose of the comparison: the expected targets
  // are still plain workspace-relative paths, so the spelling must not leak into them.
  Importer importer_{root_.string() + "/./", monitors_, sets_, collections_, environments_};
};

// Six files cover the three ways an item finds its place: the file that already holds its
// identifier, its own path when that is free, or a numbered name beside it when it is taken.
TEST_F(ImportPlanTest, MatchesByIdentifierAndFindsFreePlacesForNewFiles) {
  // Holds m1 under another folder, file name and URL, so only the identifier can lead the plan
  // here.
  Put("monitors/uptime/elsewhere/old name.monitor.json", Monitor("m1", "Health", "https://old/"));
  // Occupies the path that m2 asks for, but with a different identifier, so it is no match for m2.
  Put("monitors/uptime/api/status.monitor.json", Monitor("other", "Status", "https://api.test/"));
  Put("collections/login.request.json", kRequest);
  // The secret's value was filled in after an earlier import: the archive view empties it.
  Put("environments/dev.environment.json",
      R"({"id": "e1", "name": "Dev", "variables": [{"key": "token", "value": "filled", "enabled": true, "secret": true}]})");
  // Taken after the last `Put` and before the first plan, so that any difference later is the
  // plan's doing.
  const auto before = TempFolder::Snapshot(root_);

  auto plan = PlanOf({
      MonitorFile("api/health.monitor.json", "m1", "Health"),
      MonitorFile("api/status.monitor.json", "m2", "Status"),
      MonitorFile("api/Up.monitor.json", "m3", "Up"),
      MonitorFile("api/up.monitor.json", "m4", "up"),
      {"collections/auth/login.request.json", "request", "r1", "Login", kRequest, {}},
      {"environments/dev.environment.json", "environment", "e1", "Dev", kEnvironment, {"token"}},
  });
  ASSERT_TRUE(plan) << plan.error().Message();
  // m1 is found at its old place and differs, hence a conflict there rather than an addition at
  // api/health. m2 finds its path taken and gets "status 2". "Up" and "up" differ only in case, so
  // the second one gets a number although neither is on disk yet. The request and the environment
  // equal what the workspace holds.
  EXPECT_EQ(Rows(*plan), (std::vector<std::string>{
                             "conflict monitors/uptime/elsewhere/old name.monitor.json",
                             "add monitors/uptime/api/status 2.monitor.json",
                             "add monitors/uptime/api/Up.monitor.json",
                             "add monitors/uptime/api/up 2.monitor.json",
                             "unchanged collections/login.request.json",
                             "unchanged environments/dev.environment.json",
                         }));
  EXPECT_EQ(plan->added, 3);
  EXPECT_EQ(plan->conflicts, 1);
  EXPECT_EQ(plan->unchanged, 2);
  EXPECT_EQ(plan->updated, 0);
  const ImportItem& conflict = plan->items[0];
  // Sixty-four characters is the length of a SHA-256 digest written in hex.
  EXPECT_EQ(conflict.current.size(), 64u);
  // The time belongs to the workspace's file, so it is set for a matched item and stays zero for
  // one that is only to be added.
  EXPECT_FALSE(base::IsZero(conflict.modified_at));
  EXPECT_TRUE(base::IsZero(plan->items[1].modified_at));
  EXPECT_EQ(TempFolder::Snapshot(root_), before);  // a plan writes nothing

  // The same files over an untouched workspace must give the same revision, so a revision can be
  // compared between two plans.
  auto again = PlanOf({
      MonitorFile("api/health.monitor.json", "m1", "Health"),
      MonitorFile("api/status.monitor.json", "m2", "Status"),
      MonitorFile("api/Up.monitor.json", "m3", "Up"),
      MonitorFile("api/up.monitor.json", "m4", "up"),
      {"collections/auth/login.request.json", "request", "r1", "Login", kRequest, {}},
      {"environments/dev.environment.json", "environment", "e1", "Dev", kEnvironment, {"token"}},
  });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->revision, plan->revision);
  // Only the URL changes; the identifier still matches, so the difference below comes from the
  // content on disk.
  Put("monitors/uptime/elsewhere/old name.monitor.json", Monitor("m1", "Health", "https://new/"));
  auto changed = PlanOf({MonitorFile("api/health.monitor.json", "m1", "Health")});
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->items[0].current, conflict.current);
}

// The four monitors differ in how the disk relates to the records. m1 still has the recorded
// digest, m2 has moved away from it, m3 has no import record at all, and m4 already equals the
// archive and needs no record.
TEST_F(ImportPlanTest, ImportRecordsTellUpdatesFromLocalEdits) {
  const File m1 = MonitorFile("m1.monitor.json", "m1", "One", "https://v2/");
  const File m2 = MonitorFile("m2.monitor.json", "m2", "Two", "https://v2/");
  const File m3 = MonitorFile("m3.monitor.json", "m3", "Three", "https://v2/");
  const File m4 = MonitorFile("m4.monitor.json", "m4", "Four", "https://v2/");
  // The v1 texts stand for what an earlier import wrote, the edited ones for local work, and the
  // archive brings v2 for all four.
  const std::string v1_1 = Monitor("m1", "One", "https://v1/");
  const std::string v1_2 = Monitor("m2", "Two", "https://v1/");
  const std::string edited_2 = Monitor("m2", "Two", "https://local/");
  const std::string edited_3 = Monitor("m3", "Three", "https://local/");
  Put("monitors/uptime/m1.monitor.json", v1_1);      // as the last import wrote it
  Put("monitors/uptime/m2.monitor.json", edited_2);  // edited after that import
  Put("monitors/uptime/m3.monitor.json", edited_3);  // edited twice; the editor is of the first
  Put("monitors/uptime/m4.monitor.json", m4.data);
  // The digests are taken over the plain monitor text. That works only while the archive view of
  // such a file is the same text; otherwise m1 would turn from an update into a conflict.
  Record(kImportsFile, R"({"format": 1, "files": [
    {"kind": "monitor", "id": "m1", "path": "monitors/uptime/m1.monitor.json", "sha256": ")" +
                           Sum(v1_1) + R"(", "importedAt": "2026-01-01T00:00:00Z"},
    {"kind": "monitor", "id": "m2", "path": "monitors/uptime/m2.monitor.json", "sha256": ")" +
                           Sum(v1_2) + R"(", "importedAt": "2026-01-01T00:00:00Z"}]})");
  // The digest ties an editor to one content. Ann's matches m2 as it is on disk, Bob's matches no
  // content of m3, so his name must not be shown.
  Record(kEditorsFile, R"({"format": 1, "files": [
    {"kind": "monitor", "id": "m2", "sha256": ")" +
                           Sum(edited_2) +
                           R"(", "editor": "Ann", "editedAt": "2026-01-02T00:00:00Z"},
    {"kind": "monitor", "id": "m3", "sha256": ")" +
                           Sum("older") +
                           R"(", "editor": "Bob", "editedAt": "2026-01-02T00:00:00Z"}]})");

  auto plan = PlanOf({m1, m2, m3, m4});
  ASSERT_TRUE(plan) << plan.error().Message();
  // m3 shows that a differing file without an import record counts as a conflict, not as an
  // update: nothing proves that the local content came from an import.
  EXPECT_EQ(Rows(*plan), (std::vector<std::string>{"update monitors/uptime/m1.monitor.json",
                                                   "conflict monitors/uptime/m2.monitor.json",
                                                   "conflict monitors/uptime/m3.monitor.json",
                                                   "unchanged monitors/uptime/m4.monitor.json"}));
  EXPECT_EQ(plan->items[1].modified_by, "Ann");
  // A record for m3 exists, but its digest is that of "older", so the editor of the current
  // content is unknown.
  EXPECT_EQ(plan->items[2].modified_by, "");
  EXPECT_EQ(plan->updated, 1);
  // Updates and conflicts tell what differs, the workspace's value first; the same file nothing.
  EXPECT_EQ(plan->items[0].changes,
            (std::vector<FieldChange>{{"request.url", "https://v1/", "https://v2/"}}));
  EXPECT_EQ(plan->items[1].changes,
            (std::vector<FieldChange>{{"request.url", "https://local/", "https://v2/"}}));
  EXPECT_TRUE(plan->items[3].changes.empty());

  // Records of another format or damaged files count as none.
  Record(kImportsFile, R"({"format": 2, "files": []})");
  // An unfinished object fails to decode, while the file above decodes and is turned down for its
  // format number, 2 instead of 1.
  Record(kEditorsFile, "{");
  auto without = PlanOf({m1, m2});
  ASSERT_TRUE(without);
  // Without a record m1 can't be told from a local edit and falls back from update to conflict.
  // The content on disk is the same as before.
  EXPECT_EQ(Rows(*without), (std::vector<std::string>{"conflict monitors/uptime/m1.monitor.json",
                                                      "conflict monitors/uptime/m2.monitor.json"}));
  // Ann's record is gone with the damaged file, so m2 is still a conflict but has no editor.
  EXPECT_EQ(without->items[1].modified_by, "");
}

// The chosen folder replaces the part of a path above what was exported, and only below
// monitors/uptime and monitors/cert-checks. Requests keep their place.
TEST_F(ImportPlanTest, TheDestinationPlacesNewMonitoringFilesOnly) {
  const File monitor = MonitorFile("prod/api/health.monitor.json", "m1", "Health");
  // A folder file has no identifier of its own in the JSON; its id is the folder's path below the
  // section.
  const File folder{"monitors/uptime/prod/api/folder.json",
                    "monitorFolder",
                    "prod/api",
                    "api",
                    R"({"version": 1, "stands": []})",
                    {}};
  const File set{
      "monitors/cert-checks/shops/shop.certs.json", "certificateSet", "c1", "Shop", kSet, {}};
  const File request{"collections/auth/login.request.json", "request", "r1", "Login", kRequest, {}};
  // `scope` tells what was exported and so how much of each path is dropped. For a folder scope of
  // prod/api and the destination dest, prod/api/health becomes dest/api/health: the parent prod
  // goes, the folder's own name stays. A single set loses its whole folder, and a workspace loses
  // nothing.
  struct Case {
    std::string name;
    Scope scope;
    std::string folder;
    std::vector<File> files;
    std::vector<std::string> rows;
  } cases[] = {
      {"a folder arrives under its own name",
       {"monitorFolder", "/prod/api/", "", "api"},
       " /dest/ ",
       {monitor, folder, request},
       {"add monitors/uptime/dest/api/health.monitor.json",
        "add monitors/uptime/dest/api/folder.json", "add collections/auth/login.request.json"}},
      {"one set arrives directly in the folder",
       {"certificateSet", "shops/shop.certs.json", "c1", "Shop"},
       "dest",
       {set},
       {"add monitors/cert-checks/dest/shop.certs.json"}},
      {"a workspace keeps its paths below the folder",
       {"workspace", "", "", "Team"},
       "dest/sub",
       {monitor, set},
       {"add monitors/uptime/dest/sub/prod/api/health.monitor.json",
        "add monitors/cert-checks/dest/sub/shops/shop.certs.json"}},
      {"no folder keeps every place",
       {"monitorFolder", "prod/api", "", "api"},
       "",
       {monitor, folder},
       {"add monitors/uptime/prod/api/health.monitor.json",
        "add monitors/uptime/prod/api/folder.json"}},
  };
  // The first case also gives the scope and the folder with extra slashes and blanks, which must
  // not reach the targets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = PlanOf(c.files, {.folder = c.folder, .copy = false}, c.scope);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(Rows(*plan), c.rows);
  }
  auto trimmed = PlanOf({monitor}, {.folder = " /dest/ ", .copy = false});
  ASSERT_TRUE(trimmed);
  // The plan carries the cleaned folder, not the text that was passed in.
  EXPECT_EQ(trimmed->options.folder, "dest");
  // The identifier of a folder file is a path, so it has to move along with the target: prod/api
  // becomes dest/api.
  EXPECT_EQ(
      PlanOf({folder}, {.folder = "dest", .copy = false}, {"monitorFolder", "prod/api", "", "api"})
          ->items[0]
          .id,
      "dest/api");

  // Blanks and slashes are trimmed at the ends only. A parent step, a leading dot, an empty
  // segment or a segment that starts with a blank refuses the whole plan.
  for (const char* refused : {"../up", "a/../b", ".hidden", "a//b", "a/ b"}) {
    auto plan = PlanOf({monitor}, {.folder = refused, .copy = false});
    ASSERT_FALSE(plan) << refused;
    EXPECT_EQ(plan.error().Message(), "choose a folder inside the monitors or certificate sets");
  }
}

// With `copy` set, an item whose identifier is already in the workspace is still added, as a new
// file with a new identifier. That identifier is derived from the source's one and the path below
// the section.
TEST_F(ImportPlanTest, CopiesGetIdentifiersOfTheirPlace) {
  Put("monitors/uptime/api/health.monitor.json", Monitor("m1", "Health", "https://api.test/"));
  const File monitor = MonitorFile("api/health.monitor.json", "m1", "Health");

  // An empty folder keeps the original place, which is taken, so both the name and the file name
  // change.
  auto beside = PlanOf({monitor}, {.folder = "", .copy = true});
  ASSERT_TRUE(beside) << beside.error().Message();
  // Refers into `beside`, which has to stay unchanged until the comparison with the Russian plan
  // below.
  const ImportItem& copy = beside->items[0];
  EXPECT_EQ(copy.status, "add");
  EXPECT_EQ(copy.target, "monitors/uptime/api/Copy of Health.monitor.json");
  EXPECT_EQ(copy.name, "Copy of Health");
  // The path is given without monitors/uptime; the same source at another path gets another
  // identifier, as the next plan shows.
  EXPECT_EQ(copy.id, vault::CopyID("m1", "api/Copy of Health.monitor.json"));
  EXPECT_EQ(copy.source, "m1");

  // Nothing is in the way below "fresh", so the copy keeps its name and file name, and only the
  // identifier is new.
  auto fresh = PlanOf({monitor}, {.folder = "fresh", .copy = true});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->items[0].target, "monitors/uptime/fresh/api/health.monitor.json");
  EXPECT_EQ(fresh->items[0].name, "Health");
  EXPECT_EQ(fresh->items[0].id, vault::CopyID("m1", "fresh/api/health.monitor.json"));

  // The copy's name follows the interface language, and so do its target and the revision.
  l10n::Set("ru");
  auto russian = PlanOf({monitor}, {.folder = "", .copy = true});
  // The language is shared by the whole process. It is set back before the first assertion,
  // because a failing ASSERT leaves the test at once and later tests would then run in Russian.
  l10n::Set("en");
  ASSERT_TRUE(russian);
  EXPECT_NE(russian->items[0].name, copy.name);
  EXPECT_NE(russian->revision, beside->revision);
}

// A path that looks fine as text may still lead out of the store through a link on disk, so the
// plan has to look at the real folders.
TEST_F(ImportPlanTest, TargetsNeverLeaveTheirStoreFolder) {
  fs::create_directories(tmp_.path() / "outside");
  fs::create_directories(root_ / "monitors/uptime");
  // The archive's folder "api" now resolves to a folder beside the workspace root.
  fs::create_directory_symlink(tmp_.path() / "outside", root_ / "monitors/uptime/api");
  auto plan = PlanOf({MonitorFile("api/health.monitor.json", "m1", "Health")});
  ASSERT_FALSE(plan);
  const Problem* problem = ProblemOf(plan.error());
  ASSERT_NE(problem, nullptr) << plan.error().Message();
  // The whole plan fails with the path problem and names the file, instead of leaving that item
  // out.
  EXPECT_EQ(problem->code, "path");
  EXPECT_EQ(problem->file, "monitors/uptime/api/health.monitor.json");
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "outside"));

  // The stop is requested before the plan starts, so the outcome doesn't depend on timing. The
  // error must be recognisable as a cancellation.
  std::stop_source stop;
  stop.request_stop();
  Archive archive;
  archive.files = {MonitorFile("x.monitor.json", "m9", "X")};
  auto cancelled = importer_.Plan(base::Context(stop.get_token()), {}, archive);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(l10n::IsCanceled(cancelled.error())) << cancelled.error().Message();
}

}  // namespace
}  // namespace dravo::archive
