/*
 * Runs the monitoring engine against local servers, a vault folder on disk and a SQLite database,
 * and checks the beats, alerts, states and stored rows that come out. TestClock decides when
 * checks fall due while the requests take real time, so a test moves the clock, wakes the loop and
 * then waits on Seen, which collects what the engine's threads report. The workspace has to be
 * opened before monitors are added or the engine is started. The last tests need no engine: they
 * cover the functions that decide which file changes are news.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/monitoring/checks/observe_chain.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "app/shared/events.h"
#include "app/shared/monitor_changes.h"
#include "domain/traffic/id.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/vocabulary.h"
#include "domain/uptime/repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/command.h"
#include "testing/loopback.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

const base::Context kCtx = base::Context::Background();
// A ceiling and not a delay: the waits return as soon as their condition holds, so a long limit
// costs time only when a test fails.
constexpr auto kPatience = 60s;

std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  // Without DRAVO_SOURCE_DIR the path is relative to the working directory, so the tests must then
  // be started from the source root.
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

// Waits for a condition that another thread or process brings about.
bool Eventually(const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    if (holds()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the deadline, so a condition met during the final sleep still counts.
  return holds();
}

// The engine's clock for due times, moved by the test.
class TestClock {
 public:
  base::Time Now() const { return start_ + std::chrono::nanoseconds(offset_.load()); }
  void Advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
  // Taken once, when the fixture is built; from then on this clock stands still until Advance
  // moves it, which is why tests can compare due times exactly.
  base::Time start_ = base::Now();
  // Atomic because the engine's threads read the clock while the test moves it.
  std::atomic<std::int64_t> offset_{0};
};

// The status server of testdata, told what to answer through its mode file.
class StatusServer {
 public:
  StatusServer()
      : peer_({"python3", Source("src/app/monitoring/testdata/status_server.py"),
               dir_.path().string()}) {}
  std::string Url(std::string_view path = "/health") const {
    return "http://" + peer_.Origin() + std::string(path);
  }
  void Answer(const std::string& mode_json) const {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the rename puts it in place. The server thus finds either the old answer or the new one, not
    // half of one.
    std::ofstream(dir_.File("mode.json.tmp")) << mode_json;
    std::filesystem::rename(dir_.File("mode.json.tmp"), dir_.File("mode.json"));
  }
  std::vector<std::string> Requests() const {
    // A log that does not exist yet reads as no lines, so a server nobody has called gives an
    // empty list.
    std::ifstream in(dir_.File("requests.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  // Declared before peer_, whose command line needs the folder's path; in destruction the order is
  // reversed and the folder outlasts the peer.
  dravo::testing::TempDir dir_{"status-server"};
  dravo::testing::Peer peer_;
};

// Everything the engine told its listeners and its notifier.
class Seen {
 public:
  void Update(const MonitoringUpdate& update) {
    std::lock_guard lock(mu_);
    for (const uptime::Beat& beat : update.beats) beats_.push_back(beat);
    cv_.notify_all();
  }
  void Alert(const alert::Alert& alert) {
    std::lock_guard lock(mu_);
    alerts_.push_back(alert);
  }
  // The beats once there are at least `count`.
  std::vector<uptime::Beat> Beats(std::size_t count) {
    std::unique_lock lock(mu_);
    // Gives up after kPatience and then returns fewer beats than asked for, so callers check the
    // size before indexing. A count of 0 holds at once and gives a snapshot without waiting.
    cv_.wait_for(lock, kPatience, [&] { return beats_.size() >= count; });
    return beats_;
  }
  std::vector<alert::Alert> Alerts() {
    // Does not wait. Tests that read the alerts right after Beats depend on a check's alert
    // arriving no later than its beat.
    std::lock_guard lock(mu_);
    return alerts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<uptime::Beat> beats_;
  std::vector<alert::Alert> alerts_;
};

vault::MonitorEntry RequestMonitor(std::string id, std::string url) {
  vault::MonitorEntry entry;
  entry.id = uptime::MonitorID(id);
  entry.name = "Monitor " + id;
  // The 60 s interval and the 20 s retry interval are what the tests' Pass(60s) and Pass(20s)
  // refer to; a change here shifts their due times.
  entry.interval_seconds = 60;
  entry.retry_interval_seconds = 20;
  entry.request.method = "GET";
  entry.request.url = std::move(url);
  entry.request.settings.timeout_ms = 2000;
  // Makes a 503 answer a failure of the check although the exchange itself succeeded.
  entry.assertions.push_back({.kind = "status", .target = "", .op = "", .value = "200-299"});
  return entry;
}

class MonitoringEngineTest : public ::testing::Test {
 protected:
  void Open(bool trusted = true) {
    workspace_ = std::make_shared<testing::FolderWorkspace>(dir_.path(), trusted);
  }
  std::string Sql(const std::string& query) const {
    // Reads through a separate sqlite3 process, so it sees only what the engine has committed. The
    // output keeps its line end, hence expected values such as "1\n".
    return dravo::testing::Shell("sqlite3 " +
                                 dravo::testing::Quoted(workspace_->Database().string()) + " " +
                                 dravo::testing::Quoted(query))
        .output;
  }
  void Add(const vault::MonitorEntry& entry, std::string_view folder = "") {
    // Saves straight into the store and not through the engine's catalogue, so an engine that is
    // already running learns of the entry only by a reload.
    auto saved = workspace_->Monitors().Save(kCtx, folder, entry);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  void StartEngine() {
    MonitoringDeps deps;
    deps.now = [this] { return clock_.Now(); };
    deps.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
    deps.events = hub_;
    deps.workspace = [this]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
      return workspace_;
    };
    engine_ = std::make_unique<MonitoringEngine>(std::move(deps));
    // The subscription and the notifier are in place before Start, so nothing the engine reports
    // from its first moment on is missed.
    updates_ = hub_->Subscribe<MonitoringUpdate>(
        [this](const MonitoringUpdate& update) { seen_.Update(update); });
    engine_->SetNotifier([this](const alert::Alert& alert) { seen_.Alert(alert); });
    engine_->Start(kCtx, workspace_);
  }
  // Moves the engine's clock and lets the loop look at the due times.
  void Pass(std::chrono::nanoseconds by) {
    // The clock moves first; a loop woken earlier would compare the due times with the old time
    // and find nothing to do.
    clock_.Advance(by);
    engine_->Wake();
  }
  MonitorState StateOf(std::string_view target) {
    for (const MonitorState& state : engine_->States()) {
      // Target identifiers join monitor and environment: "m1" without an environment, "m1~e1" with
      // one. When no target matches, the default state comes back, and its empty id is how tests
      // see that a target is gone.
      if (uptime::Target{.monitor = state.id, .environment = state.environment}.ID() == target) {
        return state;
      }
    }
    return {};
  }
  // The environment "prod" with the secret variable "token".
  void SaveProduction(std::string_view secret) {
    apiclient::Environment prod;
    prod.id = apiclient::EnvironmentID("prod");
    prod.name = "Production";
    prod.variables.push_back(
        {.key = "token", .value = std::string(secret), .enabled = true, .secret = true});
    ASSERT_TRUE(workspace_->Environments().Save(kCtx, prod));
  }
  // How many lines of the database files hold the text in clear.
  std::string StoredCopies(std::string_view text) const {
    // The star stands outside the quotes, so the shell also takes the files SQLite keeps beside
    // the database, such as its write-ahead log. With -a the binary files are searched as text,
    // and with -c grep prints 0 when nothing is found.
    return dravo::testing::Shell("cat " + dravo::testing::Quoted(workspace_->Database().string()) +
                                 "* | grep -a -c " + dravo::testing::Quoted(text))
        .output;
  }
  // A saved chain of one step per URL, each step named after its position.
  std::string SaveChain(const std::vector<std::string>& urls, int timeout_ms = 2000) {
    chain::Chain c;
    c.id = traffic::NewID().String();
    c.name = "checkout";
    c.save_to = std::string(chain::kSaveToRun);
    for (std::size_t i = 0; i < urls.size(); ++i) {
      apiclient::Request r = apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()),
                                                   "step " + std::to_string(i + 1));
      r.method = "GET";
      r.url = urls[i];
      r.settings.timeout_ms = timeout_ms;
      auto saved = workspace_->Collections().Save(kCtx, "", r);
      // EXPECT and not ASSERT, since ASSERT returns without a value and this function returns one.
      // After a failed save the step gets an empty request identifier and the test goes on, marked
      // as failed.
      EXPECT_TRUE(saved) << saved.error().Message();
      chain::Step step;
      step.id = chain::StepID("s" + std::to_string(i + 1));
      step.request = saved ? saved->id : apiclient::RequestID();
      c.steps.push_back(std::move(step));
    }
    auto saved = workspace_->Collections().SaveChain(kCtx, "", c);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? saved->id : chain::ID();
  }
  static vault::MonitorEntry ChainMonitor(std::string id, std::string chain) {
    vault::MonitorEntry entry = RequestMonitor(std::move(id), "");
    // The request is emptied so that the chain alone is left to be checked; the status assertion
    // and the retry interval of RequestMonitor stay.
    entry.request = {};
    entry.chain = std::move(chain);
    entry.interval_seconds = 300;
    return entry;
  }
  uptime::Beat CheckOne(const std::string& monitor) {
    // A manual check runs at once whatever the clock says. The helper expects exactly one beat, so
    // it suits monitors with a single target and not those with several stands.
    auto beats = engine_->CheckNow(kCtx, {monitor});
    EXPECT_TRUE(beats);
    EXPECT_EQ(beats ? beats->size() : 0u, 1u);
    return beats && !beats->empty() ? beats->front() : uptime::Beat{};
  }

  // Moves the clock a second at a time over `span`, each time until every check that fell due
  // has been recorded.
  void StepThrough(std::chrono::seconds span) {
    // Steps of a second give the checks times on whole seconds after the start, which
    // BusiestSecond needs in order to count them. A single large jump would instead be treated as
    // a suspend and postpone the targets.
    for (auto passed = 0s; passed < span; passed += 1s) {
      Pass(1s);
      ASSERT_TRUE(Eventually([&] {
        const base::Time now = clock_.Now();
        for (const MonitorState& state : engine_->States()) {
          // A zero due time means nothing is planned, as for a paused monitor; without that test
          // such a state would look overdue and the wait would run into its limit.
          if (state.checking || (!base::IsZero(state.next_at) && state.next_at <= now)) {
            return false;
          }
        }
        return true;
      })) << "after "
          << passed.count() << " s";
    }
  }
  // The first check of each target since `since`, by target.
  std::map<std::string, base::Time> FirstChecks(base::Time since) {
    std::map<std::string, base::Time> first;
    for (const uptime::Beat& beat : seen_.Beats(0)) {
      // try_emplace leaves an existing entry alone, so the earliest reported beat of a target wins
      // over its later ones.
      if (beat.at >= since) first.try_emplace(beat.monitor_id.String(), beat.at);
    }
    return first;
  }
  // Writes the files of `count` monitors named `prefix` and a number, each at `interval` seconds,
  // into a folder below the monitors' root, as a checkout brings them.
  void WriteMonitors(std::string_view folder, std::string_view prefix, int count, int interval,
                     const std::string& url, bool paused = false) {
    const std::filesystem::path dir = dir_.path() / "monitors" / "uptime" / folder;
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
      // Four digits with leading zeros make the identifiers sort by number, m0002 before m0010,
      // which matters where places are given out in identifier order.
      const std::string id = fmt::format("{}{:04}", prefix, i);
      // Written past the store, so the store cannot count these files among its own writes. The
      // doubled braces are fmt's way of putting one brace into the JSON.
      std::ofstream(dir / (id + ".monitor.json")) << fmt::format(
          R"({{"id": "{}", "name": "Monitor {}", "intervalSeconds": {}, "paused": {},)"
          R"( "request": {{"method": "GET", "url": "{}", "settings": {{"timeoutMs": 2000}}}}}})",
          id, id, interval, paused, url);
    }
  }

  TestClock clock_;
  Seen seen_;
  dravo::testing::TempDir dir_{"monitoring"};
  std::shared_ptr<testing::FolderWorkspace> workspace_;
  std::shared_ptr<base::EventHub> hub_ = std::make_shared<base::EventHub>();
  std::unique_ptr<MonitoringEngine> engine_;
  // Declared last and so destroyed first: updates stop reaching seen_ before the engine goes. The
  // engine in turn goes before the hub, the workspace, seen_ and clock_, which its callbacks use.
  base::Subscription updates_;
};

TEST_F(MonitoringEngineTest, RetriedFailureGoesPendingThenDownWithAnIncidentAndBackUp) {
  StatusServer server;
  server.Answer(R"({"status": 503})");
  Open();
  auto monitor = RequestMonitor("m1", server.Url());
  // With one retry the first failure is only pending, and the second, 20 s later, brings the
  // monitor down.
  monitor.retries = 1;
  Add(monitor);
  StartEngine();

  // The first target of a schedule falls due 2 s after the start.
  Pass(2s);
  auto beats = seen_.Beats(1);
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_EQ(beats[0].status, "pending");
  EXPECT_EQ(beats[0].keep, "failure");
  EXPECT_FALSE(beats[0].exchange_id.empty());
  EXPECT_EQ(StateOf("m1").next_at, clock_.Now() + 20s);

  Pass(20s);
  beats = seen_.Beats(2);
  ASSERT_EQ(beats.size(), 2u);
  EXPECT_EQ(beats[1].status, "down");
  EXPECT_EQ(beats[1].cause, "server-error");
  // An incident is open while its ended_at is 0, so one such row means the failure was recorded
  // and has not ended.
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_incidents WHERE ended_at = 0;"), "1\n");
  auto alerts = seen_.Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].kind, "monitor.down");
  EXPECT_EQ(alerts[0].monitor.name, "Monitor m1");
  EXPECT_EQ(alerts[0].workspace.name, "Shop");

  // A restart takes the open incident back from the history.
  engine_->Stop();
  engine_->Start(kCtx, workspace_);
  EXPECT_EQ(StateOf("m1").status, "down");
  // Down counts from the first failure, the pending one, and not from the check 20 s later that
  // confirmed it. The restarted engine has to work this out from the stored history.
  EXPECT_EQ(StateOf("m1").since, beats[0].at);

  server.Answer(R"({"status": 200})");
  Pass(60s);
  beats = seen_.Beats(3);
  ASSERT_EQ(beats.size(), 3u);
  EXPECT_EQ(beats[2].status, "up");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_incidents WHERE ended_at = 0;"), "0\n");
  alerts = seen_.Alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1].kind, "monitor.up");
  // From the first failure of the run, not from the check that went down.
  // Stored times keep milliseconds.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(alerts[1].downtime),
            std::chrono::duration_cast<std::chrono::milliseconds>(beats[2].at - beats[0].at));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The product name loses its blank in the user agent, so that name and version form one token.
  EXPECT_EQ(requests[0], "GET /health VarnholtDravo/1.2.3");

  // Up since the recovery, through a further check and a restart.
  Pass(60s);
  ASSERT_EQ(seen_.Beats(4).size(), 4u);
  engine_->Stop();
  engine_->Start(kCtx, workspace_);
  EXPECT_EQ(StateOf("m1").status, "up");
  EXPECT_EQ(StateOf("m1").since, beats[2].at);
}

TEST_F(MonitoringEngineTest, SeparateFailureRunsRaiseAnInstabilityAlert) {
  StatusServer server;
  Open();
  auto monitor = RequestMonitor("m1", server.Url());
  // One retry lets every failure below recover before it counts as down, so the only alert left to
  // raise is the one for instability.
  monitor.retries = 1;
  Add(monitor);
  StartEngine();

  // The first check fails at 2 s and its retry passes 20 s later; 60 s after that a check fails
  // again and its retry passes too. That makes two separate failure runs, neither of which reaches
  // down.
  const std::vector<std::pair<std::string, std::chrono::seconds>> steps = {
      {"503", 2s}, {"200", 20s}, {"503", 60s}, {"200", 20s}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The answer is set before the clock moves, so the check that falls due already meets it.
    server.Answer(R"({"status": )" + steps[i].first + "}");
    Pass(steps[i].second);
    ASSERT_EQ(seen_.Beats(i + 1).size(), i + 1);
  }
  const auto beats = seen_.Beats(4);
  EXPECT_EQ(beats[2].status, "pending");
  auto alerts = seen_.Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].kind, "monitor.unstable");
  EXPECT_EQ(alerts[0].failures, 2);
  // The alert comes with the third check, the start of the second run: two of the three checks so
  // far have failed. The passing fourth check adds no alert.
  EXPECT_EQ(alerts[0].checks, 3);
  const MonitorState state = StateOf("m1");
  EXPECT_EQ(state.status, "unstable");
  ASSERT_TRUE(state.unstable);
  EXPECT_EQ(state.unstable->failures, 2);

  // A restart keeps the open window: a further failure in it announces nothing new.
  engine_->Stop();
  engine_->Start(kCtx, workspace_);
  server.Answer(R"({"status": 503})");
  Pass(60s);
  ASSERT_EQ(seen_.Beats(5).size(), 5u);
  EXPECT_EQ(seen_.Beats(5)[4].status, "pending");
  EXPECT_EQ(seen_.Alerts().size(), 1u);
}

TEST_F(MonitoringEngineTest, UnreachableTargetsGetTheirCauses) {
  // Accepts connections into its backlog and never answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so the system picks a free one and getsockname reads it back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const int silent_port = ntohs(address.sin_port);

  dravo::testing::TempDir certs("monitor-tls");
  const int tls_port = dravo::testing::FreePort();
  // Makes a self-signed certificate valid for 10 days. Nothing on the machine vouches for it,
  // which gives the "tls" case its failure, and its short life serves the expiry check at the end.
  ASSERT_EQ(dravo::testing::Shell(
                "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 10 "
                "-keyout " +
                certs.File("key.pem") + " -out " + certs.File("cert.pem") + " 2>&1")
                .status,
            0);
  dravo::testing::Peer tls(
      {"openssl", "s_server", "-quiet", "-www", "-accept", std::to_string(tls_port), "-cert",
       certs.File("cert.pem"), "-key", certs.File("key.pem")},
      tls_port);
  // Offers only a protocol older than the engine accepts: the handshake itself fails.
  const int old_tls_port = dravo::testing::FreePort();
  dravo::testing::Peer old_tls(
      {"openssl", "s_server", "-quiet", "-www", "-tls1_1", "-accept", std::to_string(old_tls_port),
       "-cert", certs.File("cert.pem"), "-key", certs.File("key.pem")},
      old_tls_port);

  Open();
  struct Case {
    std::string id;
    std::string url;
    std::string cause;
  };
  // A port nobody listens on refuses the connection, and names under .invalid are reserved never
  // to resolve. The two TLS cases fail for different reasons, an unknown issuer and an old
  // protocol, but share one cause.
  const std::vector<Case> cases = {
      {"refused", "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/",
       "refused"},
      {"dns", "http://nothing.invalid/", "dns"},
      {"tls", "https://127.0.0.1:" + std::to_string(tls_port) + "/", "tls"},
      {"handshake", "https://127.0.0.1:" + std::to_string(old_tls_port) + "/", "tls"},
      {"timeout", "http://127.0.0.1:" + std::to_string(silent_port) + "/", "timeout"},
  };
  for (const Case& c : cases) {
    auto monitor = RequestMonitor(c.id, c.url);
    // The timeout case waits out the whole limit, so a second keeps the test short.
    monitor.request.settings.timeout_ms = 1000;
    Add(monitor);
  }
  // A 10-day certificate against a monitor that warns 30 days ahead.
  auto expiring = RequestMonitor("expiring", "https://127.0.0.1:" + std::to_string(tls_port) + "/");
  expiring.certificate_days = 30;
  // Without this the self-signed certificate would fail the check as in the "tls" case, and its
  // expiry date would never decide the outcome.
  expiring.request.settings.insecure_tls = true;
  Add(expiring);
  StartEngine();

  for (const Case& c : cases) {
    const uptime::Beat beat = CheckOne(c.id);
    EXPECT_EQ(beat.status, "down") << c.id;
    EXPECT_EQ(beat.cause, c.cause) << c.id << ": " << beat.message.String();
    EXPECT_TRUE(beat.manual);
  }
  // The engine's clock started before the certificate was made.
  clock_.Advance(1min);
  // A little less than ten days remain at this moment, which counts as nine whole days. That is
  // within the 30 the monitor warns for, so the check is degraded and not down.
  const uptime::Beat beat = CheckOne("expiring");
  EXPECT_EQ(beat.status, "degraded");
  EXPECT_EQ(beat.message.String(), "server certificate expires in 9 days");
  // Manual checks raise no alerts.
  EXPECT_TRUE(seen_.Alerts().empty());
  ::close(silent);
}

TEST_F(MonitoringEngineTest, ThreeEqualAnswersFormAModelThatANewFieldChanges) {
  StatusServer server;
  server.Answer(R"({"body": {"id": 1, "name": "cart"}})");
  Open();
  Add(RequestMonitor("m1", server.Url()));
  StartEngine();

  EXPECT_EQ(StateOf("m1").shape, "none");
  // Two equal answers only form the model; with the third it is settled and the state says
  // "matches".
  for (const std::string_view shape : {"forming", "forming", "matches"}) {
    EXPECT_EQ(CheckOne("m1").status, "up");
    EXPECT_EQ(StateOf("m1").shape, shape);
  }
  server.Answer(R"({"body": {"id": 1, "name": "cart", "total": 3}})");
  uptime::Beat changed = CheckOne("m1");
  EXPECT_EQ(changed.status, "degraded");
  EXPECT_EQ(changed.message.key(), "domain.uptime.fail.shape-added");
  EXPECT_EQ(changed.message.String(), "response model changed: new field total");
  EXPECT_EQ(changed.keep, "shape");
  // One difference, the added field "total"; "id" and "name" are as the model has them.
  EXPECT_EQ(changed.shape.total, 1);
  EXPECT_NE(changed.print, 0u);
  EXPECT_EQ(StateOf("m1").shape, "changed");
  // The same change again keeps no second example.
  EXPECT_EQ(CheckOne("m1").keep, "");

  ASSERT_TRUE(engine_->AcceptShape(kCtx, uptime::TargetID("m1")));
  // Accepting takes effect by itself: the state matches before any further check has run.
  EXPECT_EQ(StateOf("m1").shape, "matches");
  EXPECT_EQ(CheckOne("m1").status, "up");
  // The change has been taken into the model, so a second call finds nothing waiting and must fail
  // instead of reporting success.
  auto again = engine_->AcceptShape(kCtx, uptime::TargetID("m1"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Key(), "core.monitoring.error.nothing-to-accept");

  // The model survives a restart of the engine.
  engine_->Stop();
  engine_->Start(kCtx, workspace_);
  EXPECT_EQ(StateOf("m1").shape, "matches");
}

TEST_F(MonitoringEngineTest, AModelStoredWithSeveralTypesIsNarrowedAtStart) {
  StatusServer server;
  server.Answer(R"({"body": {"id": 1}})");
  Open();
  Add(RequestMonitor("m1", server.Url()));
  StartEngine();
  // Three equal answers settle the model, so there is a stored row for the update below to change.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CheckOne("m1").status, "up");
  engine_->Stop();
  // As an older version stored it: the field seen as number and string.
  Sql("UPDATE monitor_shapes SET single_type = 0, baseline = replace(baseline, "
      "'\"types\":[\"number\"]', '\"types\":[\"number\",\"string\"]');");
  // Makes sure the replacement really hit the stored text; if it had not, the checks after the
  // restart would pass without testing anything.
  ASSERT_EQ(Sql("SELECT count(*) FROM monitor_shapes WHERE single_type = 0 AND "
                "baseline LIKE '%\"number\",\"string\"%';"),
            "1\n");

  engine_->Start(kCtx, workspace_);
  // The query gives both columns in one line: single_type is 1 again, and instr is 0 because
  // "string" no longer occurs in the model.
  EXPECT_EQ(Sql("SELECT single_type, instr(baseline, '\"string\"') FROM monitor_shapes;"), "1|0\n");
  EXPECT_EQ(StateOf("m1").shape, "matches");
  // The server still answers with a number, the type that was kept, so narrowing must not make
  // this answer look like a change.
  EXPECT_EQ(CheckOne("m1").status, "up");
}

TEST_F(MonitoringEngineTest, UntrustedWorkspaceRunsOnlyManualChecks) {
  StatusServer server;
  Open(false);
  Add(RequestMonitor("m1", server.Url()));
  StartEngine();
  // Each minute passes the monitor's due time, so a trusted workspace would have sent scheduled
  // requests here.
  for (int minute = 0; minute < 3; ++minute) Pass(60s);
  // A manual check goes through the same workers, after anything the wakes queued.
  EXPECT_EQ(CheckOne("m1").status, "up");
  // The one request is the manual check's; any scheduled check would have added to it.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(seen_.Beats(1).size(), 1u);
}

TEST_F(MonitoringEngineTest, RequestWithUndefinedVariablesIsNotSent) {
  StatusServer server;
  Open();
  // Variables are missing in the path and in the query, and the message has to name both and not
  // stop at the first.
  Add(RequestMonitor("m1", server.Url("/{{path}}?token={{token}}")));
  StartEngine();
  const uptime::Beat beat = CheckOne("m1");
  EXPECT_EQ(beat.cause, "not-sent");
  EXPECT_EQ(beat.message.String(), "environment variables not found: path, token");
  // Nothing went out, so there is no exchange for the beat to point to.
  EXPECT_TRUE(beat.exchange_id.empty());
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(MonitoringEngineTest, SecretsAreMaskedAndAMissingEnvironmentSendsNothing) {
  constexpr std::string_view kSecret = "s3cr3t-Token-91";
  StatusServer server;
  // The server sends the secret back, so masking the request alone is not enough: the stored
  // answer must be free of it too.
  server.Answer(R"({"body": {"echo": "s3cr3t-Token-91"}})");
  Open();
  SaveProduction(kSecret);
  auto masked = RequestMonitor("masked", server.Url("/health?token={{token}}"));
  masked.environment_id = "prod";
  Add(masked);
  auto orphan = RequestMonitor("orphan", server.Url());
  // No environment with this identifier is saved. The check must fail unsent and not fall back to
  // running without variables.
  orphan.environment_id = "gone";
  Add(orphan);
  StartEngine();

  const uptime::Beat sent = CheckOne("masked");
  EXPECT_EQ(sent.status, "up");
  EXPECT_FALSE(sent.exchange_id.empty());
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE origin = 'uptime';"), "1\n");
  // The beat and its exchange have been stored by now, so a secret left in either would turn up in
  // the database files.
  EXPECT_EQ(StoredCopies(kSecret), "0\n");

  const uptime::Beat unsent = CheckOne("orphan");
  EXPECT_EQ(unsent.cause, "not-sent");
  EXPECT_EQ(unsent.message.key(), "core.monitoring.failure.no-environment");
  EXPECT_TRUE(StateOf("orphan").environment_missing);
  // Only the masked monitor's request arrived; the orphan's address needs no variable, yet it was
  // held back.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The check's address as the requester sends it (a blank escaped, the rest of a "#" cut off)
// is stored with a readable mask and no trace of either secret.
TEST_F(MonitoringEngineTest, SecretsAreMaskedInEveryFormTheAddressGaveThem) {
  StatusServer server;
  server.Answer(R"({"body": {}})");
  Open();
  apiclient::Environment prod;
  prod.id = apiclient::EnvironmentID("prod");
  prod.name = "Production";
  // The first value holds a blank, which goes out as %20, so the sent form differs from the saved
  // one. The second holds a "#", where the address ends, so only "amp&hash" is sent. Masking that
  // looks for the saved values alone would miss both.
  prod.variables = {{.key = "pw", .value = "PW x/y+z@1", .enabled = true, .secret = true},
                    {.key = "amp", .value = "amp&hash#Secret2", .enabled = true, .secret = true}};
  ASSERT_TRUE(workspace_->Environments().Save(kCtx, prod));
  auto masked = RequestMonitor("masked", server.Url("/ok?k={{pw}}&h={{amp}}"));
  masked.environment_id = "prod";
  Add(masked);
  StartEngine();

  EXPECT_EQ(CheckOne("masked").status, "up");
  const std::string mask(apiclient::kMask);
  EXPECT_EQ(Sql("SELECT path FROM exchanges WHERE origin = 'uptime';"),
            "/ok?k=" + mask + "&h=" + mask + "\n");
  // The escaped form, the form as saved, and the shortened one that remains in front of the "#".
  for (std::string_view form : {"PW%20x", "PW x", "amp&hash"}) {
    EXPECT_EQ(StoredCopies(form), "0\n") << form;
  }
}

TEST_F(MonitoringEngineTest, NewTargetsAreSpreadAndASuspendPostponesEveryone) {
  Open();
  // Nothing listens there, and nothing is checked before the clock moves.
  const std::string url = "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/";
  // Saved out of order on purpose: the due times below follow the identifiers and not the order of
  // saving.
  for (const char* id : {"b", "a", "c"}) Add(RequestMonitor(id, url));
  const base::Time start = clock_.Now();
  StartEngine();
  // The first target is due 2 s after the start and each further one half a second later, since
  // three targets fit easily into their 60 s interval.
  EXPECT_EQ(StateOf("a").next_at, start + 2s);
  EXPECT_EQ(StateOf("b").next_at, start + 2500ms);
  EXPECT_EQ(StateOf("c").next_at, start + 3s);

  // A shorter interval takes effect at once; a longer one leaves the due time alone.
  auto a = RequestMonitor("a", url);
  a.interval_seconds = 20;
  auto listed = workspace_->Monitors().Get(kCtx, uptime::MonitorID("a"));
  ASSERT_TRUE(listed);
  // The entry takes over the stored revision, so that it is saved as an edit of the monitor
  // already there.
  a.revision = listed->revision;
  Add(a);
  engine_->Reload();
  // Two seconds ahead already lies within the new 20 s interval, so there is no reason to bring
  // the check forward.
  EXPECT_EQ(StateOf("a").next_at, start + 2s);

  // A jump this long is taken for a sleeping machine: the overdue checks are not run in a burst,
  // and each target is due again 15 s after the wake.
  Pass(10min);
  // The loop handles the wake on its own thread, so the new due times may appear a moment later.
  EXPECT_TRUE(Eventually([&] {
    for (const char* id : {"a", "b", "c"}) {
      if (StateOf(id).next_at != clock_.Now() + 15s) return false;
    }
    return true;
  }));
  EXPECT_TRUE(seen_.Beats(0).empty());
}

// As the history keeps times: to the millisecond.
base::Time Stored(base::Time at) { return std::chrono::floor<std::chrono::milliseconds>(at); }

// No second holds more first checks than this in the plans below.
int BusiestSecond(const std::map<std::string, base::Time>& first) {
  std::map<base::Time, int> counts;
  int most = 0;
  // Counts equal times, which works because the clock moves in whole seconds and checks of one
  // step share their time. The count is raised before the comparison, so a single check gives 1.
  for (const auto& [id, at] : first) most = std::max(most, ++counts[at]);
  return most;
}

// After a start every monitor is first checked within its interval, the short one that sorts last
// included, spread over the longest interval; a restart keeps the cadence of the checks before it.
TEST_F(MonitoringEngineTest, FirstChecksAfterAStartComeWithinEachIntervalAndRestartsKeepCadence) {
  StatusServer server;
  server.Answer(R"({"status": 200})");
  Open();
  WriteMonitors("", "m", 2400, 300, server.Url());
  // Sorts after the 2400 others but has the shortest interval; were places given out by identifier
  // alone, it would come up long after its 30 s.
  WriteMonitors("", "z", 1, 30, server.Url());
  // Beats carry times cut to the millisecond, so the start is cut likewise; an uncut start could
  // lie just after a time that should equal it.
  const base::Time start = Stored(clock_.Now());
  StartEngine();
  // Covers the longest interval, so each of the 2401 monitors must have had its first check by the
  // end. Spread over the 298 s from second 2 to second 300 that is a little over 8 a second, which
  // the limit of 10 below allows for.
  StepThrough(300s);

  const std::map<std::string, base::Time> first = FirstChecks(start);
  ASSERT_EQ(first.size(), 2401u);
  for (const auto& [id, at] : first) {
    EXPECT_GE(at, start + 2s) << id;
    EXPECT_LE(at, start + (id == "z0000" ? 30s : 300s)) << id;
  }
  // 2401 over 298 s.
  EXPECT_LE(BusiestSecond(first), 10);

  // The last check of each target before the stop.
  std::map<std::string, base::Time> checked;
  // Beats come in the order they were reported and each assignment replaces the one before, so the
  // last check of a target remains.
  for (const uptime::Beat& beat : seen_.Beats(0)) checked[beat.monitor_id.String()] = beat.at;
  engine_->Stop();
  clock_.Advance(60s);
  const base::Time restart = clock_.Now();
  engine_->Start(kCtx, workspace_);
  // The restart comes 360 s after the start, so a 300 s monitor keeps its cadence when it was
  // checked at second 62 or later. That is about 238 of 298 seconds, or some 1900 of the 2400
  // monitors, and 1800 leaves room.
  int kept = 0;
  for (const MonitorState& state : engine_->States()) {
    const std::string id = state.id.String();
    const auto interval = id == "z0000" ? 30s : 300s;
    const base::Time cadence = checked.at(id) + interval;
    // A monitor checked at second 100 is due at 400 and keeps that time. One checked at second 50
    // was due at 350, before the restart at 360, and gets a new place between 362 and 660.
    if (cadence >= restart + 2s) {
      EXPECT_EQ(state.next_at, cadence) << id;
      ++kept;
    } else {
      EXPECT_GE(state.next_at, restart + 2s) << id;
      EXPECT_LE(state.next_at, restart + interval) << id;
    }
  }
  // Those first checked after the first minute.
  EXPECT_GT(kept, 1800);
}

// Paused monitors take no place among the first checks, at a start as at a reload that brings a
// folder of monitors back from outside (a checkout).
TEST_F(MonitoringEngineTest, FirstChecksLeavePausedMonitorsOutAtAStartAndAReload) {
  StatusServer server;
  server.Answer(R"({"status": 200})");
  Open();
  // The paused monitors sort first and far outnumber the active ones; if they took places, the 300
  // active ones would not all be checked within their 20 s.
  WriteMonitors("", "a", 3700, 300, server.Url(), true);
  WriteMonitors("", "b", 300, 20, server.Url());
  const base::Time start = Stored(clock_.Now());
  StartEngine();
  StepThrough(20s);
  std::map<std::string, base::Time> first = FirstChecks(start);
  // Exactly the active monitors: a paused one that was checked would raise the count, and a late
  // one would be missing. Over 18 s they make about 17 a second, just under the limit of 18.
  ASSERT_EQ(first.size(), 300u);
  for (const auto& [id, at] : first) {
    EXPECT_TRUE(id.starts_with("b")) << id;
    EXPECT_GE(at, start + 2s) << id;
    EXPECT_LE(at, start + 20s) << id;
  }
  // 300 over 18 s.
  EXPECT_LE(BusiestSecond(first), 18);

  // A checkout brings back a folder of 300 more.
  WriteMonitors("restored", "c", 300, 20, server.Url());
  const base::Time reload = Stored(clock_.Now());
  hub_->Publish(WorkspaceFilesChanged{
      .workspace = "w1", .change = {.areas = {"monitors"}, .paths = {"monitors/uptime/restored"}}});
  // The 3700 paused, the 300 active and the 300 restored monitors, paused ones included, since
  // States() lists them too.
  ASSERT_TRUE(Eventually([&] { return engine_->States().size() == 4300; }));
  StepThrough(20s);
  // The clock has not moved since the last step, so its checks may carry the very time of the
  // reload; one nanosecond more leaves those out.
  first = FirstChecks(reload + 1ns);
  // The "b" monitors keep running in these 20 s as well, so their beats are dropped before the
  // restored ones are counted.
  std::erase_if(first, [](const auto& item) { return !item.first.starts_with("c"); });
  ASSERT_EQ(first.size(), 300u);
  for (const auto& [id, at] : first) {
    EXPECT_GE(at, reload + 2s) << id;
    EXPECT_LE(at, reload + 20s) << id;
  }
  EXPECT_LE(BusiestSecond(first), 18);
}

// The program's own saves, moves and deletions plan their monitor alone; the watcher's report of
// the files they wrote reloads nothing, while an edit from outside is read again, even right
// after an own save of the same file.
TEST_F(MonitoringEngineTest, OwnChangesPlanTheirMonitorAloneAndOutsideEditsReload) {
  Open();
  // The environment "prod" has to exist for the folder's stand further down.
  SaveProduction("s3cret");
  const std::string url = "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/";
  for (const char* id : {"a", "b", "c"}) Add(RequestMonitor(id, url));
  const base::Time start = clock_.Now();
  StartEngine();
  std::atomic<int> reloads = 0;
  const base::Subscription counted =
      hub_->Subscribe<MonitoringUpdate>([&](const MonitoringUpdate& update) {
        // A full reload reports the states of all monitors, three or more here, while a change
        // through the catalogue reports those of its own monitor. More than two states therefore
        // mean a reload.
        if (update.monitors_changed && update.states.size() > 2) ++reloads;
      });
  vault::Monitors& store = workspace_->Monitors();
  // Dereferences the owner without a check, so it may be called only while the monitor exists;
  // paths needed after a move or a deletion are taken beforehand.
  auto file_of = [&](const char* id) { return *store.Owner(uptime::MonitorID(id)); };
  auto relative = [&](const std::filesystem::path& file) {
    return std::filesystem::relative(file, dir_.path()).generic_string();
  };
  // Another program pauses the monitor; the watcher has not reported it yet.
  auto pause_outside = [&](const char* id) {
    std::ifstream in(file_of(id));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Position 1 is just behind the opening brace, so the text stays valid JSON.
    text.insert(1, R"("paused": true, )");
    std::ofstream(file_of(id), std::ios::trunc) << text;
  };
  auto report = [&](const std::vector<std::string>& paths) {
    const watch::Change change{.areas = {"monitors"}, .paths = paths};
    // The counts read straight after a report depend on the hub having called its subscribers by
    // the time Publish returns.
    hub_->Publish(WorkspaceFilesChanged{.workspace = "w1", .change = change});
  };
  // b serves as a marker: its pause is on disk but unreported, so it shows in the state only once
  // something reads all the monitors again.
  pause_outside("b");

  // Refused: nothing changes.
  vault::MonitorEntry a = *store.Get(kCtx, uptime::MonitorID("a"));
  const std::string a_bytes = dravo::testing::Shell("cat " + file_of("a").string()).output;
  vault::MonitorEntry unnamed = a;
  // A monitor without a name is refused, and the file must keep its bytes: a refused save may not
  // leave a half-made change behind.
  unnamed.name = "";
  EXPECT_FALSE(engine_->Catalogue().Monitors().Save(kCtx, "", unnamed));
  EXPECT_EQ(dravo::testing::Shell("cat " + file_of("a").string()).output, a_bytes);

  // A save and a new monitor: the others keep their due times, and b is not read again.
  clock_.Advance(1s);
  a.interval_seconds = 30;
  ASSERT_TRUE(engine_->Catalogue().Monitors().Save(kCtx, "", a));
  ASSERT_TRUE(engine_->Catalogue().Monitors().Save(kCtx, "", RequestMonitor("d", url)));
  EXPECT_EQ(StateOf("a").next_at, start + 2s);
  EXPECT_EQ(StateOf("b").next_at, start + 2500ms);
  EXPECT_EQ(StateOf("c").next_at, start + 3s);
  EXPECT_EQ(StateOf("d").next_at, clock_.Now() + 2s);
  // Still not paused, so neither save has read b's file.
  EXPECT_EQ(StateOf("b").status, uptime::kStatusUnknown);

  // A move takes the new folder's stands at once (saving the stands reloads everything).
  auto shop = engine_->Catalogue().Monitors().CreateFolder(kCtx, "", "shop");
  ASSERT_TRUE(shop);
  ASSERT_TRUE(engine_->Catalogue().Settings().SaveFolderStands(
      kCtx, *shop, {.version = 1, .stands = {{"prod", true}}}, "", true));
  // Now the pause shows, which proves that saving the stands did read everything again.
  EXPECT_EQ(StateOf("b").status, uptime::kStatusPaused);
  // The reload by the stands is expected and must not count in what follows.
  reloads = 0;
  const std::filesystem::path c_before = file_of("c");
  ASSERT_TRUE(engine_->Catalogue().Monitors().Move(kCtx, uptime::MonitorID("c"), *shop));
  // The folder has the stand "prod", so the monitor's only target is now "c~prod" and the plain
  // "c" is gone.
  EXPECT_EQ(StateOf("c~prod").environment, "prod");
  EXPECT_TRUE(StateOf("c").id.empty());

  // The reports of the program's own writes, the move's both names included, reload nothing.
  report({relative(file_of("a")), relative(file_of("d")), relative(c_before),
          relative(file_of("c")), "notes/x.md"});
  // "notes/x.md" lies outside the monitors' tree, so it causes no reload either, though the store
  // did not write it.
  EXPECT_EQ(reloads.load(), 0);

  // An outside edit right after an own save, reported as the same file, is read again.
  ASSERT_TRUE(
      engine_->Catalogue().Monitors().Save(kCtx, "", *store.Get(kCtx, uptime::MonitorID("a"))));
  EXPECT_EQ(reloads.load(), 0);
  pause_outside("a");
  report({relative(file_of("a"))});
  // The path is the one the store just saved, but the content is not: a write has to be recognised
  // by more than its file name.
  EXPECT_EQ(reloads.load(), 1);
  EXPECT_EQ(StateOf("a").status, uptime::kStatusPaused);

  // A deletion drops the monitor's targets; the report of its removal reloads nothing.
  const std::filesystem::path d_file = file_of("d");
  ASSERT_TRUE(engine_->Catalogue().Monitors().Delete(kCtx, uptime::MonitorID("d")));
  EXPECT_TRUE(StateOf("d").id.empty());
  report({relative(d_file)});
  // Still 1 from the outside edit: a file missing because the store deleted it is no news.
  EXPECT_EQ(reloads.load(), 1);
}

// A file edited by hand and then put back to the bytes the program wrote (a checkout, a stash, an
// editor's undo) is news both times: the checks follow the file.
TEST_F(MonitoringEngineTest, AFileRestoredByHandIsCheckedAsRestored) {
  StatusServer server;
  server.Answer(R"({"status": 200})");
  Open();
  Add(RequestMonitor("m1", server.Url("/saved")));
  StartEngine();
  const std::filesystem::path file = *workspace_->Monitors().Owner(uptime::MonitorID("m1"));
  std::string saved;
  {
    std::ifstream in(file, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string edited = saved;
  // Replaces the six characters of "/saved", so the address a request goes to tells which version
  // of the file the engine has read.
  edited.replace(edited.find("/saved"), 6, "/edited");
  auto write_and_report = [&](const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const watch::Change change{
        .areas = {"monitors"},
        .paths = {std::filesystem::relative(file, dir_.path()).generic_string()}};
    hub_->Publish(WorkspaceFilesChanged{.workspace = "w1", .change = change});
  };

  write_and_report(edited);
  CheckOne("m1");
  // These bytes equal the store's last write, so a comparison with that write alone would take the
  // file for its own and leave the engine on "/edited".
  write_and_report(saved);
  CheckOne("m1");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /edited ")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /saved ")) << requests[1];
}

TEST_F(MonitoringEngineTest, StopCancelsChecksInFlightAndRecordsNothing) {
  StatusServer server;
  server.Answer(R"({"delay": 30})");
  Open();
  auto monitor = RequestMonitor("m1", server.Url());
  // The limit has to be long, or the check would end by itself as a timeout and record a beat
  // before Stop could cancel it.
  monitor.request.settings.timeout_ms = 30000;
  Add(monitor);
  StartEngine();
  Pass(2s);
  // Waits until the request has reached the server, so that Stop really meets a check under way
  // and not one still queued.
  ASSERT_TRUE(Eventually([&] { return server.Requests().size() == 1; }));
  engine_->Stop();
  EXPECT_TRUE(seen_.Beats(0).empty());
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_checks;"), "0\n");
  // Without a schedule there is nothing to check in, so the call gives the error for a missing
  // workspace, while States() below simply comes back empty.
  auto checked = engine_->CheckNow(kCtx, {});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().Key(), "core.runtime.error.no-workspace");
  EXPECT_TRUE(engine_->States().empty());
}

TEST_F(MonitoringEngineTest, StandsAreCheckedApartAndComparedWithTheLeadStand) {
  StatusServer lead;
  StatusServer other;
  lead.Answer(R"({"body": {"id": 1}})");
  // Both stands answer the same apart from the field "extra", the one difference the comparison
  // should find.
  other.Answer(R"({"body": {"id": 1, "extra": "x"}})");
  Open();
  for (const auto& [id, server] : {std::pair{"e1", &lead}, std::pair{"e2", &other}}) {
    apiclient::Environment environment;
    environment.id = apiclient::EnvironmentID(id);
    environment.name = std::string("Stand ") + id;
    environment.variables.push_back(
        {.key = "base", .value = server->Url(""), .enabled = true, .secret = false});
    ASSERT_TRUE(workspace_->Environments().Save(kCtx, environment));
  }
  auto folder = workspace_->Monitors().CreateFolder(kCtx, "", "shop");
  ASSERT_TRUE(folder) << folder.error().Message();
  uptime::FolderFile stands{.version = 1,
                            .stands = {{.environment_id = "e1", .scheduled = true},
                                       {.environment_id = "e2", .scheduled = false}}};
  ASSERT_TRUE(workspace_->Monitors().SaveFolderStands(kCtx, *folder, stands, "", false));
  Add(RequestMonitor("m1", "{{base}}/health"), *folder);
  StartEngine();

  // Only e1 is scheduled; e2 has no due time and is checked only by hand.
  EXPECT_TRUE(StateOf("m1~e1").scheduled);
  EXPECT_FALSE(StateOf("m1~e2").scheduled);
  EXPECT_TRUE(base::IsZero(StateOf("m1~e2").next_at));
  // The stand filter keeps the e2 stand out.
  auto checked = engine_->CheckNow(kCtx, {"m1~e1"});
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->size(), 1u);
  EXPECT_EQ((*checked)[0].monitor_id, "m1~e1");
  // Naming the monitor checks both stands, in the order the folder lists them. Afterwards e1 has
  // had three checks and e2 two.
  for (int i = 0; i < 2; ++i) {
    checked = engine_->CheckNow(kCtx, {"m1"});
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->size(), 2u);
    EXPECT_EQ((*checked)[0].monitor_id, "m1~e1");
    EXPECT_EQ((*checked)[1].monitor_id, "m1~e2");
  }
  // After two answers e2's model is still forming, so there is nothing to compare yet.
  EXPECT_FALSE(StateOf("m1~e2").stands_differ);
  // The third answer settles e2's model, and only then does it differ from that of the lead stand.
  ASSERT_TRUE(engine_->CheckNow(kCtx, {"m1~e2"}));
  EXPECT_EQ(StateOf("m1~e2").shape, "matches");
  EXPECT_TRUE(StateOf("m1~e2").stands_differ);
  // The other stands are measured against the lead stand, so the difference is marked on e2 and
  // not here.
  EXPECT_FALSE(StateOf("m1~e1").stands_differ);
  // One check alone and two together for e1; two together and one alone for e2.
  EXPECT_EQ(lead.Requests().size(), 3u);
  EXPECT_EQ(other.Requests().size(), 3u);
}

TEST_F(MonitoringEngineTest, AManualChainCheckRunsEveryStepAndRecordsTheirFigures) {
  StatusServer server;
  Open();
  Add(ChainMonitor("c1", SaveChain({server.Url("/one"), server.Url("/two")})));
  StartEngine();
  const uptime::Beat beat = CheckOne("c1");
  EXPECT_EQ(beat.status, uptime::kStatusUp);
  EXPECT_TRUE(beat.manual);
  ASSERT_TRUE(beat.chain);
  // Zero means no step broke; steps are counted from 1.
  EXPECT_EQ(beat.chain->break_at, 0);
  EXPECT_EQ(beat.chain->steps.size(), 2u);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET /one VarnholtDravo/1.2.3");
  EXPECT_EQ(requests[1], "GET /two VarnholtDravo/1.2.3");
  // The stored beat keeps the chain summary; no response model is learnt from a chain.
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_checks;"), "1\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_shapes;"), "0\n");
}

TEST_F(MonitoringEngineTest, AScheduledChainThatBreaksNamesItsStepAndKeepsTheDecisiveExchange) {
  StatusServer server;
  // Nobody listens on this port, so the second step fails with "refused" after the first has
  // passed.
  const std::string closed = "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort());
  Open();
  Add(ChainMonitor("c1", SaveChain({server.Url("/one"), closed + "/two"})));
  StartEngine();
  // Just past the 2 s at which the first target falls due.
  Pass(3s);
  const auto beats = seen_.Beats(1);
  ASSERT_FALSE(beats.empty());
  const uptime::Beat& beat = beats.front();
  EXPECT_FALSE(beat.manual);
  EXPECT_EQ(beat.status, uptime::kStatusDown);
  EXPECT_EQ(beat.cause, "refused");
  ASSERT_TRUE(beat.chain);
  EXPECT_EQ(beat.chain->break_at, 2);
  EXPECT_EQ(beat.chain->steps.size(), 2u);
  ASSERT_FALSE(beat.exchange_id.empty());
  // Of the two steps the beat points to the exchange of the one that broke, so the failure can be
  // looked up from the history.
  auto kept = workspace_->CheckExchanges()->Get(kCtx, traffic::ID(beat.exchange_id));
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(kept->origin, traffic::kOriginUptime);
  EXPECT_EQ(kept->path, "/two");
  const auto alerts = seen_.Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].step.index, 2);
  EXPECT_EQ(alerts[0].step.name, "step 2");
}

TEST_F(MonitoringEngineTest, ChainSecretsAreMaskedAndAnUndefinedVariableStopsTheRun) {
  constexpr std::string_view kSecret = "s3cr3t-Chain-42";
  StatusServer server;
  // The secret comes back in the answers, so the chain's stored exchange has to be masked on both
  // sides.
  server.Answer(R"({"body": {"echo": "s3cr3t-Chain-42"}})");
  Open();
  SaveProduction(kSecret);
  auto masked =
      ChainMonitor("masked", SaveChain({server.Url("/one"), server.Url("/two?token={{token}}")}));
  masked.environment_id = "prod";
  Add(masked);
  auto undefined =
      ChainMonitor("undefined", SaveChain({server.Url("/one"), server.Url("/two?x={{nobody}}")}));
  undefined.environment_id = "prod";
  Add(undefined);
  StartEngine();

  const uptime::Beat passed = CheckOne("masked");
  EXPECT_EQ(passed.status, "up");
  EXPECT_FALSE(passed.exchange_id.empty());
  EXPECT_EQ(StoredCopies(kSecret), "0\n");

  // The first step goes out and the second stops the run. With the two requests of the masked
  // chain that makes three in all.
  const uptime::Beat stopped = CheckOne("undefined");
  EXPECT_EQ(stopped.cause, "not-sent");
  ASSERT_TRUE(stopped.chain);
  EXPECT_EQ(stopped.chain->break_at, 2);
  EXPECT_NE(stopped.message.String().find("nobody"), std::string::npos);
  // The step with the undefined variable never went out.
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(MonitoringEngineTest, AChainMonitorSignsInOnceAndReusesItsTokenOnTheNextCheck) {
  StatusServer server;
  // Every path gets this same body, so the sign-in finds its token in it and the orders step
  // passes too. An hour's validity keeps the token good for the second check.
  server.Answer(R"({"body": {"access_token": "t-1", "expires_in": 3600}})");
  Open();
  apiclient::Request login =
      apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), "login");
  login.method = "GET";
  login.url = server.Url("/login");
  auto saved_login = workspace_->Collections().Save(kCtx, "", login);
  ASSERT_TRUE(saved_login) << saved_login.error().Message();
  const std::string id = SaveChain({server.Url("/orders")});
  auto stored = workspace_->Collections().Chain(kCtx, chain::ID(id));
  ASSERT_TRUE(stored) << stored.error().Message();
  // The saved chain is read back and extended, so the second save updates that chain and the
  // monitor's identifier for it stays right.
  chain::Chain with_auth = *stored;
  chain::Auth auth;
  auth.sign_in = saved_login->id;
  auth.token_path = "access_token";
  auth.expires_path = "expires_in";
  with_auth.auth = chain::Normalize(auth);
  ASSERT_TRUE(workspace_->Collections().SaveChain(kCtx, "", with_auth));
  Add(ChainMonitor("signed", id));
  StartEngine();

  EXPECT_EQ(CheckOne("signed").status, "up");
  // The second check must find the token of the first: one sign-in, but two requests for the
  // orders, as counted below.
  EXPECT_EQ(CheckOne("signed").status, "up");
  const auto requests = server.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& line) { return line.starts_with("GET /login "); }),
            1);
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& line) { return line.starts_with("GET /orders "); }),
            2);
  // Tokens are kept by chain and environment; this monitor names no environment, so that part of
  // the key is empty.
  auto token = workspace_->ChainTokens()->GetToken(kCtx, {.chain = id, .environment = ""});
  ASSERT_TRUE(token);
  EXPECT_TRUE(token->found);
}

TEST_F(MonitoringEngineTest, ChainsThatCannotRunAreNotSent) {
  Open();
  vault::Environments& environments = workspace_->Environments();
  requester::Executor executor("VarnholtDravo/1.2.3");
  vault::MonitorEntry gone = ChainMonitor("c1", "no-such-chain");
  // Called directly, without an engine or a schedule, since the result depends only on the missing
  // chain.
  const Observed deleted =
      ObserveChain(kCtx, executor, environments, workspace_->Collections(), base::Now(), gone);
  EXPECT_EQ(deleted.observation.cause, uptime::kCauseNotSent);
  EXPECT_EQ(deleted.observation.failure.key(), "core.monitoring.failure.chain-missing");
  // The chain is looked up before anything is sent, so no exchange exists.
  EXPECT_FALSE(deleted.exchange);
}

TEST_F(MonitoringEngineTest, AChainOverItsRunLimitEndsAsATimeout) {
  StatusServer server;
  server.Answer(R"({"delay": 30})");
  Open();
  // The step may take 60 s and the server answers after 30, so only the run limit of 1 s passed
  // below can end the run early.
  const std::string chain = SaveChain({server.Url("/slow")}, 60000);
  requester::Executor executor("VarnholtDravo/1.2.3");
  const auto started = std::chrono::steady_clock::now();
  const Observed observed =
      ObserveChain(kCtx, executor, workspace_->Environments(), workspace_->Collections(),
                   base::Now(), ChainMonitor("c1", chain), 1s);
  // Less than the server's 30 s delay, so passing proves that the run was cut off and did not wait
  // for the answer; the wide margin is for slow machines.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);
  EXPECT_EQ(observed.observation.cause, uptime::kCauseTimeout);
  EXPECT_EQ(observed.observation.failure.key(), "chainrun.fail.limit-seconds");
  ASSERT_TRUE(observed.chain);
  // A run cut off by its limit still names the step it was in.
  EXPECT_EQ(observed.chain->break_at, 1);
  EXPECT_EQ(observed.step, "step 1");
}

TEST(MonitorFilesTest, ChangesUnderTheMonitorsTreeReload) {
  struct Case {
    std::vector<std::string> paths;
    bool reloads;
  };
  // A report may name a file, the tree itself or a folder above it, and each of these counts.
  // "monitorsx" merely begins with the same letters, and among several paths one in the tree is
  // enough.
  const std::vector<Case> cases = {
      {{"monitors/uptime/shop/cart.json"}, true},
      {{"monitors/uptime"}, true},
      {{"monitors"}, true},
      {{"monitors/cert-checks/x.json"}, false},
      {{"monitorsx"}, false},
      {{""}, false},
      {{"notes/a.md", "monitors/uptime/a.monitor.json"}, true},
  };
  for (const Case& c : cases) {
    // The areas are left empty, which shows that the paths alone decide.
    EXPECT_EQ(TouchesMonitors(watch::Change{.areas = {}, .paths = c.paths}), c.reloads)
        << c.paths.back();
  }
}

// The store's own writes drop out of a report; a file changed by hand, another area and a folder
// stay, each area kept once while one of its paths remains.
TEST(MonitorFilesTest, TheStoresOwnWritesAreNoNews) {
  dravo::testing::TempDir dir("own-writes");
  // The store lies in monitors/uptime below the folder, so relative paths look like those in a
  // change report.
  vault::Monitors store(dir.path() / "monitors" / "uptime");
  const auto ctx = base::Context::Background();
  ASSERT_TRUE(store.Save(ctx, "shop", RequestMonitor("own", "http://127.0.0.1:1/")));
  ASSERT_TRUE(store.Save(ctx, "shop", RequestMonitor("hand", "http://127.0.0.1:1/")));
  auto relative = [&](const char* id) {
    auto file = store.Owner(uptime::MonitorID(id));
    return file ? std::filesystem::relative(*file, dir.path()).generic_string() : std::string();
  };
  const std::string own = relative("own");
  const std::string hand = relative("hand");
  std::string hand_bytes;
  {
    std::ifstream in(dir.path() / hand, std::ios::binary);
    hand_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // One more line end means the same as JSON but changes the bytes, and that makes it an edit by
  // hand.
  std::ofstream(dir.path() / hand, std::ios::app) << "\n";

  const watch::Change only_own{.areas = {"monitors"}, .paths = {own}};
  // With its only path gone the area goes as well, which leaves an empty change.
  EXPECT_EQ(WithoutWritten(only_own, store), watch::Change{});
  EXPECT_TRUE(OnlyWritten(only_own, store));

  const watch::Change mixed{.areas = {"monitors", "notes"},
                            .paths = {"monitors/uptime/shop", hand, own, "notes/a.md"}};
  // The folder stays because the store vouches for files it wrote and not for whole folders. The
  // call also meets the edited bytes of `hand`, which the later restore depends on.
  EXPECT_EQ(WithoutWritten(mixed, store),
            (watch::Change{.areas = {"monitors", "notes"},
                           .paths = {"monitors/uptime/shop", hand, "notes/a.md"}}));
  EXPECT_FALSE(OnlyWritten(mixed, store));

  const watch::Change own_and_notes{.areas = {"monitors", "notes"}, .paths = {own, "notes/a.md"}};
  // The one path under "monitors" was the store's own, so that area is dropped while "notes" keeps
  // its path.
  EXPECT_EQ(WithoutWritten(own_and_notes, store),
            (watch::Change{.areas = {"notes"}, .paths = {"notes/a.md"}}));

  // Put back by hand as the store wrote it, after the edit was heard: news again.
  std::ofstream(dir.path() / hand, std::ios::binary | std::ios::trunc) << hand_bytes;
  const watch::Change restored{.areas = {"monitors"}, .paths = {hand}};
  EXPECT_FALSE(OnlyWritten(restored, store));
  // Once files changed from outside unheard (a lost report), no earlier write is vouched for.
  EXPECT_TRUE(OnlyWritten(only_own, store));
  // Withdraws the claim to all earlier writes at once: the same change passed as the store's own a
  // line before, and its file has not been touched since.
  store.MarkStale();
  EXPECT_FALSE(OnlyWritten(only_own, store));
}

}  // namespace
}  // namespace dravo::app
