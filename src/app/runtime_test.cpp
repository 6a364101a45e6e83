/*
 * Boots a Runtime inside an isolated home folder and checks it through its calls, the files it
 * leaves on disk and the messages in its log. A test typically goes from Boot to OpenWorkspace,
 * then feeds exchanges or drives the proxy, and ends by closing or by letting the runtime go out
 * of scope. Recording happens in the background, so tests that feed traffic to an open workspace
 * wait on a condition variable or poll the store instead of reading at once. Logged message texts
 * are matched literally, so rewording one in the program breaks the count here.
 */
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/client/client_imports.h"
#include "app/fixtures_test.h"
#include "app/monitoring/monitoring.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "app/shared/product.h"
#include "app/traffic/listeners.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/killed_writes_test.h"
#include "platform/storage/vault/layout.h"
#include "testing/exchanges.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

traffic::Exchange Completed(std::string id) {
  return dravo::testing::CompletedExchange(std::move(id));
}

// GoogleTest builds a new fixture for each test, so home_ and what a runtime wrote there are not
// shared between tests. The language is set through a free function and outlives the runtime;
// without the reset in TearDown, a test that chose "ru" would leak into the next one of the same
// process.
class RuntimeTest : public ::testing::Test {
 protected:
  void TearDown() override { l10n::Set("en"); }

  // ASSERT macros cannot be used in a function that returns a value, so a failed start is recorded
  // with EXPECT and handed back as null. Callers must check the pointer before using it.
  std::unique_ptr<Runtime> Boot() {
    auto runtime = Runtime::Bootstrap(false);
    EXPECT_TRUE(runtime) << runtime.error().Message();
    return runtime ? std::move(*runtime) : nullptr;
  }
  // Data and Logs only compute paths and create nothing, so a test that plants files before the
  // first start has to create the folder itself. Folder does create its directory, and a repeated
  // call with the same name is harmless.
  fs::path Data() const { return home_.path() / ".local/share/Varnholt/Dravo"; }
  fs::path Logs() const { return home_.path() / ".local/state/Varnholt/Dravo/Logs"; }
  fs::path Folder(const std::string& name) {
    fs::path folder = home_.path() / "spaces" / name;
    fs::create_directories(folder);
    return folder;
  }

  // As a fixture member it outlives the runtimes held in the test bodies' local variables, so they
  // shut down while their files still exist.
  testing::IsolatedHome home_;
};

// Stands for a real monitoring engine: records what the runtime asks of it.
class RecordingMonitoring final : public Monitoring {
 public:
  // Both references must outlive this object. The lambda captures a reference parameter by
  // reference, which binds to the caller's vector itself, so it stays valid after the constructor
  // returns.
  RecordingMonitoring(std::vector<std::string>& calls, base::EventHub& events)
      : calls_(calls),
        pruned_(events.Subscribe<MonitoringPruned>([&calls](const MonitoringPruned& pruned) {
          calls.push_back("pruned " + std::to_string(pruned.checks));
        })) {}
  void Start(const base::Context&, std::shared_ptr<MonitoringWorkspace> core) override {
    calls_.push_back("start " + core->Workspace().name);
  }
  void Stop() override { calls_.push_back("stop"); }
  void Reload() override {}

 private:
  // Owned by the test, which declares it before the runtime so that it is destroyed after the last
  // Stop was recorded.
  std::vector<std::string>& calls_;
  base::Subscription pruned_;
};

TEST_F(RuntimeTest, DocumentDownloadsNameTheProgramWithItsPlatform) {
  testing::Origin origin({{"/spec.json",
                           {.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json",
                            .body = R"({"openapi": "3.0.0", "info": {"title": "Shop", )"
                                    R"("version": "1"}, "paths": {"/items": {"get": )"
                                    R"({"responses": {"200": {"description": "ok"}}}}}})"}}});
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  ASSERT_TRUE(runtime->OpenWorkspace({}, Folder("Space").string()));
  // Planning already downloads the document, so the origin has its one request by the time the
  // result is checked.
  auto plan = runtime->Client().PlanImport(
      base::Context::Background(),
      ImportSource{.kind = std::string(kImportURL), .url = origin.URL("/spec.json")});
  ASSERT_TRUE(plan) << plan.error().Message();
  auto heads = origin.Heads();
  ASSERT_EQ(heads.size(), 1u);
  // The line breaks on both sides pin the whole header line, so extra text after the platform
  // would fail too. The platform is spelled out, which ties the expectation to a Linux amd64
  // build.
  EXPECT_NE(heads[0].find("\r\nUser-Agent: VarnholtDravo/" + std::string(ProgramVersion()) +
                          " (linux-amd64)\r\n"),
            std::string::npos)
      << heads[0];
  ASSERT_TRUE(runtime->Close());
}

TEST_F(RuntimeTest, BuildsWithOneGivenSubsystemAndStandInsForTheRest) {
  std::vector<std::string> calls;
  Subsystems subsystems;
  // The one factory that is set; the other members of Subsystems stay as default-constructed and
  // Bootstrap has to cope with that.
  subsystems.monitoring = [&calls](const MonitoringDeps& deps) {
    return MonitoringRoom{std::make_unique<RecordingMonitoring>(calls, *deps.events)};
  };
  auto runtime = Runtime::Bootstrap(false, std::move(subsystems));
  ASSERT_TRUE(runtime) << runtime.error().Message();

  ASSERT_TRUE((*runtime)->OpenWorkspace({}, Folder("Space").string()));
  (*runtime)->Events().Publish(MonitoringPruned{.workspace = "w", .checks = 3, .bytes = 10});
  ASSERT_TRUE((*runtime)->Close());
  // The leading "stop" is no mistake: Stop has been called once before the monitoring of "Space"
  // starts, even though nothing was running. The published event must arrive before Close brings
  // the last "stop".
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "start Space", "pruned 3", "stop"}));
}

TEST_F(RuntimeTest, WithoutWorkspaceTheProxyCallbacksDoNothing) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  auto session = runtime->Session();
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().Is(kNoWorkspace));
  EXPECT_TRUE(runtime->MonitoringSession().error().Is(kNoWorkspace));
  EXPECT_TRUE(runtime->CaptureRules().error().Is(kNoWorkspace));
  EXPECT_TRUE(runtime->SetCaptureRules("all", {}).error().Is(kNoWorkspace));
  // These three calls return nothing to check. That they were ignored shows in the zero counters
  // below and in the absence of save errors in the log at the end.
  runtime->Accept(Completed("a"));
  runtime->AcceptStream(traffic::ID("a"), traffic::Stream{});
  runtime->AcceptMessages(traffic::ID("a"), {traffic::Message{}});
  EXPECT_FALSE(runtime->Intercepts("example.test"));
  EXPECT_FALSE(runtime->Respond(proxy::StubRequest{}));
  EXPECT_EQ(runtime->Skipped(), 0);
  EXPECT_EQ(runtime->Dropped(), 0);
  EXPECT_FALSE(runtime->Current());

  // Start reports an error and a state together: even when refused for lack of a workspace, the
  // state names the address from the settings, here the default port 9090.
  auto started = runtime->Proxy().Start();
  ASSERT_TRUE(started.error);
  EXPECT_TRUE(started.error->Is(kNeedsWorkspace));
  EXPECT_FALSE(started.state.running);
  EXPECT_EQ(started.state.address, "127.0.0.1:9090");

  // Closing twice must succeed both times, also when no workspace was ever open.
  EXPECT_TRUE(runtime->CloseContext({}));
  EXPECT_TRUE(runtime->CloseContext({}));
  EXPECT_EQ(testing::CountLogged(Logs(), "save connection summary"), 0);
  EXPECT_EQ(testing::CountLogged(Logs(), "save connection messages"), 0);
  // Proves that the log was written and found; without it the two zero counts above would also
  // pass on an empty log.
  EXPECT_EQ(testing::CountLogged(Logs(), "core started"), 1);
}

TEST_F(RuntimeTest, DamagedFilesAreSetAsideAndUnreadableOnesStopTheStart) {
  fs::create_directories(Data());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the runtime reads it.
  std::ofstream(Data() / "settings.json") << "{broken";
  std::ofstream(Data() / "recent-workspaces.json") << "[[[";
  {
    // The inner scope ends this runtime before the test touches the same files again and starts
    // another one.
    auto runtime = Boot();
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->Recent().List().empty());
    EXPECT_EQ(runtime->Config().Current().proxy.port, 9090);
  }
  // One message for each damaged file: the workspace list is counted under the same text as the
  // settings.
  EXPECT_EQ(testing::CountLogged(Logs(), "settings restored"), 2);
  int set_aside = 0;
  // The damaged originals are kept under a new name containing ".bad-", so the user's data is not
  // lost when defaults take over.
  for (const auto& entry : fs::directory_iterator(Data())) {
    if (entry.path().filename().string().find(".bad-") != std::string::npos) ++set_aside;
  }
  EXPECT_EQ(set_aside, 2);

  // A directory in place of the file makes reading fail whatever the user's permissions are. The
  // path must be free first; remove simply returns false if the file is already gone.
  fs::remove(Data() / "recent-workspaces.json");
  fs::create_directories(Data() / "recent-workspaces.json");
  auto failed = Runtime::Bootstrap(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "config.error.read-workspace-list");
}

// Saves of the settings and of a workspace's machine-local breakpoints killed halfway leave
// their temporary files in the data folder; a start removes them once aged and keeps a young
// one, which may belong to a save under way.
TEST_F(RuntimeTest, AStartRemovesWhatKilledSavesLeftInTheDataFolder) {
  // No workspace is opened in this test, so the sweep has to find this folder by itself.
  const fs::path machine = Data() / "workspaces" / std::string(32, 'a');
  fs::create_directories(machine);
  const base::Time now = base::Now();
  std::vector<fs::path> left;
  for (int i = 0; i < 10; ++i) {
    // Even indexes leave a file beside the settings and odd ones beside the breakpoints, five in
    // each place, so a sweep that misses either folder fails.
    left.push_back(
        vault::KilledWrite(i % 2 == 0 ? Data() / "settings.json" : machine / "breakpoints.json"));
    vault::Age(left.back(), now, 11min);
  }
  // Not aged like the ten above, so its fresh time stamp is the only difference that can save it.
  const fs::path young = vault::KilledWrite(Data() / "settings.json");
  // The returned pointer is a temporary, so the runtime is already gone when the files are
  // checked; the sweep has to be finished by then.
  ASSERT_TRUE(Boot());
  for (const fs::path& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(young));
  // Ten files were removed from two folders, yet the start logs a single line for them.
  EXPECT_EQ(testing::CountLogged(Logs(), "removed temporary files of unfinished writes"), 1);
}

TEST_F(RuntimeTest, LanguageChangesOnlyToASupportedCode) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->Language(), "en");  // the first start, with no stated preference
  // Codes must match exactly: upper case, a region suffix and the empty string are each refused,
  // and a refusal leaves the current language as it was.
  for (const char* code : {"RU", "ru-RU", ""}) {
    auto changed = runtime->SetLanguage(code);
    ASSERT_FALSE(changed) << code;
    EXPECT_EQ(changed.error().Key(), "settings.language.error.unsupported");
    EXPECT_EQ(runtime->Language(), "en");
  }
  auto changed = runtime->SetLanguage("ru");
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, "ru");
  // The choice must also reach the settings, not just the running program.
  EXPECT_EQ(runtime->Config().Current().language, "ru");
}

TEST_F(RuntimeTest, OpensAdoptsAndSwitchesWorkspaces) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(
      runtime->OpenWorkspace({}, (home_.path() / "nowhere").string()).error().Is(kFolderMissing));
  std::ofstream(home_.path() / "file") << "x";
  EXPECT_TRUE(runtime->OpenWorkspace({}, (home_.path() / "file").string()).error().Is(kNotFolder));
  // The home folder itself exists and is a folder, but is refused as a workspace with an error of
  // its own.
  EXPECT_TRUE(
      runtime->OpenWorkspace({}, home_.path().string()).error().Is(workspace::kUnsafeDirectory));

  const fs::path a = Folder("Alpha");
  auto opened = runtime->OpenWorkspace({}, a.string());
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->name, "Alpha");
  EXPECT_FALSE(opened->trusted);
  // Opening a plain folder writes the workspace layout into it; the new workspace starts out
  // untrusted.
  EXPECT_TRUE(vault::IsWorkspace(a.string()));
  EXPECT_EQ(testing::CountLogged(Logs(), "folder turned into workspace"), 1);
  // Holding this pointer keeps the first session object alive across the switch, so the later
  // checks see the effect of closing it and not of destroying it.
  auto first = runtime->Session();
  ASSERT_TRUE(first);

  auto again = runtime->OpenWorkspace({}, a.string() + "/");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, opened->id);
  // A trailing slash names the same folder. Comparing the raw pointers shows that the session was
  // kept, not closed and opened again under the same id.
  EXPECT_EQ(runtime->Session()->get(), first->get());

  const fs::path b = Folder("Beta");
  auto switched = runtime->OpenWorkspace({}, b.string());
  ASSERT_TRUE(switched);
  EXPECT_EQ(runtime->Current()->id, switched->id);
  // The previous session is closed: its folder lock is free and its database answers errors.
  EXPECT_FALSE((*first)->Core().Exchanges()->Count({}, traffic::Origin()));
  auto relock = vault::LockWorkspace(a.string());
  EXPECT_TRUE(relock) << relock.error().Message();
  relock->Release();
  // Alpha was opened twice but is listed once, and the three refused folders left no entry. The
  // latest workspace comes first.
  EXPECT_EQ(runtime->Recent().List().size(), 2u);
  EXPECT_EQ(runtime->Recent().List().front().directory, b.string());

  EXPECT_TRUE(runtime->CloseWorkspace({}));
  EXPECT_FALSE(runtime->Session());
  EXPECT_TRUE(runtime->CloseWorkspace({}));
}

TEST_F(RuntimeTest, AListenerAddedDuringADispatchHearsTheNextOne) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  ASSERT_TRUE(runtime->OpenWorkspace({}, Folder("Space").string()));
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> heard;
  bool added = false;
  base::Subscription second;
  // Declared after the mutex, the vector and the condition variable, so this subscription is
  // destroyed before the things its listener uses.
  auto first = runtime->Events().Subscribe<ExchangesRecorded>([&](const ExchangesRecorded& batch) {
    std::lock_guard lock(mu);
    heard.push_back("first " + batch.records.front().exchange.id.String());
    // Subscribing in the middle of a dispatch is the case under test. The flag keeps the second
    // batch from adding yet another listener.
    if (!added) {
      added = true;
      second = runtime->Events().Subscribe<ExchangesRecorded>([&](const ExchangesRecorded& later) {
        std::lock_guard inner(mu);
        heard.push_back("second " + later.records.front().exchange.id.String());
        cv.notify_all();
      });
    }
    cv.notify_all();
  });
  runtime->Accept(Completed("e1"));
  {
    std::unique_lock lock(mu);
    // Waiting here forces e1 and e2 into separate batches. Sent together they could share one, and
    // the listeners note just the first record of a batch.
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return heard.size() == 1; }));
  }
  runtime->Accept(Completed("e2"));
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return heard.size() == 3; }));
  // If the new listener had also heard the batch it was added in, a "second e1" would appear here.
  EXPECT_EQ(heard, (std::vector<std::string>{"first e1", "first e2", "second e2"}));
}

TEST_F(RuntimeTest, StreamTotalsReachAnExchangeStillWaitingForItsBatch) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  ASSERT_TRUE(runtime->OpenWorkspace({}, Folder("Space").string()));
  auto session = runtime->Session();
  ASSERT_TRUE(session);
  // A short stream ends before the recorder saved its exchange.
  traffic::Exchange upgrade = Completed("ws");
  // Status 101 is Switching Protocols, the answer that turns an HTTP exchange into a stream.
  upgrade.response = traffic::Response{};
  upgrade.response->status_code = 101;
  runtime->Accept(upgrade);
  // Sent right after Accept, so the totals may arrive before the exchange has a row; either order
  // must end in the same result.
  runtime->AcceptStream(traffic::ID("ws"), {3, 4, 100, 200, 0, 1'500'000});
  // Totals of an exchange that never comes do not vanish without a word.
  runtime->AcceptStream(traffic::ID("ghost"), {1, 1, 1, 1, 0, 1});
  // When the batch was saved first, the totals follow as a change of the saved row.
  const traffic::Stream totals{3, 4, 100, 200, 0, 1'500'000};
  // A loaded machine can hold a batch back for seconds; the wait ends as soon as the row shows.
  std::optional<traffic::Stream> stream;
  for (auto until = std::chrono::steady_clock::now() + 30s;
       stream != totals && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(10ms)) {
    // A failed or still empty listing just leads to another round. An empty optional is unequal to
    // the totals, so the loop cannot end early by mistake.
    auto listed = (*session)->Core().Exchanges()->List({}, traffic::Filter{});
    if (listed && listed->size() == 1 && listed->front().stream) stream = listed->front().stream;
  }
  ASSERT_TRUE(stream);
  EXPECT_EQ(*stream, totals);
  ASSERT_TRUE(runtime->CloseWorkspace({}));
  // Counted after the close, once pending work is done. Exactly one line means that "ghost" was
  // reported and "ws" was not.
  EXPECT_EQ(testing::CountLogged(Logs(), "connection summary matched no exchange"), 1);
}

TEST_F(RuntimeTest, ProxyStartsOnceRestartsOnANewAddressAndReportsABusyPort) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  ProxyController& proxy = runtime->Proxy();
  // Stopping a proxy that never ran is no error, and needs no workspace either.
  auto stopped = proxy.Stop({});
  EXPECT_FALSE(stopped.error);
  ASSERT_TRUE(runtime->OpenWorkspace({}, Folder("Space").string()));

  const int port = testing::FreePort();
  ASSERT_TRUE(runtime->Config().Update([&](config::Config& c) { c.proxy.port = port; }));
  auto started = proxy.Start();
  ASSERT_FALSE(started.error) << started.error->Message();
  EXPECT_TRUE(started.state.running);
  EXPECT_EQ(started.state.address, "127.0.0.1:" + std::to_string(port));
  auto twice = proxy.Start();
  EXPECT_FALSE(twice.error);
  // An equal start time shows that the second call left the running server alone instead of
  // replacing it.
  EXPECT_EQ(twice.state.started_at, started.state.started_at);

  auto json = base::json::Marshal(proxy.State());
  ASSERT_TRUE(json);
  // Pins the names and order of the fields at both ends of the JSON. The middle is left out
  // because it varies from run to run.
  EXPECT_TRUE(json->starts_with(R"({"running":true,"address":"127.0.0.1:)")) << *json;
  EXPECT_TRUE(json->ends_with(R"("dropped":0,"skipped":0,"network":false,"devices":[]})")) << *json;

  // Only a new address restarts a running proxy.
  auto settings = runtime->Config().Current().proxy;
  // Flipped in a local copy and not saved, so the difference reaches the proxy through
  // ApplySettings alone.
  settings.capture_websocket = !settings.capture_websocket;
  ASSERT_TRUE(proxy.ApplySettings(settings));
  EXPECT_EQ(proxy.State().started_at, started.state.started_at);
  const int next = testing::FreePort();
  ASSERT_TRUE(runtime->Config().Update([&](config::Config& c) { c.proxy.port = next; }));
  // Updating the configuration only stores the port; it is ApplySettings that moves the running
  // server to it.
  ASSERT_TRUE(proxy.ApplySettings(runtime->Config().Current().proxy));
  EXPECT_TRUE(proxy.State().running);
  EXPECT_EQ(proxy.State().address, "127.0.0.1:" + std::to_string(next));

  auto after = proxy.Stop({});
  EXPECT_FALSE(after.error);
  EXPECT_FALSE(after.state.running);
  EXPECT_EQ(after.state.address, "127.0.0.1:" + std::to_string(next));
  // After a normal stop the state still tells when the last run began. A failed start, further
  // down, clears that time instead.
  EXPECT_NE(after.state.started_at, base::Time{});

  // A port in use fails the start and leaves no server.
  testing::Origin busy({});
  // The origin is listening on this port already and stays alive to the end of the test, so
  // binding must fail.
  ASSERT_TRUE(runtime->Config().Update([&](config::Config& c) { c.proxy.port = busy.port(); }));
  auto refused = proxy.Start();
  ASSERT_TRUE(refused.error);
  EXPECT_FALSE(proxy.State().running);
  // The state shows the address that was tried, not the one of the last successful run.
  EXPECT_EQ(proxy.State().address, "127.0.0.1:" + std::to_string(busy.port()));
  EXPECT_EQ(proxy.State().started_at, base::Time{});
}

TEST_F(RuntimeTest, RootCertificateIsReadyAndDescribed) {
  auto runtime = Boot();
  ASSERT_TRUE(runtime);
  // Asked for with neither a workspace nor a running proxy, so the certificate has to be prepared
  // by the start itself.
  auto certificate = runtime->Proxy().Certificate({});
  ASSERT_TRUE(certificate) << certificate.error().Message();
  EXPECT_TRUE(certificate->exists);
  EXPECT_EQ(certificate->fingerprint.size(), 95u);
  EXPECT_EQ(certificate->file_path, (Data() / "Certificates" / "varnholt-ca.pem").string());
  EXPECT_EQ(certificate->trust_method, "userStore");
  EXPECT_FALSE(certificate->manual_command.empty());
  EXPECT_EQ(testing::CountLogged(Logs(), "root certificate ready"), 1);
}

}  // namespace
}  // namespace dravo::app
