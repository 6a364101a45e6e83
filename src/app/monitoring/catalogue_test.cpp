/*
 * Runs the monitoring engine against a workspace in a temporary directory and checks what the
 * catalogue, stand runs and insight calls leave behind. The fixture wires the engine to that
 * workspace and collects the editor records it sends out. Tests seed environments, folder stands
 * and monitors through the helpers, start the schedule where they need one, act, and then compare
 * results with files on disk and rows read through the sqlite3 command. Where real responses
 * matter, a small local Python server answers with a fixed status and body. Order matters: a check
 * needs a started schedule, and stands need their environments saved first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/monitoring/catalogue/monitor_draft.h"
#include "app/monitoring/checks/monitoring_errors.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "app/shared/errors.h"
#include "domain/chain/chain.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/command.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
const base::Context kCtx = base::Context::Background();

// Resolves against DRAVO_SOURCE_DIR and falls back to the current directory when it is unset, so a
// run without the variable has to start in the source root.
std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

// Reads in binary mode so that comparisons see the exact bytes. A file that can't be opened gives
// an empty string, not a failure.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The status server of testdata, answering every request with `status`.
class Origin {
 public:
  // `body`: a JSON value to answer with.
  explicit Origin(int status, std::string_view body = R"({"ok": true})") {
    // The members are built before this body runs, so the server process object already exists
    // when its mode file is written. The temporary stream closes at the end of the statement, so
    // the file is complete when the constructor returns. The body goes in unquoted and must itself
    // be valid JSON.
    std::ofstream(dir_.File("mode.json"))
        << R"({"status": )" << status << R"(, "body": )" << body << "}";
  }
  std::string Url() const { return "http://" + peer_.Origin() + "/health"; }
  std::string Base() const { return "http://" + peer_.Origin(); }

 private:
  // Must stay declared before peer_: its path is an argument of the server command, and members
  // are destroyed in reverse, so the directory outlasts the server.
  dravo::testing::TempDir dir_{"catalogue-origin"};
  dravo::testing::Peer peer_{
      {"python3", Source("src/app/monitoring/testdata/status_server.py"), dir_.path().string()}};
};

// One call of the engine's record_editor hook, copied so that a test can look at it later.
struct EditorRecord {
  std::string kind;
  std::vector<std::string> ids;
  std::string editor;
};

// Gives each test its own directory, workspace and engine. The engine is built but not started, so
// a test can seed files first and call StartSchedule when it wants targets planned.
class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() {
    // Untrusted: nothing is checked unless a test asks.
    workspace_ = std::make_shared<testing::FolderWorkspace>(dir_.path(), false);
    MonitoringDeps deps;
    deps.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
    // The hooks capture this, so they may run only while the fixture's members are alive; the
    // destructor sees to that by stopping the engine.
    deps.workspace = [this]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
      return workspace_;
    };
    deps.editor = [](const base::Context&) { return std::string("ada"); };
    deps.record_editor = [this](const base::Context&, std::string_view kind,
                                const std::vector<std::string>& ids, std::string_view editor,
                                base::Time) -> l10n::Result<void> {
      std::lock_guard lock(mu_);
      records_.push_back({std::string(kind), ids, std::string(editor)});
      return {};
    };
    engine_ = std::make_unique<MonitoringEngine>(std::move(deps));
  }
  // The stop has to be explicit. mu_ and records_ are declared after engine_ and so are destroyed
  // before it, and a check or save still running could otherwise call a hook that uses them.
  ~CatalogueTest() override { engine_->Stop(); }

  void StartSchedule() { engine_->Start(kCtx, workspace_); }
  vault::Monitors& Store() { return workspace_->Monitors(); }
  fs::path MonitorsRoot() const { return dir_.path() / "monitors" / "uptime"; }
  // Every file below the monitors root with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(MonitorsRoot())) {
      if (item.is_regular_file()) files[item.path().string()] = Bytes(item.path());
    }
    return files;
  }
  // Asks the database through the sqlite3 command line tool, so the answer doesn't pass through
  // the engine's own reading code. Each row ends in a newline, which is why expected values look
  // like "3\n".
  std::string Sql(const std::string& query) const {
    return dravo::testing::Shell("sqlite3 " +
                                 dravo::testing::Quoted(workspace_->Database().string()) + " " +
                                 dravo::testing::Quoted(query))
        .output;
  }
  // The name defaults to the id. A failed ASSERT in a helper leaves only the helper, so the test
  // itself carries on after it.
  void SaveEnvironment(const std::string& id, const std::string& name = "") {
    apiclient::Environment environment;
    environment.id = apiclient::EnvironmentID(id);
    environment.name = name.empty() ? id : name;
    auto saved = workspace_->Environments().Save(kCtx, environment);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // Creates the folder itself, so no monitor has to be in it yet, and overwrites without a
  // revision. The environments named must have been saved before, or the save is refused.
  void SaveStands(const std::string& folder, const std::vector<uptime::Stand>& stands) {
    fs::create_directories(MonitorsRoot() / folder);
    auto saved = engine_->Catalogue().Settings().SaveFolderStands(
        kCtx, folder, {.version = 1, .stands = stands}, "", true);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // The default address is for tests that don't look at the outcome of a check. On failure the
  // unsaved draft is returned, so the caller still has a value while the test is marked as failed.
  vault::MonitorEntry Add(const std::string& name, const std::string& folder,
                          const std::string& url = "http://127.0.0.1:9/") {
    vault::MonitorEntry draft = engine_->Catalogue().Making().Draft(name);
    draft.request.url = url;
    auto saved = engine_->Catalogue().Monitors().Save(kCtx, folder, draft);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? *saved : draft;
  }
  // The interval of 300 seconds differs from the 60 of a draft on purpose of the bulk test, where
  // the two form the ends of the interval spread.
  vault::MonitorEntry AddChain(const std::string& name, const std::string& folder) {
    vault::MonitorEntry entry;
    entry.name = name;
    entry.chain = "checkout";
    entry.interval_seconds = 300;
    auto saved = engine_->Catalogue().Monitors().Save(kCtx, folder, entry);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? *saved : entry;
  }
  // Returns a copy taken under the lock, so the caller can walk it while the hook adds more.
  std::vector<EditorRecord> Records() {
    std::lock_guard lock(mu_);
    return records_;
  }

  // Declared first and therefore destroyed last, after the workspace and engine that work inside
  // it.
  dravo::testing::TempDir dir_{"catalogue"};
  std::shared_ptr<testing::FolderWorkspace> workspace_;
  std::unique_ptr<MonitoringEngine> engine_;
  std::mutex mu_;
  std::vector<EditorRecord> records_;
};

TEST_F(CatalogueTest, DraftsCarryTheDefaultsAndNeverTheSourceRequestsIdentifier) {
  workspace_->SetActiveEnvironment("staging");
  const vault::MonitorEntry draft = engine_->Catalogue().Making().Draft("Health");
  EXPECT_EQ(draft.name, "Health");
  EXPECT_EQ(draft.request.name, "Health");
  EXPECT_EQ(draft.environment_id, "staging");
  EXPECT_EQ(draft.interval_seconds, 60);
  EXPECT_EQ(draft.retries, 1);
  EXPECT_EQ(draft.retry_interval_seconds, 20);
  EXPECT_EQ(draft.slow_ms, 0);
  EXPECT_FALSE(draft.paused);
  ASSERT_EQ(draft.assertions.size(), 1u);
  EXPECT_EQ(draft.assertions[0].kind, "status");
  EXPECT_EQ(draft.assertions[0].value, "200-299");
  EXPECT_EQ(draft.request.method, "GET");
  EXPECT_EQ(draft.request.settings.timeout_ms, 30000);
  EXPECT_TRUE(draft.request.settings.follow_redirects);
  EXPECT_EQ(draft.id.String().size(), 36u);
  // A second draft of the same name must get another id, so names don't decide identity.
  EXPECT_NE(draft.id, engine_->Catalogue().Making().Draft("Health").id);

  // A source with a blank name, a lower-case method and spaces around its URL shows the tidying:
  // the name becomes "New monitor", the method POST, and the URL loses its spaces.
  apiclient::Request source = BlankRequest("  ");
  source.method = "post";
  source.url = " https://shop.test/orders ";
  auto made = engine_->Catalogue().Making().FromRequest(kCtx, "", source);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->name, "New monitor");
  EXPECT_EQ(made->request.method, "POST");
  EXPECT_EQ(made->request.url, "https://shop.test/orders");
  // The monitor holds a request of its own. Sharing the id would tie it to the request it was made
  // from.
  EXPECT_NE(made->request.id, source.id);
  EXPECT_EQ(made->environment_id, "staging");

  // Without a workspace the draft has no environment.
  MonitoringEngine bare(MonitoringDeps{});
  // Drafting works without a workspace because it writes nothing; only the save that follows needs
  // one and is refused.
  EXPECT_EQ(bare.Catalogue().Making().Draft("x").environment_id, "");
  auto refused = bare.Catalogue().Monitors().Save(kCtx, "", bare.Catalogue().Making().Draft("x"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kNoWorkspace));
}

TEST_F(CatalogueTest, SaveChecksTheRevisionUnlessOverwritingAndRecordsTheEditor) {
  StartSchedule();
  vault::MonitorEntry entry = engine_->Catalogue().Making().Draft("Health");
  // An entry without an id is given one by the save, which the length check below confirms.
  entry.id = {};
  auto first = engine_->Catalogue().Monitors().Save(kCtx, "", entry);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->id.String().size(), 36u);
  EXPECT_EQ(engine_->States().size(), 1u);  // the schedule reloaded

  // Copies the saved entry together with its revision, which still matches the file, so this save
  // passes.
  vault::MonitorEntry edited = *first;
  edited.interval_seconds = 120;
  auto second = engine_->Catalogue().Monitors().Save(kCtx, "", edited);
  ASSERT_TRUE(second) << second.error().Message();

  vault::MonitorEntry stale = *first;  // still the first revision
  stale.interval_seconds = 300;
  auto refused = engine_->Catalogue().Monitors().Save(kCtx, "", stale);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(vault::kMonitorChanged));
  EXPECT_EQ(engine_->Catalogue().Monitors().Get(kCtx, first->id)->interval_seconds, 120);

  // The same stale entry that was just refused goes through here, so the only difference is that
  // the revision is not compared.
  auto forced = engine_->Catalogue().Monitors().Overwrite(kCtx, "", stale);
  ASSERT_TRUE(forced) << forced.error().Message();
  EXPECT_EQ(engine_->Catalogue().Monitors().Get(kCtx, first->id)->interval_seconds, 300);

  const auto records = Records();
  // The first save, the edit and the overwrite make three.
  ASSERT_EQ(records.size(), 3u);  // the refused save records nothing
  for (const EditorRecord& record : records) {
    EXPECT_EQ(record.kind, "monitor");
    EXPECT_EQ(record.ids, std::vector<std::string>{first->id.String()});
    EXPECT_EQ(record.editor, "ada");
  }
  auto missing = engine_->Catalogue().Monitors().Get(kCtx, uptime::MonitorID("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(uptime::kNotFound));
}

// Makes monitors by four routes, collects their ids in made, and compares that set with the ids
// the editor hook received. A route that bypassed the usual save would be absent from the records
// or from the schedule.
TEST_F(CatalogueTest, MonitorsMadeFromElsewhereAreSavedAsTheCatalogueSavesThem) {
  StartSchedule();
  vault::Collections& collections = workspace_->Collections();
  auto shop = collections.CreateFolder(kCtx, "", "Shop");
  ASSERT_TRUE(shop) << shop.error().Message();
  apiclient::Request request = apiclient::NewRequest(apiclient::RequestID("r1"), "health");
  request.url = "https://shop.test/health";
  ASSERT_TRUE(collections.Save(kCtx, *shop, request));
  chain::Chain checkout;
  checkout.id = "c1";
  checkout.name = "checkout";
  checkout.save_to = std::string(chain::kSaveToRun);
  chain::Step step;
  step.id = chain::StepID("s1");
  step.request = request.id;
  checkout.steps.push_back(std::move(step));
  // The chain is saved in the root and not in Shop, so importing Shop later finds one request and
  // creates one monitor.
  ASSERT_TRUE(collections.SaveChain(kCtx, "", checkout));

  std::set<std::string> made;
  auto from_request = engine_->Catalogue().Making().FromRequest(kCtx, "", request);
  ASSERT_TRUE(from_request) << from_request.error().Message();
  made.insert(from_request->id.String());
  auto from_collection = engine_->Catalogue().Making().FromCollection(kCtx, request.id, "");
  ASSERT_TRUE(from_collection) << from_collection.error().Message();
  made.insert(from_collection->id.String());
  auto from_chain = engine_->Catalogue().Making().FromChain(kCtx, checkout.id, "");
  ASSERT_TRUE(from_chain) << from_chain.error().Message();
  made.insert(from_chain->id.String());
  auto imported = engine_->Catalogue().Making().FromCollectionFolder(kCtx, *shop);
  ASSERT_TRUE(imported) << imported.error().Message();
  ASSERT_EQ(imported->created, 1);
  // The import reports a folder and a count, not ids, so the new monitor's id is looked up through
  // the folder.
  auto in_folder = engine_->Catalogue().Monitors().IDsIn(kCtx, imported->folder);
  ASSERT_TRUE(in_folder && in_folder->size() == 1u);
  made.insert(in_folder->front().String());

  // Every one was recorded as the editor's, and the schedule knows each.
  std::set<std::string> recorded;
  for (const EditorRecord& record : Records()) {
    EXPECT_EQ(record.kind, "monitor");
    EXPECT_EQ(record.editor, "ada");
    recorded.insert(record.ids.begin(), record.ids.end());
  }
  EXPECT_EQ(recorded, made);
  EXPECT_EQ(engine_->States().size(), made.size());
}

// Starts with one running and one paused monitor, so that a single call meets both cases.
TEST_F(CatalogueTest, PausingWritesOnlyMonitorsNotYetInTheWantedState) {
  StartSchedule();
  const vault::MonitorEntry a = Add("a", "");
  vault::MonitorEntry b = Add("b", "team");
  b.paused = true;
  ASSERT_TRUE(engine_->Catalogue().Monitors().Save(kCtx, "", b));
  // Taken after the setup, with the records cleared next, so that only the SetPaused calls below
  // are measured.
  const auto before = Files();
  records_.clear();

  ASSERT_TRUE(engine_->Catalogue().Settings().SetPaused(kCtx, {a.id, b.id}, true));
  const auto paused = Files();
  int rewritten = 0;
  // Adds one for a file whose bytes differ. Only a changes, since b was paused already. at()
  // throws if a file appears under a new path, so that would fail the test too.
  for (const auto& [path, bytes] : paused) rewritten += before.at(path) != bytes;
  EXPECT_EQ(rewritten, 1);
  EXPECT_TRUE(engine_->Catalogue().Monitors().Get(kCtx, a.id)->paused);
  EXPECT_EQ(Records().size(), 1u);
  for (const MonitorState& state : engine_->States()) EXPECT_EQ(state.status, "paused");

  // Repeating the call finds both monitors paused, and the files must stay identical to the byte.
  ASSERT_TRUE(engine_->Catalogue().Settings().SetPaused(kCtx, {a.id, b.id}, true));
  EXPECT_EQ(Files(), paused);

  ASSERT_TRUE(engine_->Catalogue().Settings().SetPaused(kCtx, {a.id}, false));
  EXPECT_FALSE(engine_->Catalogue().Monitors().Get(kCtx, a.id)->paused);
  EXPECT_TRUE(engine_->Catalogue().Monitors().Get(kCtx, b.id)->paused);
  // An id that matches no monitor makes the call fail; it isn't skipped.
  auto unknown = engine_->Catalogue().Settings().SetPaused(kCtx, {uptime::MonitorID("nope")}, true);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(uptime::kNotFound));
}

// The folder names "a" and "ab" share a prefix on purpose: a lookup of "a" has to match whole path
// parts.
TEST_F(CatalogueTest, MovedMonitorsKeepTheirBytesAndFoldersTakeTheirSubfolders) {
  const vault::MonitorEntry a = Add("a", "");
  const vault::MonitorEntry b = Add("b", "ab");
  const vault::MonitorEntry c = Add("c", "a");
  const std::string bytes = Bytes(MonitorsRoot() / "a.monitor.json");
  // Neither the folder "a/inner" nor its directory was made by hand, so the move has to create it.
  ASSERT_TRUE(engine_->Catalogue().Monitors().Move(kCtx, a.id, "a/inner"));
  EXPECT_EQ(Bytes(MonitorsRoot() / "a" / "inner" / "a.monitor.json"), bytes);
  const auto moved = engine_->Catalogue().Monitors().Get(kCtx, a.id);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->folder, "a/inner");

  auto in_a = engine_->Catalogue().Monitors().IDsIn(kCtx, "a");
  ASSERT_TRUE(in_a);
  // Monitor a is now in a/inner and c is in a, so both belong; b in ab must not. Comparing sets
  // leaves the order of the ids open.
  EXPECT_EQ(std::set<uptime::MonitorID>(in_a->begin(), in_a->end()),
            (std::set<uptime::MonitorID>{a.id, c.id}));
  auto all = engine_->Catalogue().Monitors().IDsIn(kCtx, "");
  ASSERT_TRUE(all);
  EXPECT_EQ(std::set<uptime::MonitorID>(all->begin(), all->end()),
            (std::set<uptime::MonitorID>{a.id, b.id, c.id}));
}

// Builds history under three target ids of one monitor plus a second monitor that must survive,
// then counts rows before and after the delete. Counting before proves that the zeros afterwards
// mean something.
TEST_F(CatalogueTest, DeletingAMonitorForgetsEveryTargetsHistoryAndExchanges) {
  Origin origin(503);  // failures keep their exchanges
  SaveEnvironment("e1");
  SaveEnvironment("e2");
  // Two stands give the monitor in shop two targets, which with the one outside makes the three
  // checks expected below.
  SaveStands("shop", {{"e1", true}, {"e2", false}});
  const vault::MonitorEntry gone = Add("gone", "shop", origin.Url());
  const vault::MonitorEntry kept = Add("kept", "", origin.Url());
  StartSchedule();
  // An empty list means every monitor.
  auto checked = engine_->CheckNow(kCtx, {});
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->size(), 3u);
  // A stand removed before: its history is no longer in the schedule.
  uptime::Beat old;
  // A stand's target id is the monitor id, "~" and the environment id. No stand e0 exists, so this
  // history can be found only by the monitor's prefix and not through the planned targets.
  old.monitor_id = uptime::TargetID(gone.id.String() + "~e0");
  old.at = base::Now();
  old.status = "up";
  ASSERT_TRUE(workspace_->Checks()->SaveBeat(kCtx, old));

  // The LIKE pattern matches the bare monitor id as well as its ids with a stand after them.
  const std::string prefix = gone.id.String() + "%";
  // Returns eleven counts, one per line: six tables searched by the monitor id and five searched
  // for orphans.
  auto rows_of_gone = [&] {
    std::string counts;
    for (const char* table : {"monitor_keys", "monitor_beats", "monitor_hours", "monitor_days",
                              "monitor_incidents", "monitor_shapes"}) {
      counts += Sql(std::string("SELECT count(*) FROM ") + table + " WHERE monitor_id LIKE '" +
                    prefix + "';");
    }
    // These tables point at monitor_keys by its key and hold no monitor id. Once the key row is
    // gone the prefix can't find them, so what is counted is rows whose key no longer exists.
    for (const char* table : {"monitor_checks", "monitor_server_hours", "monitor_server_days",
                              "monitor_unstable", "monitor_unstable_ready"}) {
      counts += Sql(std::string("SELECT count(*) FROM ") + table +
                    " WHERE monitor NOT IN (SELECT key FROM monitor_keys);");
    }
    return counts;
  };
  // Counts uptime exchanges that no check of the kept monitor refers to. Before the delete these
  // are the two failed checks of the other monitor on e1 and e2.
  const std::string exchanges_of_gone =
      "SELECT count(*) FROM exchanges WHERE origin = 'uptime' AND id NOT IN (SELECT exchange FROM "
      "monitor_checks c JOIN monitor_keys k ON c.monitor = k.key WHERE k.monitor_id = '" +
      kept.id.String() + "');";
  // Three keys: e1, e2 and the removed e0.
  ASSERT_EQ(Sql("SELECT count(*) FROM monitor_keys WHERE monitor_id LIKE '" + prefix + "';"),
            "3\n");
  ASSERT_EQ(Sql(exchanges_of_gone), "2\n");

  ASSERT_TRUE(engine_->Catalogue().Monitors().Delete(kCtx, gone.id));
  std::string zeros;
  // One zero for each of the six and five tables counted above.
  for (int i = 0; i < 11; ++i) zeros += "0\n";
  EXPECT_EQ(rows_of_gone(), zeros);
  EXPECT_EQ(Sql(exchanges_of_gone), "0\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_keys WHERE monitor_id = '" + kept.id.String() + "';"),
            "1\n");
  // The exchange of the kept monitor remains, so the delete did not simply clear the table.
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE origin = 'uptime';"), "1\n");
  EXPECT_EQ(engine_->States().size(), 1u);
  EXPECT_FALSE(engine_->Catalogue().Monitors().Get(kCtx, gone.id));
}

// "shopping" begins with "shop" but is another folder, so its monitor must keep its history when
// "shop" is deleted.
TEST_F(CatalogueTest, DeletingAFolderForgetsTheHistoryOfItsSubfolders) {
  Origin origin(200);
  const vault::MonitorEntry inner = Add("inner", "shop/inner", origin.Url());
  const vault::MonitorEntry outside = Add("outside", "shopping", origin.Url());
  StartSchedule();
  ASSERT_EQ(engine_->CheckNow(kCtx, {})->size(), 2u);
  ASSERT_TRUE(engine_->Catalogue().Monitors().DeleteFolder(kCtx, "shop"));
  // The query has no filter, so this also shows that no other key is left.
  EXPECT_EQ(Sql("SELECT monitor_id FROM monitor_keys;"), outside.id.String() + "\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_checks;"), "1\n");
  EXPECT_FALSE(engine_->Catalogue().Monitors().Get(kCtx, inner.id));
  EXPECT_FALSE(fs::exists(MonitorsRoot() / "shop"));
}

// Puts two request monitors and one chain monitor in the folder and one more below it, so that
// scope and applicability are tested apart.
TEST_F(CatalogueTest, BulkSlowLimitAppliesToRequestMonitorsAndLeavesChainFilesAlone) {
  StartSchedule();
  const vault::MonitorEntry one = Add("one", "api");
  const vault::MonitorEntry two = Add("two", "api");
  AddChain("flow", "api");
  const vault::MonitorEntry deep = Add("deep", "api/v2");
  auto view = engine_->Catalogue().Settings().FolderSettings(kCtx, "api", false);
  ASSERT_TRUE(view) << view.error().Message();
  // Without subfolders the scope is one, two and flow. The monitor in api/v2 is only counted as
  // inner.
  EXPECT_EQ(view->monitors, 3);
  EXPECT_EQ(view->requests, 2);
  EXPECT_EQ(view->chains, 1);
  EXPECT_EQ(view->inner, 1);
  EXPECT_EQ(view->spread.slow.applies, 2);
  // The drafts bring 60 and the chain monitor 300.
  EXPECT_EQ(view->spread.interval.min, 60);
  EXPECT_EQ(view->spread.interval.max, 300);
  const fs::path chain_file = MonitorsRoot() / "api" / "flow.monitor.json";
  const std::string chain_bytes = Bytes(chain_file);
  // Drops the records of the setup, so the count below is that of the bulk change alone.
  records_.clear();

  uptime::Patch patch;
  patch.slow_ms = 800;
  // The revision comes from the view just read, and overwriting is off, so this passes only while
  // the folder is as the view showed it.
  auto update = engine_->Catalogue().Settings().UpdateFolder(kCtx, "api", false, view->revision,
                                                             false, patch);
  ASSERT_TRUE(update) << update.error().Message();
  // Three monitors are in scope, two change, and the chain monitor is the one skipped, because a
  // slow limit doesn't apply to it.
  EXPECT_EQ(update->monitors, 3);
  EXPECT_EQ(update->changed, 2);
  EXPECT_EQ(update->fields,
            (std::vector<FieldUpdate>{{.field = "slow", .applied = 2, .skipped = 1}}));
  EXPECT_EQ(Bytes(chain_file), chain_bytes);
  EXPECT_EQ(engine_->Catalogue().Monitors().Get(kCtx, one.id)->slow_ms, 800);
  EXPECT_EQ(engine_->Catalogue().Monitors().Get(kCtx, two.id)->slow_ms, 800);
  EXPECT_EQ(engine_->Catalogue().Monitors().Get(kCtx, deep.id)->slow_ms, 0);
  // The whole bulk change is one record listing the changed monitors, not one record per monitor.
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].ids, (std::vector<std::string>{one.id.String(), two.id.String()}));

  // The revision read before the change is stale now.
  auto stale = engine_->Catalogue().Settings().UpdateFolder(kCtx, "api", false, view->revision,
                                                            false, patch);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(kMonitorFolderChanged));
  // Values already in place change nothing, yet the fields are counted.
  const auto files = Files();
  // The empty revision is accepted because overwriting is on. The limit is 800 already, so changed
  // is 0 while the field counts stay at 2 applied and 1 skipped.
  auto same = engine_->Catalogue().Settings().UpdateFolder(kCtx, "api", false, "", true, patch);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(same->changed, 0);
  EXPECT_EQ(same->fields, update->fields);
  EXPECT_EQ(Files(), files);
}

TEST_F(CatalogueTest, TheFolderRevisionCoversExactlyTheMonitorsInScope) {
  const vault::MonitorEntry a = Add("a", "api");
  const vault::MonitorEntry b = Add("b", "api/v2");
  auto flat = engine_->Catalogue().Settings().FolderSettings(kCtx, "api", false);
  auto nested = engine_->Catalogue().Settings().FolderSettings(kCtx, "api", true);
  ASSERT_TRUE(flat && nested);
  // Rebuilds the revision outside the engine: one line per monitor with its id and own revision,
  // hashed with SHA-256 and cut to the first 32 hex digits. printf %s adds nothing to the text,
  // and the newline that cut prints is matched by the one added to the value.
  const std::string lines =
      a.id.String() + " " + engine_->Catalogue().Monitors().Get(kCtx, a.id)->revision + "\n";
  EXPECT_EQ(flat->revision + "\n",
            dravo::testing::Shell("printf %s " + dravo::testing::Quoted(lines) +
                                  " | sha256sum | cut -c1-32")
                .output);
  EXPECT_EQ(nested->monitors, 2);
  EXPECT_NE(nested->revision, flat->revision);

  uptime::Patch patch;
  patch.interval_seconds = 120;
  // Nothing has changed on disk, yet the revision read without subfolders doesn't fit a change
  // that includes them.
  auto wrong_scope =
      engine_->Catalogue().Settings().UpdateFolder(kCtx, "api", true, flat->revision, false, patch);
  ASSERT_FALSE(wrong_scope);
  EXPECT_TRUE(wrong_scope.error().Is(kMonitorFolderChanged));

  nested = engine_->Catalogue().Settings().FolderSettings(kCtx, "api", true);
  Add("c", "api");  // added while the editor is open
  // The new monitor adds a line to the hashed text, so the earlier revision no longer matches
  // although a and b are untouched.
  auto added = engine_->Catalogue().Settings().UpdateFolder(kCtx, "api", true, nested->revision,
                                                            false, patch);
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().Is(kMonitorFolderChanged));
  // With overwriting on, the same old revision goes through and the change reaches a, b and the
  // newly added c, from 60 to 120 seconds.
  auto applied = engine_->Catalogue().Settings().UpdateFolder(kCtx, "api", true, nested->revision,
                                                              true, patch);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(applied->changed, 3);

  // A folder whose monitors all lie below it shows them, but has nothing to change itself.
  Add("d", "outer/inner");
  auto outer = engine_->Catalogue().Settings().FolderSettings(kCtx, "outer", false);
  ASSERT_TRUE(outer) << outer.error().Message();
  EXPECT_EQ(outer->monitors, 0);
  EXPECT_EQ(outer->inner, 1);
  // Reading this folder works because of the monitor below it, but changing it without subfolders
  // has nothing to act on and is refused.
  EXPECT_TRUE(engine_->Catalogue()
                  .Settings()
                  .UpdateFolder(kCtx, "outer", false, outer->revision, false, patch)
                  .error()
                  .Is(kFolderEmpty));
  // A folder that exists without monitors and a folder that doesn't exist give different errors.
  ASSERT_TRUE(engine_->Catalogue().Monitors().CreateFolder(kCtx, "", "empty"));
  EXPECT_TRUE(
      engine_->Catalogue().Settings().FolderSettings(kCtx, "empty", true).error().Is(kFolderEmpty));
  EXPECT_TRUE(engine_->Catalogue()
                  .Settings()
                  .FolderSettings(kCtx, "missing", true)
                  .error()
                  .Is(uptime::kFolderNotFound));
}

// Walks one folder through a refused save, an inherited view and a cleared list, using the same
// view revision throughout.
TEST_F(CatalogueTest, StandsNamingAnUnknownEnvironmentAreRefusedAndTheFileKept) {
  SaveEnvironment("e1");
  SaveEnvironment("e2");
  SaveStands("shop", {{"e1", true}, {"e2", false}});
  const fs::path file = MonitorsRoot() / "shop" / "folder.json";
  const std::string bytes = Bytes(file);
  auto view = engine_->Catalogue().Settings().FolderStands(kCtx, "shop");
  ASSERT_TRUE(view) << view.error().Message();

  // The environment goes while the folder file still names it. The revision sent is current, so
  // the refusal can only come from the environment check.
  ASSERT_TRUE(workspace_->Environments().Delete(kCtx, apiclient::EnvironmentID("e2")));
  auto refused = engine_->Catalogue().Settings().SaveFolderStands(
      kCtx, "shop", {.version = 1, .stands = {{"e1", true}, {"e2", true}}}, view->revision, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kStandEnvironmentUnknown));
  EXPECT_EQ(Bytes(file), bytes);

  // Chosen: the effective stands that are in the remembered choice.
  auto choice = engine_->Catalogue().Settings().SetStandsChoice({"e2", "", "e2", "e9"});
  ASSERT_TRUE(choice);
  EXPECT_EQ(*choice, (std::vector<std::string>{"e2", "e9"}));
  EXPECT_EQ(*engine_->Catalogue().Settings().StandsChoice(), *choice);
  // The inner folder has no file of its own, so its stands come from shop.
  fs::create_directories(MonitorsRoot() / "shop" / "inner");
  auto inherited = engine_->Catalogue().Settings().FolderStands(kCtx, "shop/inner");
  ASSERT_TRUE(inherited) << inherited.error().Message();
  EXPECT_EQ(inherited->from, "shop");
  // e9 is no stand and e1 wasn't chosen. e2 still counts, because its stand is listed although its
  // environment has been deleted.
  EXPECT_EQ(inherited->chosen, std::vector<std::string>{"e2"});

  // No stands need no environment check and let the folder inherit again.
  auto cleared = engine_->Catalogue().Settings().SaveFolderStands(
      kCtx, "shop", {.version = 1, .stands = {}}, view->revision, false);
  ASSERT_TRUE(cleared) << cleared.error().Message();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Records().back().kind, "monitorFolder");
  EXPECT_EQ(Records().back().ids, std::vector<std::string>{"shop"});
}

// Mixes a monitor that inherits stands from the parent folder, one with its own environment and
// one outside the folder, so the rows show which targets a run picks.
TEST_F(CatalogueTest, StandRunsCheckTheChosenStandsOfEveryMonitorBelowTheFolder) {
  Origin origin(200);
  SaveEnvironment("e1");
  SaveEnvironment("e2");
  SaveStands("shop", {{"e1", true}, {"e2", false}});
  const vault::MonitorEntry staged = Add("staged", "shop/inner", origin.Url());
  vault::MonitorEntry own = engine_->Catalogue().Making().Draft("own");
  own.request.url = origin.Url();
  own.environment_id = "e2";  // its own environment: no stands
  ASSERT_TRUE(engine_->Catalogue().Monitors().Save(kCtx, "shop", own));
  const vault::MonitorEntry elsewhere = Add("elsewhere", "", origin.Url());
  StartSchedule();

  // Only e1 is asked for, so the staged monitor yields one row, not two. The monitor with its own
  // environment is checked all the same, under its plain id without "~".
  auto run =
      engine_->Catalogue().Settings().CheckStands(kCtx, {.folder = "shop", .stands = {"e1"}});
  ASSERT_TRUE(run) << run.error().Message();
  std::map<std::string, bool> rows;
  for (const StandRunRow& row : run->rows) {
    rows[row.target.ID().String()] = row.scheduled;
    EXPECT_EQ(row.beat.status, "up");
    EXPECT_FALSE(row.stands_differ);
  }
  EXPECT_EQ(rows, (std::map<std::string, bool>{{staged.id.String() + "~e1", true},
                                               {own.id.String(), true}}));
  EXPECT_EQ(run->started_by, "ada");
  EXPECT_EQ(*engine_->Catalogue().Settings().StandsChoice(), std::vector<std::string>{"e1"});

  // Nothing in scope still remembers the stands.
  auto empty = engine_->Catalogue().Settings().CheckStands(kCtx, {.stands = {"e2"}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_EQ(empty->duration, std::chrono::nanoseconds(0));
  EXPECT_EQ(*engine_->Catalogue().Settings().StandsChoice(), std::vector<std::string>{"e2"});

  // The workspace is still there after the stop, but a run needs a current schedule and reports
  // kNoWorkspace without one.
  engine_->Stop();
  auto stopped =
      engine_->Catalogue().Settings().CheckStands(kCtx, {.monitors = {elsewhere.id.String()}});
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(kNoWorkspace));
}

// Feeds OverviewStands hand-written states, so no schedule or server is needed and the status
// counts are exact.
TEST_F(CatalogueTest, StandCardsGatherEveryFolderListingAnEnvironment) {
  SaveEnvironment("e1", "Production");
  const std::vector<MonitorState> states = {
      {.environment = "e1", .status = "up"},     {.environment = "e1", .status = "pending"},
      {.environment = "e1", .status = "paused"}, {.environment = "e2", .status = "down"},
      {.environment = "", .status = "down"},
  };
  fs::create_directories(MonitorsRoot() / "a" / "b");
  // Folders exist but none lists a stand, so there are no cards even though the states name
  // environments.
  auto none = OverviewStands(kCtx, *workspace_, states, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  SaveStands("a", {{"e1", false}});
  // Listed by hand: "e2" is not an environment of the workspace.
  std::ofstream(MonitorsRoot() / "a" / "b" / "folder.json")
      << R"({"version": 1, "stands": [{"environmentId": "e1", "scheduled": true},)"
      << R"( {"environmentId": "e2", "scheduled": false}]})";
  auto cards = OverviewStands(kCtx, *workspace_, states, {});
  ASSERT_TRUE(cards) << cards.error().Message();
  ASSERT_EQ(cards->size(), 2u);
  const OverviewStand& production = (*cards)[0];
  EXPECT_EQ(production.name, "Production");
  // Both folders list e1. The outer one has it unscheduled and the inner one scheduled, and one
  // scheduled listing is enough for the card.
  EXPECT_EQ(production.folders, (std::vector<std::string>{"a", "a/b"}));
  EXPECT_TRUE(production.scheduled);
  // Of the three e1 states the paused one isn't counted. That leaves one up and one pending, none
  // failing, and the card shows pending.
  EXPECT_EQ(production.targets, 2);
  EXPECT_EQ(production.passed, 1);
  EXPECT_EQ(production.failing, 0);
  EXPECT_EQ(production.status, "pending");
  const OverviewStand& gone = (*cards)[1];
  // With no environment to take a name from, the card shows the id. The state with an empty
  // environment belongs to no card, so failing is 1 and not 2.
  EXPECT_TRUE(gone.missing);
  EXPECT_EQ(gone.name, "e2");
  EXPECT_FALSE(gone.scheduled);
  EXPECT_EQ(gone.failing, 1);
  EXPECT_EQ(gone.status, "down");
}

// Checks one monitor that answers 200 and one that answers 503, the first of them twice, and reads
// the history back per target id.
TEST_F(CatalogueTest, OverviewAndStatsReadTheHistoryOfEachTarget) {
  Origin good(200);
  Origin bad(503);
  const vault::MonitorEntry up = Add("up", "", good.Url());
  const vault::MonitorEntry failing = Add("failing", "", bad.Url());  // one retry: pending
  StartSchedule();
  ASSERT_EQ(engine_->CheckNow(kCtx, {})->size(), 2u);
  ASSERT_EQ(engine_->CheckNow(kCtx, {up.id.String()})->size(), 1u);
  const uptime::TargetID up_id(up.id.String());
  const uptime::TargetID failing_id(failing.id.String());

  auto overview = engine_->Insight().Overview(kCtx, 10);
  ASSERT_TRUE(overview) << overview.error().Message();
  EXPECT_EQ(overview->states.size(), 2u);
  ASSERT_EQ(overview->recent[up_id].size(), 2u);
  // Beats come newest first, so the higher id leads.
  EXPECT_GT(overview->recent[up_id][0].id, overview->recent[up_id][1].id);
  EXPECT_EQ(overview->uptime[up_id], 1.0);
  // The failing monitor has a retry left and is only pending, yet its share of passed checks is 0.
  EXPECT_EQ(overview->uptime[failing_id], 0.0);
  EXPECT_TRUE(overview->latency.contains(up_id));
  // Latency is built from passed checks, so a target without one has no entry; the same shows as 0
  // samples in its stats below.
  EXPECT_FALSE(overview->latency.contains(failing_id));
  EXPECT_TRUE(overview->stands.empty());

  auto stats = engine_->Insight().Stats(kCtx, up_id, "year");
  ASSERT_TRUE(stats) << stats.error().Message();
  EXPECT_EQ(stats->uptime.day, 1.0);
  EXPECT_EQ(stats->uptime.year, 1.0);
  EXPECT_EQ(stats->latency.samples, 2);
  EXPECT_FALSE(stats->series.empty());
  EXPECT_TRUE(stats->incidents.empty());
  auto failing_stats = engine_->Insight().Stats(kCtx, failing_id, "hour");
  ASSERT_TRUE(failing_stats);
  EXPECT_EQ(failing_stats->uptime.week, 0.0);
  EXPECT_EQ(failing_stats->latency.samples, 0);

  // The 0 asks for the newest beats and the 1 limits the page.
  auto newest = engine_->Insight().Beats(kCtx, up_id, 0, 1);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 1u);
  // Passing the last id seen continues with older beats and leaves out that beat itself: two
  // exist, one was read, one is left.
  auto older = engine_->Insight().Beats(kCtx, up_id, newest->front().id, 10);
  ASSERT_TRUE(older);
  ASSERT_EQ(older->size(), 1u);
  EXPECT_EQ(older->front().id, overview->recent[up_id][1].id);
}

// Gives two stands servers with different bodies and runs until models have formed. The second
// body has the fields a, b and c on top of id, hence a difference of 3.
TEST_F(CatalogueTest, StandRunRowsTellHowFarEachStandsResponseModelIsFromTheReference) {
  Origin reference(200, R"({"id": 1})");
  Origin drifted(200, R"({"id": 1, "a": "x", "b": 2, "c": true})");
  for (const auto& [id, origin] : {std::pair{"e1", &reference}, std::pair{"e2", &drifted}}) {
    apiclient::Environment environment;
    environment.id = apiclient::EnvironmentID(id);
    environment.name = id;
    // Each environment defines base as its own server's address, so the single URL with {{base}}
    // reaches a different server on each stand.
    environment.variables.push_back(
        {.key = "base", .value = origin->Base(), .enabled = true, .secret = false});
    ASSERT_TRUE(workspace_->Environments().Save(kCtx, environment));
  }
  // e1 is listed first and so is the reference the other stand is measured against.
  SaveStands("shop", {{"e1", true}, {"e2", true}});
  const vault::MonitorEntry monitor = Add("health", "shop", "{{base}}/health");
  StartSchedule();

  // Declared outside the loop because the assertions below look at the last run; the error is only
  // a starting value that the first pass replaces.
  l10n::Result<StandRun> run = std::unexpected(kNoWorkspace);
  for (int i = 0; i < 3; ++i) {  // a model forms from three responses
    // No stands in the scope means all of them, which gives two rows a run.
    run = engine_->Catalogue().Settings().CheckStands(kCtx, {.monitors = {monitor.id.String()}});
    ASSERT_TRUE(run) << run.error().Message();
    ASSERT_EQ(run->rows.size(), 2u);
  }
  EXPECT_EQ(run->rows[0].target.environment, "e1");
  // The reference compared with itself has no differing fields.
  EXPECT_EQ(run->rows[0].diff_fields, 0);
  EXPECT_FALSE(run->rows[0].stands_differ);
  EXPECT_EQ(run->rows[1].target.environment, "e2");
  EXPECT_EQ(run->rows[1].diff_fields, 3);
  EXPECT_TRUE(run->rows[1].stands_differ);
}

}  // namespace
}  // namespace dravo::app
