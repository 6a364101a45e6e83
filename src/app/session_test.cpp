/*
 * Exercises a workspace session end to end on a folder, a SQLite file and an event hub of its own,
 * all set up by the test. The fixture writes a workspace called Space, subscribes to two hub
 * events and notes what they report. Tests open a session through it, act on it, then look at the
 * noted events, at the files on disk or, with the sqlite3 tool, at the database. Events may arrive
 * on other threads, so one mutex guards the notes and a condition variable lets tests wait for
 * them. The last test opens no session and drives a bare monitoring core.
 */
#include "app/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/fixtures_test.h"
#include "app/shared/events.h"
#include "app/traffic/listeners.h"
#include "base/event_hub.h"
#include "base/json.h"
#include "domain/certcheck/snapshot.h"
#include "domain/traffic/id.h"
#include "platform/storage/machine/masked_secrets.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/manifest.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/command.h"
#include "testing/exchanges.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

using dravo::testing::ReadFile;

// Runs a query on the workspace database with the sqlite3 tool.
std::string Query(const fs::path& db, const std::string& sql) {
  using dravo::testing::Quoted;
  // The tool ends its rows with a newline, which the loop strips so that a single value compares
  // equal to plain text such as "300".
  std::string out =
      dravo::testing::Shell("sqlite3 " + Quoted(db.string()) + " " + Quoted(sql)).output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

traffic::Exchange Completed(std::string id) {
  return dravo::testing::CompletedExchange(std::move(id), "example.test", "/x", 200);
}

// Members are initialized in the order they are declared, so root_ exists before machine_ is made
// from it, and the subscriptions, declared last, are destroyed first, while the hub, the mutex and
// the lists their callbacks use still exist.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : machine_(machine::Store::New(root_.path() / "machine")) {
    subscribed_.push_back(
        events_->Subscribe<ExchangesRecorded>([this](const ExchangesRecorded& batch) {
          // Runs on the publishing thread and copies the ids, as the batch is valid for this call
          // alone.
          std::lock_guard lock(mu_);
          for (const auto& r : batch.records) saved_.push_back(r.exchange.id.String());
          cv_.notify_all();
        }));
    subscribed_.push_back(
        events_->Subscribe<WorkspaceFilesChanged>([this](const WorkspaceFilesChanged& event) {
          std::lock_guard lock(mu_);
          const auto& areas = event.change.areas;
          // Keeps the workspace id and just the first area, joined by a space, which tests compare
          // with record_.id + " notes".
          files_.push_back(event.workspace + " " + (areas.empty() ? "" : areas.front()));
          cv_.notify_all();
        }));
    folder_ = root_.path() / "space";
    record_.id = traffic::NewID().String();
    record_.name = "Space";
    record_.directory = folder_.string();
    record_.created_at = base::Now();
    record_.capture = workspace::InterceptEverything();
    EXPECT_TRUE(vault::WriteWorkspace(record_.id, record_.name, record_.directory,
                                      record_.created_at, "all", {}));
  }

  // Each call hands out the same hub, machine store and log folder, so sessions opened one after
  // another in a test share their machine state and report to the same listeners.
  SessionHooks Hooks() {
    SessionHooks hooks;
    hooks.local = machine_->For(folder_);
    hooks.logger = testing::FileLogger(root_.path() / "logs");
    hooks.events = events_;
    return hooks;
  }

  // Records a failure and returns null when the session does not open; tests that expect a refusal
  // call Session::Open themselves.
  std::shared_ptr<Session> Open(const base::Context& ctx = {}) {
    auto session = Session::Open(ctx, record_, Hooks());
    EXPECT_TRUE(session) << session.error().Message();
    return session ? *session : nullptr;
  }

  int Logged(std::string_view msg) { return testing::CountLogged(root_.path() / "logs", msg); }
  fs::path Database() const { return vault::Layout(folder_.string()).Database(); }

  TempDir root_;
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
  std::shared_ptr<machine::Store> machine_;
  fs::path folder_;
  workspace::Workspace record_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> saved_;
  std::vector<std::string> files_;
  std::vector<base::Subscription> subscribed_;
};

TEST_F(SessionTest, FolderOpenElsewhereIsRefusedAndHoldsNothing) {
  auto first = Open();
  auto second = Session::Open({}, record_, Hooks());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(vault::kOpenElsewhere)) << second.error().Message();
  EXPECT_TRUE(first->Close());
  // Both the refused attempt and the closed session must have let go of the folder for this to
  // succeed.
  auto third = Open();
  EXPECT_TRUE(third);
}

TEST_F(SessionTest, DatabaseThatDoesNotOpenReleasesTheLock) {
  // The unnamed stream is closed at the end of the statement, so all 8192 bytes are on disk before
  // the open; they lack the header of a SQLite file.
  std::ofstream(Database()) << std::string(8192, 'x');
  auto failed = Session::Open({}, record_, Hooks());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "core.session.error.open-database");
  EXPECT_NE(failed.error().Message().find("“Space”"), std::string::npos);
  fs::remove(Database());
  auto opened = Open();
  EXPECT_TRUE(opened);
}

TEST_F(SessionTest, CloseSavesWhatWasQueuedThenClosesTheDatabase) {
  auto session = Open();
  for (int i = 0; i < 300; ++i)
    session->Traffic().Recorder()->Accept(Completed("q" + std::to_string(i)));
  // Close follows at once with no wait, so exchanges still queued have to be written by it; the
  // second call shows that closing again succeeds.
  EXPECT_TRUE(session->Close());
  EXPECT_TRUE(session->Close());
  // Read without mu_: this relies on Close returning after the last batch has reached the
  // listener.
  EXPECT_EQ(saved_.size(), 300u);
  EXPECT_EQ(Query(Database(), "select count(*) from exchanges"), "300");
  EXPECT_EQ(Query(Database(), "pragma integrity_check"), "ok");
  // A closed session answers instead of crashing, and drops late exchanges quietly.
  session->Traffic().Recorder()->Accept(Completed("late"));
  auto count = session->Core().Exchanges()->Count({}, traffic::Origin());
  EXPECT_FALSE(count);
  auto saved = session->Traffic().SaveMessages({}, traffic::ID("q1"), {traffic::Message{}});
  EXPECT_FALSE(saved);
}

TEST_F(SessionTest, WorkersOutliveTheOpeningCall) {
  std::stop_source opening;
  auto session = Open(base::Context(opening.get_token()));
  // Stops the token the session was opened with; a worker that still followed it would not save
  // the exchange accepted next.
  opening.request_stop();
  session->Traffic().Recorder()->Accept(Completed("a"));
  std::unique_lock lock(mu_);
  // The predicate is tested before the first wait, so a batch saved before the lock was taken is
  // not missed.
  EXPECT_TRUE(cv_.wait_for(lock, 5s, [&] { return !saved_.empty(); }));
}

TEST_F(SessionTest, CaptureRulesAndSkips) {
  auto session = Open();
  EXPECT_TRUE(session->Capture().Intercepts("a.test"));
  // An include list without hosts is refused. The manifest is read after that, so the difference
  // found later comes from the second, accepted call.
  auto refused = session->Capture().SetRules("include", {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(workspace::kCaptureIncludeEmpty));
  const std::string manifest = ReadFile(vault::Layout(folder_.string()).Manifest());

  // Hosts are put in lower case, blanks dropped and duplicates merged: "A.test" and "a.test" leave
  // one entry.
  auto rules = session->Capture().SetRules("include", {"A.test", " ", "a.test"});
  ASSERT_TRUE(rules) << rules.error().Message();
  EXPECT_EQ(rules->hosts, std::vector<std::string>{"a.test"});
  EXPECT_EQ(session->Capture().Skipped(), 0);
  // The port does not count in matching. Each refused call adds one to the skips, so asking twice
  // about b.test gives 2, not 1; Intercepts is thus more than a query.
  EXPECT_TRUE(session->Capture().Intercepts("a.test:443"));
  EXPECT_FALSE(session->Capture().Intercepts("b.test"));
  EXPECT_FALSE(session->Capture().Intercepts("b.test"));
  EXPECT_EQ(session->Capture().Skipped(), 2);
  EXPECT_NE(ReadFile(vault::Layout(folder_.string()).Manifest()), manifest);
  auto reread = vault::ReadWorkspace(folder_.string());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->capture.mode, "include");

  // A name of blanks is refused and leaves both the session and the manifest alone; " Other " is
  // stored trimmed.
  auto renamed = session->Rename("  ");
  EXPECT_FALSE(renamed);
  EXPECT_EQ(session->Workspace().name, "Space");
  EXPECT_EQ(vault::ReadWorkspace(folder_.string())->name, "Space");
  ASSERT_TRUE(session->Rename(" Other "));
  EXPECT_EQ(vault::ReadWorkspace(folder_.string())->name, "Other");
}

TEST_F(SessionTest, MessagesOfAnErasedExchangeAreDroppedSilently) {
  auto session = Open();
  session->Traffic().Recorder()->Accept(Completed("ws"));
  {
    // The block gives mu_ back as soon as the exchange is stored, because the listeners need it on
    // the publishing thread.
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return !saved_.empty(); }));
  }
  traffic::Message message;
  message.exchange_id = traffic::ID("ws");
  message.sequence = 1;
  message.direction = traffic::kDirectionIn;
  message.kind = traffic::kMessageText;
  message.body = "hi";
  message.size = 2;
  auto saved = session->Traffic().SaveMessages({}, message.exchange_id, {message});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_TRUE(*saved);
  // From here on SaveMessages succeeds with the value false and stores nothing. Marking does not
  // delete: message 1 stays, which is why one message is found below rather than none.
  session->Traffic().MarkErased({message.exchange_id});
  message.sequence = 2;
  saved = session->Traffic().SaveMessages({}, message.exchange_id, {message});
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
  auto stored = session->Core().Exchanges()->Messages({}, message.exchange_id, 0, 100);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 1u);
}

TEST_F(SessionTest, FileChangesReachTheRuntimeWithTheWorkspace) {
  auto session = Open();
  std::this_thread::sleep_for(100ms);
  std::ofstream(folder_ / "notes" / "n.md") << "note";
  std::unique_lock lock(mu_);
  ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return !files_.empty(); }));
  EXPECT_EQ(files_.front(), record_.id + " notes");
}

// Monitor files live in the workspace like the other definitions: copies are repaired once the
// workspace is trusted, and changes made outside the program are reported for "monitors".
TEST_F(SessionTest, MonitorFilesAreTheWorkspacesOwn) {
  const fs::path uptime = vault::Layout(folder_.string()).Uptime();
  fs::create_directories(uptime / "api");
  std::ofstream(uptime / "api" / "Health.monitor.json")
      << R"({"id": "m1", "name": "Health", "request": {"url": "https://api.test"}})";
  // A plain copy has the same id m1, and List still returns both files rather than merging them by
  // id.
  fs::copy_file(uptime / "api" / "Health.monitor.json",
                uptime / "api" / "Health copy.monitor.json");
  auto session = Open();
  vault::Monitors& monitors = session->Core().Monitors();
  EXPECT_EQ(monitors.Root(), uptime);
  ASSERT_EQ(monitors.List({})->size(), 2u);
  EXPECT_NE(ReadFile(uptime / "api" / "Health copy.monitor.json").find(R"("id": "m1")"),
            std::string::npos);  // not trusted: left as it is
  ASSERT_TRUE(session->Core().Trust());
  ASSERT_EQ(monitors.List({})->size(), 2u);
  EXPECT_EQ(ReadFile(uptime / "api" / "Health copy.monitor.json").find(R"("id": "m1")"),
            std::string::npos);

  // The watches are in place once the session is open.
  std::ofstream(uptime / "api" / "New.monitor.json") << R"({"id": "m2", "name": "New"})";
  std::unique_lock lock(mu_);
  ASSERT_TRUE(cv_.wait_for(lock, 8s, [&] { return !files_.empty(); }));
  EXPECT_EQ(files_.front(), record_.id + " monitors");
  // Reported before anyone hears of it, so a lookup it prompts finds the new file.
  auto added = monitors.Get({}, uptime::MonitorID("m2"));
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ(added->folder, "api");
}

TEST_F(SessionTest, TemporaryFilesOfWritesCutShortGoAtOpen) {
  const fs::path base = vault::Layout(folder_.string()).Uptime() / "base";
  fs::create_directories(base);
  const fs::path left = base / ".Copy of base 1936 2.monitor.json.4607709546.tmp";
  const fs::path mine = base / "notes.tmp";
  for (const fs::path& p : {left, mine}) {
    std::ofstream(p) << "{\"id\":";
    // Both files get the same age and content, so it is the name that decides; notes.tmp shares
    // the ending .tmp with the other and still has to stay.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  auto session = Open();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_EQ(Logged("removed temporary files of unfinished writes"), 1);
}

// A copied environment file gets an identifier of its own once the workspace is trusted, as the
// copies of the other definition files do.
TEST_F(SessionTest, CopiedEnvironmentFilesGetTheirOwnIdentifier) {
  const fs::path environments = vault::Layout(folder_.string()).Environments();
  fs::create_directories(environments);
  std::ofstream(environments / "Staging.environment.json")
      << R"({"id": "e1", "name": "Staging", "variables": []})";
  fs::copy_file(environments / "Staging.environment.json",
                environments / "Staging copy.environment.json");
  auto session = Open();
  vault::Environments& store = session->Core().Environments();
  ASSERT_EQ(store.List({})->size(), 2u);
  EXPECT_NE(ReadFile(environments / "Staging copy.environment.json").find(R"("id": "e1")"),
            std::string::npos);  // not trusted: left as it is
  ASSERT_TRUE(session->Core().Trust());
  auto listed = store.List({});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_NE((*listed)[0].id, (*listed)[1].id);
  // The original keeps e1 although "Staging copy" sorts before "Staging." in byte order, a space
  // being lower than a dot; going by the first name alone would change the wrong file.
  EXPECT_NE(ReadFile(environments / "Staging.environment.json").find(R"("id": "e1")"),
            std::string::npos);
  EXPECT_EQ(ReadFile(environments / "Staging copy.environment.json").find(R"("id": "e1")"),
            std::string::npos);
}

TEST_F(SessionTest, MachineStateDecidesTrustAndKeepsChoices) {
  record_.trusted = true;  // the record's flag gives way to state.json
  auto session = Open();
  MonitoringSession& core = session->Core();
  EXPECT_FALSE(core.Trusted());
  EXPECT_EQ(core.MonitoringRetention(), "1y");

  const fs::path state = machine_->For(folder_).folder() / "state.json";
  struct Row {
    std::string stored;
    std::string reads;
  };
  for (const auto& row : std::vector<Row>{{"bogus", "1y"}, {"all", "all"}, {"2y", "2y"}}) {
    // Written through another handle while the session is open: the session has to read the stored
    // value again rather than keep the one from its start. An unknown value such as "bogus" reads
    // as the default "1y".
    ASSERT_TRUE(machine_->For(folder_).Update(
        [&](machine::State& s) { s.monitoring_retention = row.stored; }));
    EXPECT_EQ(core.MonitoringRetention(), row.reads) << row.stored;
  }

  MachineMonitoringState local(machine_->For(folder_));
  ASSERT_TRUE(local.SetRetention("1y"));
  // "1y" is the default, so choosing it leaves no key in the file instead of writing one.
  EXPECT_EQ(ReadFile(state).find("monitoringRetention"), std::string::npos);
  ASSERT_TRUE(local.SetRetention("2y"));
  EXPECT_NE(ReadFile(state).find(R"("monitoringRetention": "2y")"), std::string::npos);
  // Empty names go and the first of equal ones stays, in the order given: b, a. When nothing but
  // empty names is passed, the key goes from the file too.
  ASSERT_TRUE(local.SetStandsChoice({"b", "", "a", "b"}));
  EXPECT_EQ(local.StandsChoice(), (std::vector<std::string>{"b", "a"}));
  ASSERT_TRUE(local.SetStandsChoice({"", ""}));
  EXPECT_EQ(ReadFile(state).find("monitoringStandsChoice"), std::string::npos);

  ASSERT_TRUE(core.Trust());
  EXPECT_TRUE(core.Trusted());
  EXPECT_NE(ReadFile(state).find(R"("trusted": true)"), std::string::npos);
}

TEST_F(SessionTest, MaskedSecretValuesOfOlderFilesBecomeFingerprints) {
  const auto local = machine_->For(folder_);
  fs::create_directories(local.folder());
  std::ofstream(local.folder() / "state.json")
      << R"({"directory": ")" << folder_.string()
      << R"(", "trusted": false, "maskedSecrets": ["Bearer abc.def"]})";
  auto session = Open();
  const std::string text = ReadFile(local.folder() / "state.json");
  EXPECT_EQ(text.find("Bearer abc.def"), std::string::npos) << text;
  // The text is gone from the file, but a comparison with the same value still recognizes it.
  EXPECT_TRUE(machine::WasMasked(local.Read().state, "Bearer abc.def"));
}

TEST_F(SessionTest, CertificateSetCopiesGetTheirIdentifierWrittenOnceTrusted) {
  const fs::path sets = folder_ / "monitors" / "cert-checks";
  const std::string text =
      "{\n  \"id\": \"set-1\",\n  \"name\": \"Shop\",\n  \"hosts\": [],\n"
      "  \"minAndroidApi\": 24,\n  \"minIos\": \"\",\n  \"expiryWarnDays\": 90\n}\n";
  dravo::testing::WriteFile(sets / "a" / "x.certs.json", text);
  dravo::testing::WriteFile(sets / "b" / "x.certs.json", text);
  auto session = Open();
  vault::CertSets& store = session->Core().CertSets();
  ASSERT_EQ(store.List({}).value().size(), 2u);
  EXPECT_EQ(ReadFile(sets / "b" / "x.certs.json"), text);

  ASSERT_TRUE(session->Core().Trust());
  auto listed = store.List({});
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->size(), 2u);
  // The set in folder a keeps its id and the one in b gets a new one. The id that List returns is
  // the one written to the file, not one made up for the call.
  EXPECT_EQ((*listed)[0].id.String(), "set-1");
  const std::string copy = ReadFile(sets / "b" / "x.certs.json");
  EXPECT_NE(copy.find("\"id\": \"" + (*listed)[1].id.String() + "\""), std::string::npos) << copy;
  EXPECT_EQ(ReadFile(sets / "a" / "x.certs.json"), text);
}

TEST_F(SessionTest, CertificateReportsAreKeptInTheWorkspaceDatabase) {
  auto session = Open();
  certcheck::Snapshots* runs = session->Core().CertRuns();
  ASSERT_NE(runs, nullptr);
  certcheck::Snapshot snapshot;
  snapshot.set_id = certcheck::SetID("set-1");
  // The last three digits are milliseconds; they reappear in the query below, so the time is
  // stored at that precision.
  snapshot.checked_at = base::FromUnixMillis(1'780'272'000'123);
  snapshot.version = certcheck::kReportVersion;
  snapshot.tone = certcheck::Tone(certcheck::kToneOK);
  snapshot.headline = "All hosts pass";
  snapshot.report = "{}";
  ASSERT_TRUE(runs->SaveSnapshot({}, snapshot));
  EXPECT_TRUE(session->Close());
  // The columns are joined in SQL because the tool would otherwise put "|" between them.
  EXPECT_EQ(Query(Database(),
                  "select set_id || ' ' || checked_at || ' ' || headline from "
                  "cert_check_runs"),
            "set-1 1780272000123 All hosts pass");
}

TEST(BareCore, KeepsItsStateInMemory) {
  TempDir dir;
  workspace::Workspace record;
  record.id = "w";
  record.name = "w";
  record.directory = dir.path().string();
  auto core = MonitoringSession::NewBare(nullptr, record);
  EXPECT_EQ(core->MonitoringRetention(), "1y");
  // The folder does not exist, yet its path is known and listing it gives an empty result, not an
  // error.
  EXPECT_EQ(core->CertSets().Root(), dir.path() / "monitors" / "cert-checks");
  EXPECT_TRUE(core->CertSets().List({}).value().empty());
  EXPECT_FALSE(core->Trusted());
  ASSERT_TRUE(core->Trust());
  EXPECT_TRUE(core->Trusted());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A bare core has no store for certificate reports, so its callers have to be ready for null.
  EXPECT_EQ(core->CertRuns(), nullptr);
  EXPECT_TRUE(core->Close());
}

}  // namespace
}  // namespace dravo::app
