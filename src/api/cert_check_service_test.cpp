// The certificate-check service called the way the front end calls it: method names and JSON
// argument arrays through the binding, answers as JSON text, progress events through a recording
// broadcaster, over a real runtime with a workspace folder and its database. Root stores come
// from a source without downloads; the one host of a run is a loopback port nobody listens on.

#include "api/cert_check_service.h"

#include <date/tz.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "api/common_dto.h"
#include "api/json_fixtures_test.h"
#include "api/marshal_error.h"
#include "api/settings_service_test.h"
#include "app/certchecks/fake_roots_test.h"
#include "app/certchecks/service.h"
#include "app/monitoring_session.h"
#include "app/shared/product.h"
#include "platform/certcheck/analysis.h"
#include "platform/certcheck/decline.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/layout.h"
#include "testing/command.h"
#include "testing/loopback.h"
#include "testing/zone.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using dravo::testing::Quoted;
using ::testing::HasSubstr;

// Spelled out instead of taken from kServiceName, so that renaming the bound service breaks these
// tests as it would break the front end.
constexpr std::string_view kService = "CertCheckService";

// Starts a runtime without a workspace; a test that needs one calls Open first. The service refers
// to the runtime and the broadcaster, which belong to the base class, so it is destroyed before
// them.
class CertCheckServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    // The factory has to be in place before Bootstrap, which takes the subsystems over. It swaps
    // the source of root stores for FakeRoots.
    app::Subsystems subsystems;
    subsystems.cert_checks = [](const app::CertChecksDeps& deps) {
      return app::NewCertChecks(deps, {.prober = nullptr, .roots = [](bool) {
                                         return std::make_unique<app::FakeRoots>();
                                       }});
    };
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<CertCheckService>(runtime_->CertChecks(), runtime_->Events(),
                                                  broadcast_, &saver_);
    service_->Bind(methods_);
  }
  // Trusting names no workspace, so it has to follow the opening. A failed assertion in here
  // leaves only this helper, not the test that called it.
  void Open() {
    space_ = Folder("space");
    ASSERT_TRUE(runtime_->OpenWorkspace({}, space_.string()));
    // Schedules plan runs only in a trusted workspace.
    ASSERT_TRUE(runtime_->TrustWorkspace({}));
  }
  // Keeps the result as it is, for calls that are expected to fail.
  l10n::Result<std::string> Try(std::string_view method, std::string_view args) {
    return methods_.Call(kService, method, args);
  }
  // Goes through the binding like the editor: take a draft, change it, save it. The schedule is
  // dropped so that no run is planned. The answer carries the stored revision, which the next save
  // without overwriting needs. The default port suits only sets that are never run; a test that
  // runs one passes a free port.
  CertSetDTO SavedSet(std::string name, std::string folder = "", int port = 443) {
    CertSetDTO set = Decode<CertSetDTO>(Call(kService, "Draft", "[]"));
    set.name = std::move(name);
    set.schedule.reset();
    set.hosts.push_back({.host = "127.0.0.1", .port = port, .purpose = "api"});
    return Decode<CertSetDTO>(
        Call(kService, "Save", "[" + Json(folder) + "," + Json(set) + ",false]"));
  }
  // Puts a report into the database without a run, so that its title and time are known exactly.
  // Needs an open workspace, as the store belongs to the monitoring session.
  void StoreSnapshot(const std::string& id, const certcheck::Report& report) {
    auto snapshot = certcheck::NewSnapshot(certcheck::SetID(id), report);
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(runtime_->MonitoringSession().value()->CertRuns()->SaveSnapshot({}, *snapshot));
  }
  // Changes the workspace database from outside, through the sqlite3 command, to make states the
  // service itself does not write. An UPDATE prints nothing, so callers compare the output with
  // the empty text to see that it worked.
  std::string Sql(const std::string& query) const {
    return dravo::testing::Shell("sqlite3 " +
                                 Quoted(vault::Layout(space_.string()).Database().string()) + " " +
                                 Quoted(query))
        .output;
  }

  // `chosen` is the path the dialog answers with, empty standing for a cancelled one; `titles` and
  // `file_names` record what it was offered.
  testing::FakeFileSaver saver_;
  // Empty until Open has run; FailuresAndEmptyAnswers uses that to open the workspace once.
  fs::path space_;
  std::unique_ptr<CertCheckService> service_;
};

TEST_F(CertCheckServiceTest, SetsRoundTripThroughTheEditorShape) {
  Open();
  auto draft = Decode<CertSetDTO>(Call(kService, "Draft", "[]"));
  EXPECT_EQ(draft.name, "New certificate check");
  EXPECT_EQ(draft.next_run_at, "");
  EXPECT_EQ(draft.revision, "");
  ASSERT_TRUE(draft.schedule);
  // A draft is not stored until saved.
  EXPECT_THAT(Call(kService, "Tree", "[]"), "[]");

  ASSERT_EQ(Call(kService, "CreateFolder", R"(["", "Prod"])"), R"("Prod")");
  draft.hosts = {{.host = "shop.example", .port = 8443, .purpose = "checkout"}};
  const std::string saved_json = Call(kService, "Save", "[\"Prod\"," + Json(draft) + ",false]");
  auto saved = Decode<CertSetDTO>(saved_json);
  // The id is given out with the draft and kept by the save, while the revision is empty in the
  // draft and appears only once the set is stored.
  EXPECT_EQ(saved.id, draft.id);
  EXPECT_EQ(saved.folder, "Prod");
  EXPECT_FALSE(saved.revision.empty());
  // The schedule is planned at once, and the time is RFC 3339 text.
  ASSERT_FALSE(saved.next_run_at.empty());
  EXPECT_TRUE(base::ParseTime(saved.next_run_at)) << saved.next_run_at;
  EXPECT_THAT(saved_json,
              HasSubstr(R"("hosts":[{"host":"shop.example","port":8443,"purpose":"checkout"}])"));
  EXPECT_THAT(saved_json, HasSubstr(R"("schedule":{"every":"day","at":"09:00","weekday":0})"));

  auto got = Decode<CertSetDTO>(Call(kService, "Get", "[" + Json(saved.id) + "]"));
  // Get and Save fill in the next run the same way, so with nothing changed in between they agree
  // on it and on the revision.
  EXPECT_EQ(got.next_run_at, saved.next_run_at);
  EXPECT_EQ(got.revision, saved.revision);

  // Without a schedule and hosts the lists and the schedule still have their JSON shape.
  got.schedule.reset();
  // The folder argument is empty here while the set already lives in "Prod", and the answer still
  // says "Prod": saving an existing set does not move it. The save passes without overwriting
  // because `got` holds the current revision.
  const std::string unscheduled = Call(kService, "Save", "[\"\"," + Json(got) + ",false]");
  EXPECT_THAT(unscheduled, HasSubstr(R"("schedule":null,"nextRunAt":"")"));
  EXPECT_THAT(unscheduled, HasSubstr(R"("folder":"Prod")"));

  const std::string tree = Call(kService, "Tree", "[]");
  // Compares the whole text, so a renamed, added or reordered key fails here. The folder row
  // reports 0 hosts although the set inside it has 1: the count is not summed up the tree.
  EXPECT_EQ(
      tree,
      R"([{"id":"folder:Prod","kind":"folder","name":"Prod","path":"Prod","hostCount":0,)"
      R"("checked":false,"checkedAt":"","tone":"","headline":"","stale":false,)"
      R"("running":false,"schedule":null,"nextRunAt":"","nextRunReason":"","children":[{"id":")" +
          saved.id +
          R"(","kind":"set","name":"New certificate check","path":"Prod","hostCount":1,)"
          R"("checked":false,"checkedAt":"","tone":"","headline":"","stale":false,)"
          R"("running":false,"schedule":null,"nextRunAt":"","nextRunReason":"","children":[]}]}])");
}

TEST_F(CertCheckServiceTest, OverwriteReplacesAChangedFileThatSaveRefuses) {
  Open();
  auto set = SavedSet("Shop");
  // Both copies start from the same revision. Saving `theirs` first gives the stored set a new
  // one, which leaves `set` out of date.
  auto theirs = set;
  theirs.description = "theirs";
  Call(kService, "Save", "[\"\"," + Json(theirs) + ",false]");

  set.description = "mine";
  auto refused = Try("Save", "[\"\"," + Json(set) + ",false]");
  ASSERT_FALSE(refused);
  // The front end tells this case from other failures by errorCode, not by the translated message.
  EXPECT_EQ(MarshalError(refused.error()).value_or(""),
            R"({"message":"the certificate check was changed while you were editing it",)"
            R"("errorCode":"revision-conflict"})");

  // Sends the same outdated revision again; only the last argument differs, and it lifts the
  // refusal.
  auto forced = Decode<CertSetDTO>(Call(kService, "Save", "[\"\"," + Json(set) + ",true]"));
  EXPECT_EQ(forced.description, "mine");
}

TEST_F(CertCheckServiceTest, RunGivesTheReportAndSendsItsProgress) {
  Open();
  // The port has no listener, so the host is unreachable. That is a finding within the report and
  // not a failure of the run, which still has to end normally.
  auto set = SavedSet("Shop", "", dravo::testing::FreePort());
  EXPECT_EQ(Call(kService, "LastReport", "[" + Json(set.id) + "]"), "null");
  EXPECT_EQ(Call(kService, "Progress", "[" + Json(set.id) + "]"), "null");

  auto ran = Decode<CertSnapshotDTO>(Call(kService, "Run", "[" + Json(set.id) + "]"));
  EXPECT_EQ(ran.set_id, set.id);
  EXPECT_FALSE(ran.stale);
  ASSERT_TRUE(ran.report);
  EXPECT_EQ(ran.report->title, "Shop");
  ASSERT_EQ(ran.report->servers.rows.size(), 1u);
  EXPECT_FALSE(ran.report->servers.rows[0].reachable);

  std::vector<CertCheckProgressDTO> progress;
  // The recorder holds all events of the runtime, so the others are skipped by name. Each progress
  // event has to carry exactly one argument, the record.
  for (const auto& event : broadcast_.Events()) {
    if (event.name != kCertCheckProgressEvent) continue;
    ASSERT_EQ(event.data.size(), 1u);
    progress.push_back(Decode<CertCheckProgressDTO>(event.data[0]));
  }
  // Only the first and the last record are pinned; how many come between them is left open.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().stage, "checking");
  EXPECT_TRUE(progress.front().running);
  EXPECT_EQ(progress.front().trigger, "manual");
  EXPECT_EQ(progress.back().stage, "done");
  EXPECT_FALSE(progress.back().running);
  // The fraction counts hosts dealt with, not hosts reached, so one unreachable host out of one
  // still ends at 1.0.
  EXPECT_EQ(progress.back().fraction, 1.0);
  EXPECT_EQ(progress.back().text, "Check complete");
  EXPECT_EQ(progress.back().set_id, set.id);

  auto last = Decode<CertSnapshotDTO>(Call(kService, "LastReport", "[" + Json(set.id) + "]"));
  // The store keeps milliseconds.
  EXPECT_EQ(base::UnixMillis(*base::ParseTime(last.checked_at)),
            base::UnixMillis(*base::ParseTime(ran.checked_at)));
  ASSERT_TRUE(last.report);
  EXPECT_EQ(*last.report, *ran.report);
  const std::string tree = Call(kService, "Tree", "[]");
  // Uses the time from LastReport, because the tree shows the stored time too; the one in the
  // answer of Run may be finer than a millisecond.
  EXPECT_THAT(tree, HasSubstr(R"("checked":true,"checkedAt":")" + last.checked_at + "\""));
  EXPECT_THAT(tree, HasSubstr(R"("stale":false)"));

  // A run whose call is cancelled answers null and keeps the report before it.
  std::stop_source gone;
  // The stop is requested before the call, so the outcome does not depend on how fast a run is.
  gone.request_stop();
  auto cancelled =
      methods_.Call(kService, "Run", "[" + Json(set.id) + "]", base::Context(gone.get_token()));
  ASSERT_TRUE(cancelled) << cancelled.error().Message();
  EXPECT_EQ(*cancelled, "null");
  EXPECT_EQ(
      Decode<CertSnapshotDTO>(Call(kService, "LastReport", "[" + Json(set.id) + "]")).checked_at,
      last.checked_at);

  // A report of an older format is stale: its headline shows, its body does not.
  ASSERT_EQ(Sql("UPDATE cert_check_runs SET version = 2"), "");
  // The newer state of the row is seen without reopening the workspace: a stale report still
  // counts as checked, so the set does not look as if it never ran.
  EXPECT_THAT(Call(kService, "Tree", "[]"), HasSubstr(R"("checked":true)"));
  EXPECT_THAT(Call(kService, "Tree", "[]"), HasSubstr(R"("stale":true)"));
  auto stale = Decode<CertSnapshotDTO>(Call(kService, "LastReport", "[" + Json(set.id) + "]"));
  EXPECT_TRUE(stale.stale);
  EXPECT_FALSE(stale.report);
  // Looks at the text as well, to pin that the key is sent with an explicit null.
  EXPECT_THAT(Call(kService, "LastReport", "[" + Json(set.id) + "]"),
              HasSubstr(R"("report":null)"));
}

TEST_F(CertCheckServiceTest, ExportSavesThePageUnderTheSetsName) {
  Open();
  certcheck::Report report;
  report.title = "Shop";
  // Noon with the zone fixed to UTC gives March 4 wherever the test runs; in a zone 13 hours ahead
  // the same instant would already fall on March 5.
  report.generated_at = base::ParseTime("2026-03-04T12:00:00Z").value();
  // The file name carries the report's day in the local zone.
  const dravo::testing::ZoneScope utc("UTC");
  struct Case {
    const char* name;
    std::string set_name;
    std::string file_name;
  };
  const Case cases[] = {
      {"plain", "Shop / Checkout", "Shop-Checkout-certificates-2026-03-04.html"},
      {"punctuation only", "!!! ...", "certificate-check-certificates-2026-03-04.html"},
      {"cyrillic", "Магазин", "Магазин-certificates-2026-03-04.html"},
  };
  const fs::path out = Folder("out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = SavedSet(c.set_name);
    StoreSnapshot(set.id, report);
    // The chosen path differs from the suggested name on purpose: it shows that the file goes
    // where the dialog says, while the suggestion is checked through the recorder. The id keeps
    // the cases from writing over each other.
    saver_.chosen = (out / (set.id + ".html")).string();
    auto saved = Decode<SavedFile>(Call(kService, "ExportHTML", "[" + Json(set.id) + "]"));
    EXPECT_EQ(saver_.file_names.back(), c.file_name);
    EXPECT_EQ(saver_.titles.back(), "Save certificate report");
    EXPECT_EQ(saved.path, saver_.chosen);
    // Reads at most 1 << 20 = 1,048,576 bytes, enough for a page with an empty report.
    auto written = safefs::ReadFile(saved.path, 1 << 20);
    ASSERT_TRUE(written);
    EXPECT_EQ(saved.bytes, static_cast<std::int64_t>(written->size()));
    EXPECT_FALSE(saved.truncated);
    // The heading comes from the report's title, so it is "Shop" in all three cases, while the
    // file name follows the name of the set.
    EXPECT_THAT(*written, HasSubstr("<h1>Shop</h1>"));
  }
  // Longer than a set may be named, as a file name part may be.
  EXPECT_EQ(CertReportFileName(std::string(130, 'a'), report.generated_at),
            std::string(59, 'a') + "_" + std::string(60, 'a') + "-certificates-2026-03-04.html");

  // A cancelled dialog is no error.
  saver_.chosen.clear();
  auto set = SavedSet("Cancelled");
  StoreSnapshot(set.id, report);
  EXPECT_EQ(Call(kService, "ExportHTML", "[" + Json(set.id) + "]"), "null");

  // The texts are looked up at each call, so the running service switches language at once: the
  // suffix of the file name and the dialog title change, the set's own name does not.
  l10n::Set("ru");
  saver_.chosen = (out / "ru.html").string();
  Call(kService, "ExportHTML", "[" + Json(set.id) + "]");
  EXPECT_EQ(saver_.file_names.back(), "Cancelled-сертификаты-2026-03-04.html");
  EXPECT_EQ(saver_.titles.back(), "Сохранить отчёт о сертификатах");
}

TEST_F(CertCheckServiceTest, CatalogNeedsNoWorkspace) {
  auto catalog = Decode<CertCatalogDTO>(Call(kService, "Catalog", "[]"));
  // Asserted rather than expected, because front() on an empty list would be undefined.
  ASSERT_EQ(catalog.android.size(), 14u);
  EXPECT_EQ(catalog.android.front().label, "Android 7.0 (API 24)");
  EXPECT_EQ(catalog.ios.front().label, "iOS 12");
  EXPECT_THAT(Call(kService, "Catalog", "[]"),
              HasSubstr(R"("defaultAndroidApi":24,"defaultIos":"15","defaultExpiryWarnDays":90,)"
                        R"("maxExpiryWarnDays":365,"maxHosts":100})"));
}

TEST_F(CertCheckServiceTest, RefreshStoresNeedsNoWorkspaceAndSendsItsProgress) {
  // With no refresh running there is nothing to cancel, and the call still succeeds with empty
  // text.
  EXPECT_EQ(Call(kService, "CancelRefresh", "[]"), "");
  const std::string answer = Call(kService, "RefreshStores", "[]");
  // The stand-in source loads every Android store and no iOS store nor the open list.
  auto refreshed = Decode<CertStoresRefreshDTO>(answer);
  // The total counts all stores tried: 14 loaded and 15 not make 29. Since some were loaded, the
  // tone is a warning and not "bad".
  EXPECT_EQ(refreshed.total, 29);
  EXPECT_EQ(refreshed.loaded, 14);
  EXPECT_FALSE(refreshed.canceled);
  EXPECT_EQ(refreshed.tone, "warn");
  // The list is empty although 15 stores failed: they share one reason, so the single line already
  // says it all.
  EXPECT_THAT(answer, HasSubstr(R"("failed":[])"));
  EXPECT_TRUE(refreshed.text.starts_with("15 of 29 not updated: iOS 12")) << refreshed.text;
  EXPECT_THAT(refreshed.text, HasSubstr(", Open list of trusted roots — source unavailable"));

  std::vector<CertCheckProgressDTO> progress;
  for (const auto& event : broadcast_.Events()) {
    if (event.name != kCertCheckProgressEvent) continue;
    ASSERT_EQ(event.data.size(), 1u);
    progress.push_back(Decode<CertCheckProgressDTO>(event.data[0]));
  }
  // One record at the start, one per store whether it loaded or not, and one at the end: 31 in
  // all.
  ASSERT_EQ(progress.size(), 1u + 29u + 1u);
  EXPECT_EQ(progress.front().stage, "refreshing");
  // A refresh belongs to no set and here to no workspace; the empty set id is how the front end
  // tells it from a run.
  EXPECT_EQ(progress.front().set_id, "");
  EXPECT_EQ(progress.front().workspace_id, "");
  EXPECT_EQ(progress.front().text, "Updating root stores: 0 of 29");
  EXPECT_TRUE(progress.front().running);
  EXPECT_EQ(progress.back().stage, "done");
  EXPECT_FALSE(progress.back().running);
  EXPECT_EQ(progress.back().text, "Root stores updated: 14 of 29");
}

TEST(CertStoresRefreshDTOTest, OneLineOrOneEntryPerReason) {
  // The language is shared by the whole process and another test may have switched it; the
  // expected texts are English.
  l10n::Set("en");
  const base::Time copy = base::Now() - std::chrono::hours(24 * 3);
  // Forty days apart, so the two copies cannot fall on the same day, which is what makes their
  // lines differ in the last case.
  const base::Time older = copy - std::chrono::hours(24 * 40);
  // Without a time the failure has the zero time, which means that no saved copy is in use.
  const auto failure = [](std::string label, std::string err, base::Time at = {}) {
    return app::StoreRefreshFailure{
        .label = std::move(label), .err = std::move(err), .cached_at = at};
  };
  // Built from the current zone, like the expected lines, so the test holds in whatever zone it
  // runs.
  const std::string date = certcheck::DateOf(copy, date::current_zone()->name());
  struct Case {
    const char* name;
    app::StoresRefresh refresh;
    std::int64_t loaded;
    std::string tone;
    std::string text;
    std::size_t entries;
  };
  // `loaded` is the total less the failures, such as 12 - 2 = 10, but 0 for a cancelled refresh.
  // The tone is "bad" only where nothing was loaded and no copy helps out; with a copy, 1 of 1
  // failing is still "warn". Labels are named when only some stores failed, with a repeated
  // "Android" left out, and dropped when all did.
  const Case cases[] = {
      {"all fresh",
       {.total = 12, .canceled = false, .failures = {}},
       12,
       "ok",
       "Root stores updated: 12 of 12",
       0},
      {"canceled",
       {.total = 12, .canceled = true, .failures = {}},
       0,
       "neutral",
       "Root store update canceled",
       0},
      {"two on copies of one day",
       {.total = 12,
        .canceled = false,
        .failures = {failure("Android 7.0", "No network", copy),
                     failure("Android 8.0", "No network", copy)}},
       10,
       "warn",
       "2 of 12 not updated: Android 7.0, 8.0 — no network, using copies from " + date,
       0},
      {"every store without a copy",
       {.total = 2,
        .canceled = false,
        .failures = {failure("iOS 15", "DNS lookup failed, no saved copy"),
                     failure("iOS 16", "DNS lookup failed, no saved copy")}},
       0,
       "bad",
       "2 of 2 not updated: DNS lookup failed, no saved copy",
       0},
      {"every store on a copy",
       {.total = 1, .canceled = false, .failures = {failure("iOS 15", "No network", copy)}},
       0,
       "warn",
       "1 of 1 not updated: no network, using the copy from " + date,
       0},
      {"one reason with copies of two days and without one",
       {.total = 12,
        .canceled = false,
        .failures = {failure("Android 7.0", "No network", copy),
                     failure("Android 8.0", "No network", older), failure("iOS 15", "No network")}},
       9,
       "warn",
       "3 of 12 not updated",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CertStoresRefreshDTO dto = ToCertStoresRefreshDTO(c.refresh);
    EXPECT_EQ(dto.loaded, c.loaded);
    EXPECT_EQ(dto.total, c.refresh.total);
    EXPECT_EQ(dto.tone, c.tone);
    EXPECT_EQ(dto.text, c.text);
    EXPECT_EQ(dto.failed.size(), c.entries);
  }
  // Index 5 is the last case, so a case added before it shifts the index. One reason splits into
  // three entries here because the copies are of two days and one store has none.
  const CertStoresRefreshDTO split = ToCertStoresRefreshDTO(cases[5].refresh);
  ASSERT_EQ(split.failed.size(), 3u);
  EXPECT_EQ(split.failed[0].label, "Android 7.0");
  // The day of the copy is part of the entry's text, and its exact time travels separately in
  // cached_at.
  EXPECT_EQ(split.failed[0].error, "No network, using the copy from " + date);
  EXPECT_EQ(split.failed[0].cached_at, TimeText(copy));
  EXPECT_EQ(split.failed[2].error, "No network");
  EXPECT_EQ(split.failed[2].cached_at, "");
}

TEST_F(CertCheckServiceTest, FailuresAndEmptyAnswers) {
  // An empty `key` means the call must succeed with `answer`; otherwise it must fail with that
  // key, and `answer` is not looked at.
  struct Case {
    const char* name;
    bool open;
    std::string method;
    std::string args;
    std::string answer;  // when the call succeeds
    std::string key;     // of the error, when it fails
  };
  // The cases without a workspace have to come first: the workspace is opened at the first case
  // that wants it and stays open. For an unknown set, LastReport answers null, as for one that
  // never ran, while Get and ExportHTML fail.
  const Case cases[] = {
      {"tree without workspace", false, "Tree", "[]", "[]", ""},
      {"progress without workspace", false, "Progress", R"(["x"])", "null", ""},
      {"cancel without workspace", false, "Cancel", R"(["x"])", "", ""},
      {"get without workspace", false, "Get", R"(["x"])", "", "core.runtime.error.no-workspace"},
      {"run without workspace", false, "Run", R"(["x"])", "", "core.runtime.error.no-workspace"},
      {"report without workspace", false, "LastReport", R"(["x"])", "",
       "core.runtime.error.no-workspace"},
      {"export without workspace", false, "ExportHTML", R"(["x"])", "",
       "core.runtime.error.no-workspace"},
      {"folder without workspace", false, "CreateFolder", R"(["", "a"])", "",
       "core.runtime.error.no-workspace"},
      {"unknown set", true, "Get", R"(["x"])", "", "domain.certcheck.error.set-not-found"},
      {"delete unknown set", true, "Delete", R"(["x"])", "",
       "domain.certcheck.error.set-not-found"},
      {"export unknown set", true, "ExportHTML", R"(["x"])", "",
       "domain.certcheck.error.set-not-found"},
      {"report of an unknown set", true, "LastReport", R"(["x"])", "null", ""},
      {"cancel of a set not running", true, "Cancel", R"(["x"])", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.open && space_.empty()) Open();
    auto answer = Try(c.method, c.args);
    if (c.key.empty()) {
      ASSERT_TRUE(answer) << answer.error().Message();
      EXPECT_EQ(*answer, c.answer);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().Key(), c.key) << answer.error().Message();
    }
  }

  // Export of a set that never ran, and of a report that cannot be read.
  auto set = SavedSet("Shop");
  // Unlike LastReport, export has nothing to offer without a report, so the same state is an error
  // here.
  auto never = Try("ExportHTML", "[" + Json(set.id) + "]");
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().Key(), "core.certchecks-scenarios.error.no-report");
  certcheck::Report report;
  report.title = "Shop";
  StoreSnapshot(set.id, report);
  // A lone brace is not valid JSON, so the row is found but its report cannot be decoded.
  ASSERT_EQ(Sql("UPDATE cert_check_runs SET report = '{'"), "");
  auto unreadable = Try("LastReport", "[" + Json(set.id) + "]");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().Key(), "api.certcheck-dto.error.read-report");
  EXPECT_THAT(unreadable.error().Message(), HasSubstr("couldn’t read the certificate report: "));

  // No save dialog at all.
  CertCheckService without(runtime_->CertChecks(), runtime_->Events(), broadcast_, nullptr);
  // A table of its own, as methods_ already has the fixture's service bound under the same name.
  Methods bare;
  without.Bind(bare);
  // Puts a readable report back first: the page is built before the saver is used, so the broken
  // one would fail earlier and with another key.
  ASSERT_EQ(Sql("UPDATE cert_check_runs SET report = '" + Json(report) + "'"), "");
  auto unavailable = bare.Call(kService, "ExportHTML", "[" + Json(set.id) + "]");
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().Key(), "api.file-saver.error.unavailable");
}

}  // namespace
}  // namespace dravo::api
