// The certificate-set operations over a real workspace folder and database: the tree with the
// stored results, saving through the catalogue and the revision test, removals that take the
// stored reports along, and the report page.

#include "app/certchecks/set_cases.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/certchecks/folder_workspace_test.h"
#include "app/certchecks/gate_prober_test.h"
#include "app/certchecks/service.h"
#include "app/shared/errors.h"
#include "domain/certcheck/errors.h"
#include "l10n/lang.h"
#include "platform/certcheck/decline.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/errors.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using dravo::testing::Quoted;
const base::Context kCtx = base::Context::Background();

vault::CertSetEntry SetNamed(std::string name, std::string id = "") {
  vault::CertSetEntry entry;
  entry.id = certcheck::SetID(std::move(id));
  entry.name = std::move(name);
  entry.min_android_api = 24;
  entry.expiry_warn_days = 30;
  entry.hosts.push_back(certcheck::Host{"shop.example", 443, "storefront"});
  return entry;
}

template <class T>
l10n::Result<void> Outcome(const l10n::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

certcheck::Report ReportTitled(std::string title) {
  certcheck::Report report;
  report.title = std::move(title);
  report.generated_at = base::ParseTime("2026-03-04T10:00:00Z").value();
  report.tone = certcheck::Tone(certcheck::kToneOK);
  report.headline = "All good";
  return report;
}

class CertSetCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Set("en");
    session_ = std::make_shared<FolderWorkspace>(dir_.path() / "space");
    CertChecksDeps deps;
    deps.monitoring.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
    deps.monitoring.editor = [](const base::Context&) { return std::string("Ada"); };
    deps.monitoring.record_editor =
        [this](const base::Context&, std::string_view kind, const std::vector<std::string>& ids,
               std::string_view editor, base::Time) -> l10n::Result<void> {
      edits_.push_back(std::string(kind) + " " + ids.at(0) + " " + std::string(editor));
      return {};
    };
    deps.stores_dir = dir_.path() / "trust-stores";
    deps.workspace = [this]() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
      if (!open_) return std::unexpected(kNoWorkspace);
      return session_;
    };
    checks_ = NewCertChecks(
        deps, {.prober = prober_, .roots = [](bool) { return std::make_unique<FakeRoots>(); }});
  }

  vault::CertSetEntry Saved(vault::CertSetEntry entry, std::string folder = "") {
    auto saved = checks_->Save(kCtx, folder, std::move(entry));
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? *saved : vault::CertSetEntry{};
  }
  void Ran(const certcheck::SetID& id, certcheck::Report report) {
    auto snapshot = certcheck::NewSnapshot(id, report);
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(session_->CertRuns()->SaveSnapshot(kCtx, *snapshot));
  }
  std::string Sql(const std::string& query) const {
    return dravo::testing::Shell("sqlite3 " + Quoted(session_->Database().string()) + " " +
                                 Quoted(query))
        .output;
  }
  std::string StoredReports() const {
    return Sql(
        "SELECT group_concat(set_id, ',') FROM (SELECT set_id FROM cert_check_runs "
        "ORDER BY set_id)");
  }

  dravo::testing::TempDir dir_{"certchecks-sets"};
  std::shared_ptr<GateProber> prober_ = std::make_shared<GateProber>();
  std::shared_ptr<FolderWorkspace> session_;
  std::unique_ptr<CertChecks> checks_;
  std::vector<std::string> edits_;
  bool open_ = true;
};

TEST_F(CertSetCasesTest, TreeCarriesHeadlinesOfSetsOnly) {
  auto empty = checks_->Tree(kCtx);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(checks_->CreateFolder(kCtx, "", "Prod"));
  auto current = Saved(SetNamed("Current", "cur"), "Prod");
  auto old = SetNamed("Old", "old");
  old.schedule = certcheck::Schedule{.every = certcheck::Every("day"), .at = "09:00"};
  old = Saved(old);
  Saved(SetNamed("Never", "never"));
  Ran(current.id, ReportTitled("Current"));
  // A report written by an older format still shows its headline.
  ASSERT_EQ(Sql("INSERT INTO cert_check_runs SELECT 'old', checked_at, 2, tone, 'Old news', "
                "report FROM cert_check_runs WHERE set_id = 'cur'"),
            "");
  checks_->Start(kCtx, session_);

  auto tree = checks_->Tree(kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  ASSERT_EQ(tree->size(), 3u);
  const CertSetNode& folder = (*tree)[0];
  EXPECT_EQ(folder.id, "folder:Prod");
  EXPECT_FALSE(folder.snapshot);
  EXPECT_EQ(folder.next_run_at, base::Time{});
  ASSERT_EQ(folder.children.size(), 1u);
  const CertSetNode& cur = folder.children[0];
  EXPECT_EQ(cur.path, "Prod");
  EXPECT_EQ(cur.hosts, 1);
  ASSERT_TRUE(cur.snapshot);
  EXPECT_EQ(cur.snapshot->headline, "All good");
  EXPECT_TRUE(cur.snapshot->report.empty());
  EXPECT_EQ(cur.next_run_at, base::Time{});  // no schedule

  std::map<std::string, CertSetNode> top;
  for (const auto& node : *tree) top[node.name] = node;
  ASSERT_TRUE(top["Old"].snapshot);
  EXPECT_EQ(top["Old"].snapshot->version, 2);
  EXPECT_EQ(top["Old"].snapshot->headline, "Old news");
  EXPECT_GT(top["Old"].next_run_at, base::Time{});
  EXPECT_FALSE(top["Never"].snapshot);
  EXPECT_FALSE(top["Never"].running);
}

TEST_F(CertSetCasesTest, DraftsAreNewAndUnsaved) {
  auto one = checks_->Draft("New certificate check");
  auto two = checks_->Draft("New certificate check");
  EXPECT_NE(one.id, two.id);
  EXPECT_EQ(one.id.String().size(), 36u);
  EXPECT_EQ(one.min_android_api, 24);
  EXPECT_EQ(one.min_ios, "15");
  EXPECT_EQ(one.expiry_warn_days, 90);
  ASSERT_TRUE(one.schedule);
  EXPECT_EQ(one.schedule->at, "09:00");
  EXPECT_TRUE(one.folder.empty() && one.revision.empty());
  auto stored = checks_->Get(kCtx, one.id);
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().Is(certcheck::kSetNotFound));

  // The defaults are members of the catalogue.
  const CertCatalog catalog = checks_->Catalog();
  ASSERT_EQ(catalog.android.size(), 14u);
  ASSERT_EQ(catalog.ios.size(), 14u);
  EXPECT_EQ(catalog.android.front(),
            (PlatformVersion{.name = "7.0", .api = 24, .label = "Android 7.0 (API 24)"}));
  EXPECT_EQ(catalog.android.back().api, 37);
  EXPECT_EQ(catalog.ios.front(), (PlatformVersion{.name = "12", .api = 0, .label = "iOS 12"}));
  EXPECT_EQ(catalog.ios.back().name, "26");
  EXPECT_TRUE(std::any_of(catalog.ios.begin(), catalog.ios.end(),
                          [](const auto& v) { return v.name == "15"; }));
}

TEST_F(CertSetCasesTest, SaveRefusesVersionsOutsideTheCatalogueAndWritesNothing) {
  struct Case {
    const char* name;
    int android;
    std::string ios;
    const l10n::Error* error;
    std::string message;
  };
  const Case cases[] = {
      {"android below the catalogue", 23, "", &kUnknownAndroid,
       "this Android version isn’t in the Dravo catalog: API 23"},
      {"unknown ios", 0, "11", &kUnknownIOS, "this iOS version isn’t in the Dravo catalog: 11"},
      {"no platform passes the catalogue", 0, "", &certcheck::kNoPlatforms, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = SetNamed("Shop");
    entry.min_android_api = c.android;
    entry.min_ios = c.ios;
    auto saved = checks_->Save(kCtx, "", entry);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().Is(*c.error)) << saved.error().Message();
    if (!c.message.empty()) {
      EXPECT_EQ(saved.error().Message(), c.message);
    }
  }
  EXPECT_FALSE(fs::exists(session_->CertSets().Root()));
  EXPECT_TRUE(edits_.empty());
}

TEST_F(CertSetCasesTest, SaveGivesNewSetsAnIdentifierAndTestsTheRevision) {
  ASSERT_TRUE(checks_->CreateFolder(kCtx, "", "Team"));
  auto first = Saved(SetNamed("Shop"), "Team");
  EXPECT_EQ(first.id.String().size(), 36u);
  EXPECT_EQ(first.folder, "Team");
  EXPECT_FALSE(first.revision.empty());
  EXPECT_EQ(edits_, std::vector<std::string>{"certificateSet " + first.id.String() + " Ada"});

  // Someone else edits the file meanwhile.
  auto theirs = first;
  theirs.description = "theirs";
  ASSERT_TRUE(session_->CertSets().Save(kCtx, "Team", theirs));
  auto mine = first;
  mine.description = "mine";
  auto refused = checks_->Save(kCtx, "Team", mine);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(vault::kCertificateCheckChanged));
  EXPECT_EQ(checks_->Get(kCtx, first.id)->description, "theirs");
  EXPECT_EQ(edits_.size(), 1u);

  auto forced = checks_->Overwrite(kCtx, "Team", mine);
  ASSERT_TRUE(forced) << forced.error().Message();
  EXPECT_EQ(checks_->Get(kCtx, first.id)->description, "mine");
}

TEST_F(CertSetCasesTest, RemovalsTakeTheStoredReportsAlong) {
  ASSERT_TRUE(checks_->CreateFolder(kCtx, "", "Prod"));
  ASSERT_TRUE(checks_->CreateFolder(kCtx, "Prod", "Eu"));
  ASSERT_TRUE(checks_->CreateFolder(kCtx, "", "Production"));
  for (auto [name, folder] : {std::pair{"a", "Prod"}, std::pair{"b", "Prod/Eu"},
                              std::pair{"c", "Production"}, std::pair{"d", ""}}) {
    Ran(Saved(SetNamed(name, name), folder).id, ReportTitled(name));
  }
  ASSERT_EQ(StoredReports(), "a,b,c,d\n");

  ASSERT_TRUE(checks_->DeleteFolder(kCtx, "Prod"));
  EXPECT_EQ(StoredReports(), "c,d\n");
  EXPECT_FALSE(fs::exists(session_->CertSets().Root() / "Prod"));

  ASSERT_TRUE(checks_->Delete(kCtx, certcheck::SetID("d")));
  EXPECT_EQ(StoredReports(), "c\n");

  // A failing store stops before the stored reports.
  auto missing = checks_->Delete(kCtx, certcheck::SetID("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(certcheck::kSetNotFound));
  auto no_folder = checks_->DeleteFolder(kCtx, "Gone");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().Is(certcheck::kFolderNotFound)) << no_folder.error().Message();
  EXPECT_EQ(StoredReports(), "c\n");

  ASSERT_TRUE(checks_->Move(kCtx, certcheck::SetID("c"), "Moved"));
  EXPECT_EQ(checks_->Get(kCtx, certcheck::SetID("c"))->folder, "Moved");
}

TEST_F(CertSetCasesTest, DeletingASetEndsItsRunningCheckWithoutAReport) {
  auto set = Saved(SetNamed("Shop", "shop"));
  auto run = std::async(std::launch::async, [&] { return checks_->Run(kCtx, set.id); });
  // Lets a run that Delete left behind end before the future's destructor waits for it.
  struct Released {
    GateProber& prober;
    ~Released() { prober.Release(); }
  } released{*prober_};
  prober_->WaitEntered();
  auto tree = checks_->Tree(kCtx);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_TRUE((*tree)[0].running);

  ASSERT_TRUE(checks_->Delete(kCtx, set.id));
  // Delete waited for the run to end; its call returns a moment later, on its own thread.
  EXPECT_FALSE(checks_->Progress(set.id));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto ran = run.get();
  ASSERT_FALSE(ran);
  EXPECT_TRUE(l10n::IsCanceled(ran.error())) << ran.error().Message();
  EXPECT_EQ(StoredReports(), "\n");
}

TEST_F(CertSetCasesTest, ReportPageOfTheLastReport) {
  auto set = Saved(SetNamed("Shop <&>", "shop"));
  auto never = checks_->ReportHTML(kCtx, set.id);
  ASSERT_FALSE(never);
  EXPECT_TRUE(never.error().Is(kCertNoReport));
  EXPECT_EQ(never.error().Message(), "this certificate check hasn’t run yet: run the check first");
  EXPECT_TRUE(checks_->LastReport(kCtx, set.id).error().Is(certcheck::kNoSnapshot));

  Ran(set.id, ReportTitled("Shop <&>"));
  set.name = "Shop renamed";
  set = Saved(set);
  auto page = checks_->ReportHTML(kCtx, set.id);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->set_name, "Shop renamed");
  EXPECT_EQ(page->checked_at, base::ParseTime("2026-03-04T10:00:00Z").value());
  EXPECT_NE(page->html.find("<h1>Shop &lt;&amp;&gt;</h1>"), std::string::npos);
  EXPECT_NE(page->html.find("Varnholt Dravo 1.2.3"), std::string::npos);
  auto last = checks_->LastReport(kCtx, set.id);
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->report.empty());

  ASSERT_EQ(Sql("UPDATE cert_check_runs SET report = '{\"version\": \"three\"'"), "");
  auto broken = checks_->ReportHTML(kCtx, set.id);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Key(), "core.certchecks-scenarios.error.read-report");
  EXPECT_NE(broken.error().Message().find("couldn’t read the certificate report: "),
            std::string::npos);

  ASSERT_EQ(Sql("UPDATE cert_check_runs SET version = 2"), "");
  auto stale = checks_->ReportHTML(kCtx, set.id);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(kCertReportStale));

  auto unknown = checks_->ReportHTML(kCtx, certcheck::SetID("nope"));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(certcheck::kSetNotFound));
}

TEST_F(CertSetCasesTest, EveryOperationButDraftAndCatalogNeedsAWorkspace) {
  auto set = Saved(SetNamed("Shop", "shop"));
  open_ = false;
  const certcheck::SetID id("shop");
  const std::vector<std::pair<const char*, l10n::Result<void>>> calls = {
      {"tree", Outcome(checks_->Tree(kCtx))},
      {"get", Outcome(checks_->Get(kCtx, id))},
      {"save", Outcome(checks_->Save(kCtx, "", set))},
      {"overwrite", Outcome(checks_->Overwrite(kCtx, "", set))},
      {"delete", checks_->Delete(kCtx, id)},
      {"move", checks_->Move(kCtx, id, "x")},
      {"create folder", Outcome(checks_->CreateFolder(kCtx, "", "x"))},
      {"rename folder", Outcome(checks_->RenameFolder(kCtx, "x", "y"))},
      {"move folder", Outcome(checks_->MoveFolder(kCtx, "x", ""))},
      {"delete folder", checks_->DeleteFolder(kCtx, "x")},
      {"last report", Outcome(checks_->LastReport(kCtx, id))},
      {"report page", Outcome(checks_->ReportHTML(kCtx, id))},
  };
  for (const auto& [name, result] : calls) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().Is(kNoWorkspace));
  }
  EXPECT_FALSE(checks_->Draft("x").id.String().empty());
  EXPECT_EQ(checks_->Catalog().android.size(), 14u);
  open_ = true;
  EXPECT_TRUE(checks_->Get(kCtx, id));
}

}  // namespace
}  // namespace dravo::app
