/*
 * Exercises Apply and RecordEditor on real files in a temporary workspace, with the four vault
 * stores behind one Importer. A test lays out workspace files, builds an archive in memory, takes
 * a plan's revision through Confirmed and hands it to Apply with the choices, then compares
 * outcomes, written text and folder snapshots. The stores live as long as the fixture, so files
 * put on disk by hand between steps are noticed because Plan rescans. The refusal and undo tests
 * compare snapshots from before and after, so a leftover file fails them just as a wrong error
 * does.
 */
#include "platform/storage/archive/import_apply.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/storage/archive/archive_test_support.h"
#include "platform/storage/archive/import_records.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::archive {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveOf;
using testing::EnvironmentFile;
using testing::MonitorFile;
using vault::testing::TempFolder;

const base::Context kCtx;
// The half second shows that records keep whole seconds: imported_at and edited_at are both
// expected as 14:03:07Z.
const base::Time kNow = *base::ParseTime("2026-11-25T14:03:07.5Z");

// The key has blanks around it, while the list of empty secrets is expected to name it "token".
// The value s3cret is what a replace must keep and a copy must not carry over.
const std::string kFilledEnvironment =
    R"({"id": "e1", "name": "Dev", "variables": [{"key": " token ", "value": "s3cret", "enabled": true, "secret": true}]})";

class ImportApplyTest : public ::testing::Test {
 protected:
  fs::path Put(const std::string& rel, const std::string& text) {
    return TempFolder::Write(root_, rel, text);
  }
  std::string Read(const std::string& rel) { return TempFolder::Read(root_ / rel); }
  // Plans with default options and confirms that very plan. A workspace change between this call
  // and Apply can make the revision stale, which one test below does on purpose.
  ImportChoices Confirmed(const Archive& archive, std::string conflicts = {},
                          std::map<std::string, std::string> files = {}) {
    auto plan = importer_.Plan(kCtx, {}, archive);
    EXPECT_TRUE(plan) << plan.error().Message();
    // EXPECT_TRUE does not end the test, so a failed plan must yield an empty revision here
    // instead of a read through an empty result.
    return ImportChoices{.options = {},
                         .revision = plan ? plan->revision : "",
                         .conflicts = std::move(conflicts),
                         .files = std::move(files)};
  }
  // Joins outcome and target into one string per file, so a single comparison checks the choice,
  // the file name and the order.
  static std::vector<std::string> Rows(const ImportResult& result) {
    std::vector<std::string> rows;
    for (const Imported& f : result.files) rows.push_back(f.outcome + " " + f.target);
    return rows;
  }

  TempFolder tmp_{"import-apply"};
  fs::path root_ = tmp_.path() / "work";
  vault::Monitors monitors_{root_ / "monitors/uptime"};
  // Given the workspace folder itself, unlike the other three stores, which get the folder of
  // their own section.
  vault::CertSets sets_{root_};
  vault::Collections collections_{root_ / "collections"};
  vault::Environments environments_{root_ / "environments"};
  // Keeps references to the stores above, so it must be declared after them: members are built in
  // this order and destroyed in reverse.
  Importer importer_{root_, monitors_, sets_, collections_, environments_};
};

TEST_F(ImportApplyTest, ChoicesDecideWhatIsWrittenPerFile) {
  struct Case {
    std::string name;
    std::string conflicts;
    std::map<std::string, std::string> files;
    std::vector<std::string> rows;
  };
  const std::string kHealth = "monitors/uptime/api/health.monitor.json";
  const std::string kNew = "monitors/uptime/api/new.monitor.json";
  const std::string kEnv = "environments/dev.environment.json";
  // The workspace holds m1 and e1 with other content and no import records, so both are conflicts,
  // while m2 is new. The rows follow plan order, which puts the environment first although it is
  // passed last to ArchiveOf.
  const std::vector<Case> cases = {
      {"replace every conflict, the monitor's file then named as a save names it",
       "replace",
       {},
       {"replaced environments/dev.environment.json",
        "replaced monitors/uptime/api/Health.monitor.json",
        "added monitors/uptime/api/new.monitor.json"}},
      {"copy beside the conflicts",
       "copy",
       {},
       {"copied environments/Copy of Dev.environment.json",
        "copied monitors/uptime/api/Copy of Health.monitor.json",
        "added monitors/uptime/api/new.monitor.json"}},
      {"an explicit skip wins over every status, a default only decides conflicts",
       "skip",
       {{kNew, "skip"}, {kEnv, "replace"}},
       {"replaced environments/dev.environment.json",
        "skipped monitors/uptime/api/health.monitor.json",
        "skipped monitors/uptime/api/new.monitor.json"}},
      {"an explicit replace on a new file adds it",
       "skip",
       {{kNew, "replace"}},
       {"skipped environments/dev.environment.json",
        "skipped monitors/uptime/api/health.monitor.json",
        "added monitors/uptime/api/new.monitor.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture. Without a clean root, the m2 file added by the first case would
    // be unchanged in the second instead of added.
    fs::remove_all(root_);
    Put("monitors/uptime/api/health.monitor.json",
        testing::Monitor("m1", "Health", "https://old/"));
    Put(kEnv, kFilledEnvironment);
    const Archive archive =
        ArchiveOf({MonitorFile("api/health.monitor.json", "m1", "Health"),
                   MonitorFile("api/new.monitor.json", "m2", "New"),
                   EnvironmentFile("dev.environment.json", "e1", "Dev", "new")});
    auto result = Apply(importer_, kCtx, kNow, archive, Confirmed(archive, c.conflicts, c.files));
    ASSERT_TRUE(result) << result.error().Message();
    EXPECT_EQ(Rows(*result), c.rows);
    // A renamed monitor leaves no file under its old name.
    EXPECT_EQ(fs::exists(root_ / kHealth), c.conflicts != "replace");
    for (const Imported& f : result->files) {
      // A skipped row still names a target, but a skipped new monitor has no file there to read.
      if (f.outcome == "skipped") continue;
      // Dereferencing the result relies on every row carrying the path of an archived file.
      const File& archived = *std::find_if(archive.files.begin(), archive.files.end(),
                                           [&](const File& a) { return a.path == f.path; });
      const std::string written = Read(f.target);
      if (f.kind == "environment") {
        // The archive left the secret out: a replace keeps the workspace's, a copy stays empty.
        EXPECT_EQ(written.find("s3cret") != std::string::npos, f.outcome == "replaced");
        // This value comes from the archive, so the environment's plain content must arrive under
        // a replace and a copy alike.
        EXPECT_NE(written.find("\"new\""), std::string::npos);
      } else if (f.outcome == "copied") {
        EXPECT_NE(written.find("\"Copy of Health\""), std::string::npos);
        // A copy that kept m1 would leave two workspace files with one identifier, and files are
        // matched by identifier.
        EXPECT_EQ(written.find("\"m1\""), std::string::npos);
      } else {
        // Added and replaced monitors are written byte for byte, which lets a later plan of the
        // same archive find them unchanged.
        EXPECT_EQ(written, archived.data);
      }
    }
    if (c.conflicts == "copy") {
      EXPECT_NE(Read(kHealth).find("https://old/"), std::string::npos);
      ASSERT_EQ(result->secrets.size(), 1u);
      EXPECT_EQ(result->secrets[0].name, "Copy of Dev");
      EXPECT_EQ(result->secrets[0].variables, std::vector<std::string>{"token"});
    } else {
      // Either the replace got the workspace's secret back or, in the last case, the environment
      // was skipped, so no imported one has an empty secret.
      EXPECT_TRUE(result->secrets.empty());
    }
  }
}

TEST_F(ImportApplyTest, ImportsOnceThenEverythingIsUnchangedAndEditsBecomeConflicts) {
  const Archive first = ArchiveOf({MonitorFile("api/health.monitor.json", "m1", "Health"),
                                   MonitorFile("api/status.monitor.json", "m2", "Status")});
  // Both files are new, so no choice is needed.
  auto result = Apply(importer_, kCtx, kNow, first, Confirmed(first));
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->added, 2);
  const auto records = ReadImportRecords(importer_.Meta());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.at(RecordKey("monitor", "m1")).imported_at, "2026-11-25T14:03:07Z");
  // An added file keeps its archived name, health in lower case, where the replaced monitor in the
  // test above was renamed Health.
  EXPECT_EQ(records.at(RecordKey("monitor", "m1")).path, "monitors/uptime/api/health.monitor.json");

  auto again = importer_.Plan(kCtx, {}, first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 2);

  // A newer archive: the untouched monitor is an update, the edited one a conflict.
  Put("monitors/uptime/api/status.monitor.json", testing::Monitor("m2", "Status", "https://edit/"));
  const Archive newer =
      ArchiveOf({MonitorFile("api/health.monitor.json", "m1", "Health", "https://v2/"),
                 MonitorFile("api/status.monitor.json", "m2", "Status", "https://v2/")});
  auto plan = importer_.Plan(kCtx, {}, newer);
  ASSERT_TRUE(plan);
  // The health file still has the sum recorded at its import, so v2 is an update. The status file
  // was edited since and no longer matches its record, so it is a conflict.
  EXPECT_EQ(plan->updated, 1);
  EXPECT_EQ(plan->conflicts, 1);

  // No choice for the conflict: refused before any write.
  const auto before = TempFolder::Snapshot(root_);
  auto refused = Apply(importer_, kCtx, kNow, newer, Confirmed(newer));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Key(), "platform.vault.error.archive-choice");
  EXPECT_EQ(TempFolder::Snapshot(root_), before);

  // Confirming a plan the workspace no longer matches writes nothing either.
  ImportChoices stale = Confirmed(newer, "replace");
  // This edit changes the current sum of m1 and turns its update into a conflict. Both go into the
  // revision, so the stale one is refused even though "replace" would have covered the new
  // conflict.
  Put("monitors/uptime/api/health.monitor.json", testing::Monitor("m1", "Health", "https://x/"));
  const auto edited = TempFolder::Snapshot(root_);
  auto changed = Apply(importer_, kCtx, kNow, newer, stale);
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().Is(vault::kArchiveImportChanged));
  EXPECT_EQ(TempFolder::Snapshot(root_), edited);
}

TEST_F(ImportApplyTest, AFailedWriteUndoesEveryFileWrittenBeforeIt) {
  Put("environments/dev.environment.json", kFilledEnvironment);
  // A folder stands where the stand file goes: its write fails after two others were done.
  fs::create_directories(root_ / "monitors/uptime/api/folder.json");
  const auto before = TempFolder::Snapshot(root_);
  const Archive archive = ArchiveOf({
      EnvironmentFile("dev.environment.json", "e1", "Dev", "new"),
      MonitorFile("a/deep/health.monitor.json", "m1", "Health"),
      {"monitors/uptime/api/folder.json",
       "monitorFolder",
       "api",
       "api",
       R"({"version": 1, "stands": [{"environmentId": "e1"}]})",
       {}},
  });
  auto result = Apply(importer_, kCtx, kNow, archive, Confirmed(archive, "replace"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Key(), "platform.vault.error.archive-import-write");
  EXPECT_NE(result.error().Message().find("monitors/uptime/api/folder.json"), std::string::npos);
  EXPECT_EQ(TempFolder::Snapshot(root_), before);
  // The folders made for a/deep must go too, not just the monitor file in them.
  EXPECT_FALSE(fs::exists(root_ / "monitors/uptime/a"));
  // The secret is back as well: undoing restores the file's own bytes, not the archive view
  // without secrets.
  EXPECT_EQ(Read("environments/dev.environment.json"), kFilledEnvironment);
}

TEST_F(ImportApplyTest, AnImportRecordThatCannotBeSavedUndoesTheImport) {
  Put("environments/dev.environment.json", kFilledEnvironment);
  // Replaced under another name, and back under its own once the import is undone.
  Put("monitors/uptime/old/status.monitor.json", testing::Monitor("m2", "Status", "https://old/"));
  // A folder under the name of the records file makes saving the records fail, although the three
  // archived files themselves can be written.
  fs::create_directories(importer_.Meta() / kImportsFile);
  const auto before = TempFolder::Snapshot(root_);
  const Archive archive = ArchiveOf({EnvironmentFile("dev.environment.json", "e1", "Dev", "new"),
                                     MonitorFile("api/health.monitor.json", "m1", "Health"),
                                     MonitorFile("old/status.monitor.json", "m2", "Status v2")});
  auto result = Apply(importer_, kCtx, kNow, archive, Confirmed(archive, "replace"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Key(), "platform.vault.error.archive-imports");
  EXPECT_EQ(TempFolder::Snapshot(root_), before);
  EXPECT_FALSE(fs::exists(root_ / "monitors/uptime/api"));
  EXPECT_FALSE(fs::exists(root_ / "monitors/uptime/old/Status v2.monitor.json"));
}

TEST_F(ImportApplyTest, RecordsEditorsOfExistingFilesAndKeepsTheNewest) {
  Put("monitors/uptime/health.monitor.json", testing::Monitor("m1", "Health"));
  ASSERT_TRUE(monitors_.Catalog(kCtx));
  ASSERT_TRUE(RecordEditor(importer_, "monitor", {"m1"}, "   ", kNow));
  ASSERT_TRUE(RecordEditor(importer_, "monitor", {}, "Ann", kNow));
  // Both calls above succeed and still leave no file, so a blank editor or an empty list is not an
  // error.
  EXPECT_FALSE(fs::exists(importer_.Meta() / kEditorsFile));

  RecordsFile<EditorRecord> old{.format = 1, .files = {}};
  for (int i = 0; i < 10000; ++i) {
    // Only old0 has the older date, so it is the one that must go when m1 would become record
    // 10001.
    old.files.push_back({"monitor", "old" + std::to_string(i), "sum", "Bob",
                         i == 0 ? "2020-01-01T00:00:00Z" : "2021-01-01T00:00:00Z"});
  }
  Put(".varnholt/editors.json", *base::json::Marshal(old));
  // No file has the identifier "gone", so it is passed over without failing the call. The count
  // stays at 10000: m1 comes in and old0 drops out.
  ASSERT_TRUE(RecordEditor(importer_, "monitor", {"m1", "gone"}, " Ann ", kNow));
  const auto editors = ReadEditorRecords(importer_.Meta());
  EXPECT_EQ(editors.size(), 10000u);
  EXPECT_FALSE(editors.contains(RecordKey("monitor", "old0")));
  EXPECT_FALSE(editors.contains(RecordKey("monitor", "gone")));
  const EditorRecord& ann = editors.at(RecordKey("monitor", "m1"));
  EXPECT_EQ(ann.editor, "Ann");
  EXPECT_EQ(ann.edited_at, "2026-11-25T14:03:07Z");

  // A conflict on that content names Ann.
  const Archive archive =
      ArchiveOf({MonitorFile("health.monitor.json", "m1", "Health", "https://v2/")});
  auto plan = importer_.Plan(kCtx, {}, archive);
  ASSERT_TRUE(plan);
  // Without an import record, m1's differing content is a conflict, and Ann is shown because the
  // sum stored with her name still equals the file's current one.
  EXPECT_EQ(plan->items[0].modified_by, "Ann");
}

}  // namespace
}  // namespace dravo::archive
