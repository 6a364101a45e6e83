// Monitoring reports through the service binding, as the front end calls them, against a real
// workspace whose checks are saved through its history store; the saved pair is checked with
// sha256sum and a listing of the target folder.

#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/monitoring/monitoring_report_dto.h"
#include "api/monitoring/monitoring_service_test.h"
#include "api/saved_files.h"
#include "app/monitoring_session.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/repository.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(ReportFileNames, SuggestedNamesAndThePairOfAChosenPath) {
  EXPECT_EQ(ReportHTMLName("cart · stage-monitoring-2026-06-01-2026-06-01"),
            "cart-stage-monitoring-2026-06-01-2026-06-01.html");
  EXPECT_EQ(ReportHTMLName("Корзина-мониторинг"), "Корзина-мониторинг.html");
  // Nothing of this base can be used in a file name, so the catalogue's word takes its place.
  EXPECT_EQ(ReportHTMLName(" ·/* "), "monitoring.html");
  const std::string long_base = std::string(100, 'a') + std::string(100, 'b');
  // The cut is made in the middle, so that both ends stay readable: 59 + 1 + 60 = 120 characters,
  // with ".html" on top of them.
  EXPECT_EQ(ReportHTMLName(long_base), std::string(59, 'a') + "_" + std::string(60, 'b') + ".html");

  // An extension that already means HTML is kept as typed, capitals included. Any other is kept as
  // part of the name, and a dot in a folder's name is no extension.
  struct Case {
    std::string chosen, html, csv;
  } cases[] = {
      {"/d/report.HTM", "/d/report.HTM", "/d/report.csv"},
      {"/d/report.html", "/d/report.html", "/d/report.csv"},
      {"/d/report.txt", "/d/report.txt.html", "/d/report.txt.csv"},
      {"/d/report", "/d/report.html", "/d/report.csv"},
      {"/d.v2/report", "/d.v2/report.html", "/d.v2/report.csv"},
  };
  for (const Case& c : cases) {
    const ReportPairPaths pair = ReportPairOf(c.chosen);
    EXPECT_EQ(pair.html, c.html) << c.chosen;
    EXPECT_EQ(pair.csv, c.csv) << c.chosen;
  }
}

// Works on one paused monitor and an empty target folder outside the workspace, so whatever a test
// finds in that folder was put there by the test or its export.
class MonitoringReportTest : public testing::MonitoringRuntimeTest {
 protected:
  void SetUp() override {
    MonitoringRuntimeTest::SetUp();
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    id_ = SavePausedMonitor([](MonitorDTO& draft) {
      draft.name = "Orders";
      draft.request.url = "https://orders.example.com/health";
    });
    out_ = Folder("out");
    fs::create_directories(out_);
  }
  // Saves a check directly into the history store. Every status but up gets code 503 and the
  // timeout cause.
  void Check(base::Time at, std::string_view status) {
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(id_);
    beat.at = at;
    beat.status = std::string(status);
    beat.status_code = status == uptime::kStatusUp ? 200 : 503;
    beat.timing.total = 40ms;
    if (status != uptime::kStatusUp) beat.cause = std::string(uptime::kCauseTimeout);
    beat.server = "10.0.0.7:443";
    auto saved = (*session)->Checks()->SaveBeat(base::Context(), beat);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // The arguments of ExportReport: report id, scope and period. The report id comes first so that
  // PlanReport's arguments, which lack it, can be cut from the same text.
  std::string Args(std::string_view report_id, std::string_view period = "all") {
    return "[\"" + std::string(report_id) + R"(",{"kind":"monitor","id":")" + id_ +
           R"(","environmentId":""},{"kind":")" + std::string(period) + R"(","from":"","to":""}])";
  }
  // Sorted, because a directory is iterated in no particular order. Every entry is listed, so a
  // temporary file left behind would show.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The stages announced for one report, in the order of their events. Other events and other
  // reports are passed over.
  std::vector<std::string> ProgressOf(std::string_view report_id) {
    std::vector<std::string> stages;
    for (const auto& e : broadcast_.Events()) {
      if (e.name != kMonitoringReportEvent || e.data.empty()) continue;
      const auto progress = Decode<ReportProgressDTO>(e.data[0]);
      if (progress.id == report_id) stages.push_back(progress.stage);
    }
    return stages;
  }

  std::string id_;
  fs::path out_;
  const base::Time now_ = base::Now();
};

TEST_F(MonitoringReportTest, ExportSavesBothFilesOverTheOldPairAndDescribesThem) {
  Check(now_ - 3h, uptime::kStatusUp);
  Check(now_ - 2h, uptime::kStatusDown);
  Check(now_ - 1h, uptime::kStatusUp);
  dravo::testing::WriteFile(out_ / "week.html", "old page");
  dravo::testing::WriteFile(out_ / "week.csv", "old rows");
  // Chosen without an extension, so the export has to add ".html" and find the old CSV beside it
  // by itself.
  saver_.chosen = (out_ / "week").string();

  const auto saved = Decode<SavedReportDTO>(Ok("ExportReport", Args("r1")));
  // A single title also shows that one dialog served for both files.
  ASSERT_EQ(saver_.titles, std::vector<std::string>{"Save monitoring report"});
  EXPECT_THAT(saver_.file_names[0], ::testing::StartsWith("orders-monitoring-"));
  EXPECT_THAT(saver_.file_names[0], ::testing::EndsWith(".html"));
  EXPECT_EQ(saved.path, (out_ / "week.html").string());
  EXPECT_EQ(saved.csv_path, (out_ / "week.csv").string());
  // The old pair was replaced under its own names, and no temporary file stayed beside it.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"week.csv", "week.html"}));

  const std::string html = dravo::testing::ReadFile(saved.path);
  const std::string csv = dravo::testing::ReadFile(saved.csv_path);
  EXPECT_EQ(saved.rows, 3);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);  // the header and three rows
  EXPECT_EQ(saved.csv_bytes, static_cast<std::int64_t>(csv.size()));
  EXPECT_EQ(saved.bytes, static_cast<std::int64_t>(html.size()));
  // Another tool hashes the CSV as it lies on disk. Its output starts with the 64 hex digits,
  // followed by the file name.
  const auto sum = dravo::testing::Shell("sha256sum " + dravo::testing::Quoted(saved.csv_path));
  ASSERT_EQ(sum.status, 0) << sum.output;
  EXPECT_EQ(saved.sha256, sum.output.substr(0, 64));
  // The page carries the first 12 digits of the CSV's hash, which ties the two files together.
  EXPECT_THAT(html, HasSubstr(saved.sha256.substr(0, 12)));
  EXPECT_EQ(fs::status(saved.path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // The fixed widths leave no room for fractions of a second. The offset may take either form,
  // since the test runs in the machine's own zone.
  EXPECT_THAT(saved.from, ::testing::MatchesRegex(R"([0-9-]{10}T[0-9:]{8}(Z|[+-][0-9:]{5}))"));

  EXPECT_EQ(ProgressOf("r1"), (std::vector<std::string>{"read", "bodies", "write"}));
  // Only this process's saved pair may be revealed or opened.
  EXPECT_TRUE(SavedFiles::Shared().Page(saved.path));
  EXPECT_TRUE(SavedFiles::Shared().Resolve(saved.csv_path));
}

TEST_F(MonitoringReportTest, CancelledDialogOrWritingLeavesNothingAndAnswersNull) {
  Check(now_ - 1h, uptime::kStatusUp);
  // An empty path stands for a dialog closed without a choice. The answer is null, not an error.
  saver_.chosen.clear();
  EXPECT_EQ(Ok("ExportReport", Args("r1")), "null");
  EXPECT_TRUE(Listing().empty());

  // The page cancels by id while the checks are read.
  saver_.chosen = (out_ / "day.html").string();
  // Held in a variable so that the subscription lasts through the export below. The cancel call is
  // made from within the handler, while that export is still running.
  const base::Subscription cancelling = runtime_->Events().Subscribe<app::ReportProgress>(
      [this](const app::ReportProgress& progress) {
        if (progress.stage == "read") Ok("CancelReport", "[\"" + progress.report + "\"]");
      });
  EXPECT_EQ(Ok("ExportReport", Args("r2")), "null");
  EXPECT_TRUE(Listing().empty());
  // The run ended in its first stage: neither "bodies" nor "write" was announced.
  EXPECT_EQ(ProgressOf("r2"), std::vector<std::string>{"read"});
  EXPECT_FALSE(SavedFiles::Shared().Resolve((out_ / "day.html").string()));
}

TEST_F(MonitoringReportTest, AFolderThatCannotTakeTheFilesFailsWithoutLeavingAny) {
  Check(now_ - 1h, uptime::kStatusUp);
  // The parent folder does not exist, and the export must not create it: the listing below would
  // show it.
  saver_.chosen = (out_ / "missing" / "r.html").string();
  const l10n::Error missing = Failure("ExportReport", Args("r1"));
  EXPECT_EQ(missing.Key(), "core.monitoring-report.error.create") << missing.Message();
  EXPECT_TRUE(Listing().empty());

  // A read-only folder refuses the temporary files the same way (root ignores the bits).
  if (::geteuid() != 0) {
    fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
    saver_.chosen = (out_ / "r.html").string();
    // An EXPECT, not an ASSERT, so that the next line gives the folder its permissions back even
    // when this check fails.
    EXPECT_EQ(Failure("ExportReport", Args("r2")).Key(), "core.monitoring-report.error.create");
    fs::permissions(out_, fs::perms::owner_all);
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(MonitoringReportTest, PlanValidatesBeforeAnyDialogAndListsNoStandsAsAnArray) {
  Check(now_ - 1h, uptime::kStatusUp);
  // With an empty report id the text begins with ["", and dropping these four characters and
  // putting the bracket back leaves scope and period.
  const std::string json = Ok("PlanReport", "[" + Args("").substr(4));
  EXPECT_THAT(json, HasSubstr(R"("stands":[])"));
  const auto plan = Decode<ReportPlanDTO>(json);
  EXPECT_EQ(plan.name, "Orders");
  EXPECT_EQ(plan.monitors, 1);
  EXPECT_EQ(plan.targets, 1);
  EXPECT_THAT(plan.file_name, ::testing::EndsWith(".html"));
  EXPECT_GT(plan.csv_bytes, 0);

  // A span needs instants the page never sends.
  saver_.chosen = (out_ / "r.html").string();
  // The kind "span" comes with empty bounds here and is refused for its dates. A path is ready in
  // the saver, yet no title was recorded: the period is checked before the dialog opens.
  EXPECT_EQ(Failure("ExportReport", Args("r1", "span")).Key(),
            "core.monitoring-report.error.dates");
  EXPECT_TRUE(saver_.titles.empty());
}

TEST_F(MonitoringReportTest, CancelWorksWithoutAWorkspace) {
  ASSERT_TRUE(runtime_->CloseWorkspace(base::Context()));
  // Cancelling a report that is not running succeeds with an empty answer, while planning one in
  // the same state is refused.
  EXPECT_EQ(Ok("CancelReport", R"(["r1"])"), "");
  EXPECT_EQ(Failure("PlanReport", "[" + Args("").substr(4)).Key(),
            "core.runtime.error.no-workspace");
}

}  // namespace
}  // namespace dravo::api
