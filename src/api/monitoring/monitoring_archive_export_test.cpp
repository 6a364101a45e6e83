// Archive export through the monitoring service, called the way the front end calls it, on a
// real workspace opened from testdata/archive_workspace and a save dialog double: the plan's
// JSON, the file chosen and written through a hidden temporary file, a closed dialog, and
// targets that fail. Saved archives are checked with unzip and sha256sum.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/file_names.h"
#include "api/monitoring/monitoring_archive_export_dto.h"
#include "api/monitoring/monitoring_service_test.h"
#include "api/saved_files.h"
#include "l10n/lang.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using dravo::testing::Quoted;
using dravo::testing::Shell;
using ::testing::HasSubstr;

// The test data is found from DRAVO_SOURCE_DIR, or from the current directory when that variable
// is unset.
fs::path Fixture() {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return fs::path(root ? root : ".") / "src/app/monitoring/testdata/archive_workspace";
}

// The save dialog: answers `chosen` (empty: the user closes it) after running `while_open`.
class SaveDialog : public FileChooser {
 public:
  std::string chosen;
  std::function<void()> while_open;
  std::vector<std::string> titles, names;

  // The title and name are recorded before anything else, so tests can count how often the dialog
  // opened even when it was closed. while_open runs ahead of the answer and can therefore change
  // the workspace between the plan made before the dialog and the writing after it.
  l10n::Result<std::string> Choose(std::string_view title, std::string_view name) override {
    titles.emplace_back(title);
    names.emplace_back(name);
    if (while_open) while_open();
    if (chosen.empty()) return std::unexpected(kSaveCanceled);
    return chosen;
  }
};

class MonitoringArchiveExportTest : public testing::MonitoringRuntimeTest {
 protected:
  // The base class goes first because it provides the runtime and engine used below. The workspace
  // is a copy, so a test may delete files in it without touching the test data. The service with
  // the dialog is bound to its own Methods, apart from the one the base class helpers use.
  void SetUp() override {
    MonitoringRuntimeTest::SetUp();
    space_ = Folder("space");
    fs::copy(Fixture(), space_, fs::copy_options::recursive);
    ASSERT_TRUE(runtime_->OpenWorkspace({}, space_.string()));
    exports_ = Folder("exports");
    with_dialog_ =
        std::make_unique<MonitoringService>(*engine_, runtime_->Events(), broadcast_, &dialog_);
    with_dialog_->Bind(dialog_methods_);
  }

  // Calls the bound method as the front end does, with the arguments as a JSON array; here that
  // array holds the one scope object.
  l10n::Result<std::string> Export(std::string_view scope) {
    return dialog_methods_.Call(MonitoringService::kServiceName, "ExportArchive",
                                "[" + std::string(scope) + "]");
  }
  // Every entry of the exports folder, hidden ones included.
  std::vector<std::string> Exported() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(exports_)) {
      names.push_back(item.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted to compare as a list. The
    // order is by bytes: "backup.ZIP" comes before "backup.tar.zip", since capitals precede small
    // letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path space_, exports_;
  // Declared before the service that keeps a pointer to it, so it is destroyed after that service.
  SaveDialog dialog_;
  Methods dialog_methods_;
  std::unique_ptr<MonitoringService> with_dialog_;
};

constexpr std::string_view kWorkspace = R"({"kind":"workspace","path":"","id":""})";

TEST_F(MonitoringArchiveExportTest, ThePlanAnswersInTheFrontEndsShape) {
  // Suggested names end in the local day, so the expected JSON has to be put together at run time.
  const std::string today = LocalDay(base::Now());
  EXPECT_EQ(Ok("PlanArchive", R"([{"kind":"certificateSet","path":"","id":"cs-storefront"}])"),
            R"({"name":"Storefront","fileName":"storefront-)" + today +
                R"(.zip","monitors":0,"certificateSets":1,"chains":0,"requests":0,)"
                R"("environments":0,"folders":0,"secrets":[],"missing":[]})");
  const std::string plan = Ok("PlanArchive", "[" + std::string(kWorkspace) + "]");
  // Only parts of the long answer are compared. The comma closing the secrets and missing parts
  // also shows that another entry follows the first in each list.
  for (const std::string& part : {
           std::string(R"("name":"space","fileName":"space-)") + today + ".zip\"",
           std::string(R"("monitors":5,"certificateSets":2,"chains":1,"requests":2,)"
                       R"("environments":3,"folders":2)"),
           std::string(
               R"("secrets":[{"kind":"environment","id":"e-alpha","name":"alpha",)"
               R"("path":"environments/alpha.environment.json","variables":["password"]},)"),
           std::string(R"("missing":[{"kind":"request","id":"r-pay","by":"Checkout flow",)"
                       R"("byKind":"chain"},)"),
       }) {
    EXPECT_THAT(plan, HasSubstr(part));
  }
  // The plan is shown also when it holds nothing; only the export refuses it.
  EXPECT_THAT(Ok("PlanArchive", R"([{"kind":"monitorFolder","path":"stands-only"}])"),
              HasSubstr(R"("monitors":0,"certificateSets":0,"chains":0,"requests":0,)"
                        R"("environments":1,"folders":1)"));
  // A kind that is not known is an error, unlike a known scope that turns out to be empty.
  EXPECT_EQ(Failure("PlanArchive", R"([{"kind":"folder"}])").Message(), "unknown archive scope");
}

TEST(ArchiveFileNameTest, SuggestedNamesAreCleanAndShort) {
  // 130 letters exceed the limit of 120, so the middle is cut out: 59 letters, one "_" and 60
  // letters make exactly 120 before ".zip".
  const std::string letters(130, 'a');
  struct Case {
    std::string base, want;
  } cases[] = {
      {"all monitors-2026-11-25", "all-monitors-2026-11-25.zip"},
      {"Заказы / API-2026-11-25", "Заказы-API-2026-11-25.zip"},
      {"..//--", "monitoring.zip"},
      {letters, std::string(59, 'a') + "_" + std::string(60, 'a') + ".zip"},
  };
  // In the second case the run " / " becomes a single "-" while the Cyrillic letters stay, as they
  // count as letters too.
  for (const Case& c : cases) EXPECT_EQ(ArchiveFileName(c.base), c.want) << c.base;
  // The language is shared by the whole process, so it is set back below for the tests that
  // follow. A failed EXPECT_EQ does not leave the function, so the reset still happens.
  l10n::Set("ru");
  EXPECT_EQ(ArchiveFileName(""), "мониторинг.zip");
  l10n::Set("en");
}

TEST_F(MonitoringArchiveExportTest, TheChosenFileGetsTheArchiveUnderAZipName) {
  dravo::testing::WriteFile(exports_ / "backup.zip", "an older backup");
  struct Case {
    std::string chosen, saved;
  } cases[] = {
      {"backup", "backup.zip"},  // replaces the file already there
      {"backup.ZIP", "backup.ZIP"},
      {"backup.tar", "backup.tar.zip"},
  };
  // All rounds write to the same folder and the files add up. An ending of .zip in any case is
  // kept, while "backup.tar" gets a further ".zip". Since "backup.zip" and "backup.ZIP" must exist
  // side by side, the test needs a file system that tells case apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    dialog_.chosen = (exports_ / c.chosen).string();
    auto answer = Export(kWorkspace);
    ASSERT_TRUE(answer) << answer.error().Message();
    SavedArchiveDTO saved;
    ASSERT_TRUE(base::json::Unmarshal(*answer, saved)) << *answer;
    const fs::path file = exports_ / c.saved;
    EXPECT_EQ(saved.path, file.string());
    EXPECT_EQ(saved.name, c.saved);
    // This counts the manifest's entries for the whole workspace, so adding files to the test data
    // can change it.
    EXPECT_EQ(saved.files, 15);
    EXPECT_EQ(saved.bytes, static_cast<std::int64_t>(fs::file_size(file)));
    // sha256sum prints the digest first, as 64 hex digits, followed by the file name.
    const auto summed = Shell("sha256sum " + Quoted(file.string()));
    EXPECT_EQ(summed.output.substr(0, 64), saved.sha256);
    // An ASSERT, because the next line reads the second element and must not run on a shorter
    // list.
    ASSERT_EQ(saved.secrets.size(), 2u);
    EXPECT_EQ(saved.secrets[1].variables, std::vector<std::string>{"token"});
    const auto tested = Shell("unzip -tq " + Quoted(file.string()));
    EXPECT_EQ(tested.status, 0) << tested.output;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write,
    // everyone else may read.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // A successful export also makes its path known to the shared SavedFiles.
    EXPECT_TRUE(SavedFiles::Shared().Resolve(file.string()));
  }
  // The listing includes hidden entries, so this also proves that no temporary file was left
  // behind.
  EXPECT_EQ(Exported(), (std::vector<std::string>{"backup.ZIP", "backup.tar.zip", "backup.zip"}));
  EXPECT_EQ(dialog_.titles.back(), "Export to archive");
  EXPECT_EQ(dialog_.names.back(), "space-" + LocalDay(base::Now()) + ".zip");
}

TEST_F(MonitoringArchiveExportTest, AClosedDialogWritesNothing) {
  dialog_.chosen.clear();
  auto answer = Export(kWorkspace);
  ASSERT_TRUE(answer) << answer.error().Message();
  // Closing the dialog is not a failure: the call succeeds and answers a JSON null in place of a
  // saved archive.
  EXPECT_EQ(*answer, "null");
  EXPECT_EQ(dialog_.titles.size(), 1u);
  EXPECT_TRUE(Exported().empty());
}

TEST_F(MonitoringArchiveExportTest, NoDialogOpensForAnEmptyScopeOrWithoutOne) {
  dialog_.chosen = (exports_ / "stands.zip").string();
  auto empty = Export(R"({"kind":"monitorFolder","path":"stands-only","id":""})");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "there are no monitors or certificate sets to export");
  // No recorded title means the empty scope was refused before the user was asked for a file.
  EXPECT_TRUE(dialog_.titles.empty());
  // A service built without a save dialog refuses.
  MonitoringService without(*engine_, runtime_->Events(), broadcast_, nullptr);
  Methods bare;
  // Binding works without a dialog too; the refusal comes only when the export is called.
  without.Bind(bare);
  auto refused = bare.Call(MonitoringService::kServiceName, "ExportArchive",
                           "[" + std::string(kWorkspace) + "]");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "the save dialog is unavailable");
  EXPECT_TRUE(Exported().empty());
}

TEST_F(MonitoringArchiveExportTest, AFailingTargetLeavesNoTemporaryFile) {
  // The rename fails: a folder stands under the chosen name.
  dravo::testing::WriteFile(exports_ / "taken.zip" / "inside.txt", "kept");
  dialog_.chosen = (exports_ / "taken.zip").string();
  auto renamed = Export(kWorkspace);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().Key(), "api.monitoring-service.error.archive-create");
  EXPECT_THAT(renamed.error().Message(), HasSubstr("couldn’t create the archive file: "));
  // The temporary file would show up here, hidden or not, if the failed rename had left it.
  EXPECT_EQ(Exported(), std::vector<std::string>{"taken.zip"});
  EXPECT_EQ(dravo::testing::ReadFile(exports_ / "taken.zip" / "inside.txt"), "kept");

  // Writing fails: the monitors were deleted while the dialog was open, so the second plan is
  // empty. The file already at the target stays as it was.
  dravo::testing::WriteFile(exports_ / "backup.zip", "an older backup");
  dialog_.chosen = (exports_ / "backup.zip").string();
  // This runs inside Choose, after the first plan was accepted and before the archive is written.
  // It removes files from the copied workspace only.
  dialog_.while_open = [this] { fs::remove_all(space_ / "monitors"); };
  auto written = Export(kWorkspace);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), "there are no monitors or certificate sets to export");
  EXPECT_EQ(Exported(), (std::vector<std::string>{"backup.zip", "taken.zip"}));
  EXPECT_EQ(dravo::testing::ReadFile(exports_ / "backup.zip"), "an older backup");
  // The file exists, but a failed export must not make its path known.
  EXPECT_FALSE(SavedFiles::Shared().Resolve((exports_ / "backup.zip").string()));
}

}  // namespace
}  // namespace dravo::api
