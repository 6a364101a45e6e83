/*
 * Drives the certificate check service through whole runs, with a fake prober and fake roots, a
 * temporary set store and a clock the tests move by hand. A test adds sets to the workspace, then
 * either calls Run directly or moves the clock and lets the scheduler start the run. Progress
 * records travel through the event hub into the fixture's list, finished reports land in the
 * in-memory snapshots, and alerts reach a collecting notifier. Runs and scheduler work on other
 * threads, so tests wait for a record, an alert or a future before they check results.
 */
#include "app/certchecks/service.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/certchecks/fake_roots_test.h"
#include "app/certchecks/gate_prober_test.h"
#include "app/shared/errors.h"
#include "base/event_hub.h"
#include "domain/certcheck/errors.h"
#include "platform/storage/vault/cert_sets.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

// Keeps the latest snapshot of each set in a map, so a second save for the same set replaces the
// first. The methods lock because scheduled runs save from another thread. Tests also touch the
// map directly, at points where the run they care about has ended.
class MemorySnapshots final : public certcheck::Snapshots {
 public:
  std::mutex mu;
  std::map<certcheck::SetID, certcheck::Snapshot> saved;
  l10n::Result<void> ForgetSnapshots(const base::Context&,
                                     const std::vector<certcheck::SetID>& ids) override {
    std::lock_guard lock(mu);
    for (const auto& id : ids) saved.erase(id);
    return {};
  }
  l10n::Result<std::map<certcheck::SetID, certcheck::Snapshot>> Headlines(
      const base::Context&) override {
    std::lock_guard lock(mu);
    return saved;
  }
  l10n::Result<void> SaveSnapshot(const base::Context&, const certcheck::Snapshot& s) override {
    std::lock_guard lock(mu);
    saved[s.set_id] = s;
    return {};
  }
  l10n::Result<certcheck::Snapshot> Snapshot(const base::Context&,
                                             const certcheck::SetID& id) override {
    std::lock_guard lock(mu);
    auto at = saved.find(id);
    // A set without a report yields an error and not an empty snapshot, so a caller can tell
    // "never checked" from a report without findings.
    if (at == saved.end()) return std::unexpected(certcheck::kNoSnapshot);
    return at->second;
  }
};

// Pairs a real set store on disk, in a directory of its own that goes away with the object, with
// snapshots held in memory.
class TempWorkspace final : public CertCheckWorkspace {
 public:
  TempWorkspace() {
    // mkdtemp writes the chosen name over the X characters in place, so it needs a mutable string
    // and not the path's own constant buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "certchecks-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    sets_ = std::make_unique<vault::CertSets>(dir_);
  }
  ~TempWorkspace() { std::filesystem::remove_all(dir_); }
  workspace::Workspace Workspace() const override { return TestRecord("ws", "WS", dir_.string()); }
  bool Trusted() const override { return trusted; }
  vault::CertSets& CertSets() const override { return *sets_; }
  certcheck::Snapshots* CertRuns() const override { return &runs; }

  // Saves a set with a single host and returns the id the store reports. The host name picks the
  // outcome: runs on "gone.test" end as offline, while "a.test" gets as far as a saved report.
  // Without a schedule the set runs by hand only.
  certcheck::SetID Add(std::string ios, bool offline_hosts = false,
                       std::optional<certcheck::Schedule> schedule = std::nullopt) {
    vault::CertSetEntry entry;
    entry.name = "Set " + std::to_string(++count_);
    entry.id = certcheck::SetID("set-" + std::to_string(count_));
    entry.min_android_api = 34;
    entry.min_ios = std::move(ios);
    entry.expiry_warn_days = 30;
    entry.schedule = std::move(schedule);
    entry.hosts.push_back(certcheck::Host{offline_hosts ? "gone.test" : "a.test", 443, ""});
    auto saved = sets_->Save(base::Context::Background(), "", entry);
    // ADD_FAILURE marks the test as failed but lets it go on, because the fatal assertions cannot
    // be used in a function that returns a value.
    if (!saved) {
      ADD_FAILURE() << saved.error().Message();
      return entry.id;
    }
    return saved->id;
  }

  // Mutable because the const CertRuns hands out a writable pointer to it.
  mutable MemorySnapshots runs;
  // Atomic because a test flips it while the scheduler may be reading it on another thread.
  std::atomic<bool> trusted{true};

 private:
  std::filesystem::path dir_;
  std::unique_ptr<vault::CertSets> sets_;
  int count_ = 0;
};

// Wires the service to the fakes and records what it publishes. The record list and the clock have
// separate mutexes, so reading the time never waits for someone going through the records.
struct Fixture {
  std::shared_ptr<TempWorkspace> ws = std::make_shared<TempWorkspace>();
  std::shared_ptr<GateProber> prober = std::make_shared<GateProber>();
  std::mutex mu;
  std::vector<CertCheckProgress> seen;
  std::unique_ptr<CertChecks> checks;
  // Set before the checks start; called on the run's thread as each record goes out.
  std::function<void(const CertCheckProgress&)> on_record;
  base::Subscription heard;

  std::mutex clock_mu;
  base::Time clock = base::Now();

  Fixture() {
    CertChecksDeps deps;
    // The service takes its time from here, so hours of schedule pass without sleeping.
    deps.monitoring.now = [this] { return Now(); };
    deps.monitoring.events = std::make_shared<base::EventHub>();
    deps.workspace = [ws = ws]() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
      return ws;
    };
    checks = NewCertChecks(
        deps, {.prober = prober, .roots = [](bool) { return std::make_unique<FakeRoots>(); }});
    heard =
        deps.monitoring.events->Subscribe<CertCheckProgress>([this](const CertCheckProgress& p) {
          // The callback runs before the lock is taken, so it may call back into the service or
          // the fixture. It also runs before the record is stored: once Finished has counted a
          // record, the callback for it has already returned.
          if (on_record) on_record(p);
          std::lock_guard lock(mu);
          seen.push_back(p);
        });
  }
  base::Time Now() {
    std::lock_guard lock(clock_mu);
    return clock;
  }
  // Changes the stored time and wakes nobody. The scheduler notices after ReloadSchedule, which
  // tests call themselves or leave to the polling in Finished.
  void Advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(clock_mu);
    clock += std::chrono::duration_cast<base::Time::duration>(by);
  }
  std::vector<CertCheckProgress> Seen() {
    std::lock_guard lock(mu);
    return seen;
  }
  // Waits for a final record of the trigger.
  bool Finished(std::string_view trigger, std::size_t count = 1) {
    // The limit is 30 s of real time, since the fixture's clock stands still while this waits.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      const auto all = Seen();
      // Counts from the start of the fixture and across all sets, so expected counts add up: two
      // sets that each run three times need 2, then 4, then 6. A canceled run is not counted.
      const auto n = std::count_if(all.begin(), all.end(), [&](const CertCheckProgress& p) {
        return p.trigger == trigger && (p.stage == "done" || p.stage == "failed");
      });
      if (static_cast<std::size_t>(n) >= count) return true;
      checks->ReloadSchedule();
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Folds neighbouring records of the same stage into one, as their number depends on the hosts
  // and stores: checking, checking, analyzing, done becomes checking, analyzing, done.
  std::vector<std::string> Stages() {
    std::lock_guard lock(mu);
    std::vector<std::string> stages;
    for (const auto& p : seen)
      if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
    return stages;
  }
};

TEST(CertChecks, RunSavesTheReportAndReportsInOrder) {
  Fixture f;
  const auto id = f.ws->Add("");
  // The gate opens before the run because Run returns only once the check has ended, and this
  // thread could not open it in the meantime.
  f.prober->Release();
  auto snapshot = f.checks->Run(base::Context::Background(), id);
  ASSERT_TRUE(snapshot) << snapshot.error().Message();
  EXPECT_TRUE(f.ws->runs.saved.contains(id));
  EXPECT_EQ(f.Stages(), (std::vector<std::string>{"checking", "analyzing", "done"}));
  EXPECT_EQ(f.seen.front().hosts_done, 0);
  EXPECT_EQ(f.seen.back().hosts_done, 1);
  EXPECT_FALSE(f.checks->Progress(id));
}

TEST(CertChecks, Failures) {
  {
    SCOPED_TRACE("busy, then cancel during the probes");
    Fixture f;
    const auto id = f.ws->Add("");
    auto first = std::async(std::launch::async,
                            [&] { return f.checks->Run(base::Context::Background(), id); });
    // Without this wait the second call could come first and become the run that is accepted.
    f.prober->WaitEntered();
    auto second = f.checks->Run(base::Context::Background(), id);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().Is(kCertCheckBusy));
    EXPECT_EQ(second.error().Message(), "this certificate check is already running");
    {
      // Store records of the first run still arrive; the refused one adds no initial record.
      std::lock_guard lock(f.mu);
      EXPECT_EQ(
          std::count_if(f.seen.begin(), f.seen.end(),
                        [](const auto& p) { return p.hosts_done == 0 && p.stores_done == 0; }),
          1);
    }
    EXPECT_TRUE(f.checks->Progress(id));
    f.checks->Cancel(id);
    // Getting the result waits for the first run to end, so the stages, snapshots and progress
    // read below are final.
    auto canceled = first.get();
    ASSERT_FALSE(canceled);
    EXPECT_EQ(f.Stages().back(), "canceled");
    EXPECT_FALSE(f.ws->runs.saved.contains(id));
    EXPECT_FALSE(f.checks->Progress(id));
  }
  {
    SCOPED_TRACE("unknown iOS version");
    Fixture f;
    auto plan = f.checks->Run(base::Context::Background(), f.ws->Add("17.0"));
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().Is(kUnknownIOS));
    // The version is rejected before the first progress record, so listeners never hear of this
    // run.
    EXPECT_TRUE(f.seen.empty());
  }
  {
    SCOPED_TRACE("offline, never ran, then kept");
    Fixture f;
    f.prober->Release();
    const auto id = f.ws->Add("", true);
    auto offline = f.checks->Run(base::Context::Background(), id);
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().Is(kOfflineNotRun)) << offline.error().Message();
    certcheck::Snapshot before;
    before.set_id = id;
    before.headline = "before";
    // The same missing network gives a different error once a report exists: kOfflineNotRun
    // before, kOfflineKept after. The headline shows that the failed run left the stored report
    // alone.
    f.ws->runs.saved[id] = before;
    offline = f.checks->Run(base::Context::Background(), id);
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().Is(kOfflineKept)) << offline.error().Message();
    EXPECT_EQ(f.ws->runs.saved[id].headline, "before");
  }
  {
    SCOPED_TRACE("stop cancels a running check and returns; resume lets runs start");
    Fixture f;
    const auto id = f.ws->Add("");
    auto first = std::async(std::launch::async,
                            [&] { return f.checks->Run(base::Context::Background(), id); });
    f.prober->WaitEntered();
    f.checks->Stop();
    EXPECT_FALSE(first.get());
    // Between Stop and Resume a run is refused as if no workspace were open.
    auto refused = f.checks->Run(base::Context::Background(), id);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Is(kNoWorkspace));
    f.checks->Resume();
    f.prober->Release();
    EXPECT_TRUE(f.checks->Run(base::Context::Background(), id));
  }
}

// A daily schedule at the local wall-clock time `ahead` after `from`.
certcheck::Schedule DailyAt(base::Time from, std::chrono::hours ahead) {
  // The schedule holds a wall-clock time without a date, so the instant is converted to the local
  // zone and cut to the minute: 08:15:40 plus 12 h gives "20:15".
  const auto local = date::current_zone()->to_local(
      std::chrono::time_point_cast<std::chrono::minutes>(from + ahead));
  certcheck::Schedule schedule;
  schedule.every = certcheck::Every(certcheck::kEveryDay);
  schedule.at = date::format("%H:%M", local);
  return schedule;
}

TEST(CertSchedule, DueSetsRunOnScheduleOnlyWhileTrustedAndRetryWithoutNetwork) {
  Fixture f;
  f.prober->Release();
  f.ws->trusted = false;
  const base::Time opened = f.Now();
  const auto daily = f.ws->Add("", false, DailyAt(opened, 12h));
  const auto offline = f.ws->Add("", true, DailyAt(opened, 12h));
  const auto by_hand = f.ws->Add("");
  f.checks->Start(base::Context::Background(), f.ws);
  EXPECT_TRUE(base::IsZero(f.checks->NextRun(daily).at));

  // Never checked: both catch up 30 s after opening, once the workspace is trusted.
  f.Advance(31s);
  f.checks->ReloadSchedule();
  f.ws->trusted = true;
  // The catch-up counts from opening, not from the moment of trust. The clock already stands at
  // opened + 31 s, so this time has passed and the next reload can start the run.
  EXPECT_EQ(f.checks->NextRun(daily), (CertNextRun{opened + 30s, std::string(kNextRunCatchUp)}));
  EXPECT_TRUE(base::IsZero(f.checks->NextRun(by_hand).at));
  f.checks->ReloadSchedule();
  // Two, because the run without network also ends with a final record, as failed.
  ASSERT_TRUE(f.Finished(kTriggerSchedule, 2));
  EXPECT_TRUE(f.ws->runs.saved.contains(daily));
  EXPECT_FALSE(f.ws->runs.saved.contains(by_hand));
  // The checked set waits for its next regular time, the one without network retries in an hour.
  const CertNextRun regular = f.checks->NextRun(daily);
  // Eleven hours and not twelve leaves room for the 31 s already passed and the seconds cut from
  // the schedule.
  EXPECT_GT(regular.at, f.Now() + 11h);
  EXPECT_EQ(regular.reason, "");
  // An exact match is possible because the clock moves only through Advance.
  EXPECT_EQ(f.checks->NextRun(offline),
            (CertNextRun{f.Now() + 1h, std::string(kNextRunRetryOffline)}));
  // A run by hand that finds no network is retried an hour after it, and says so.
  f.Advance(10min);
  // The earlier retry was 50 minutes away by now; the manual run pushes it back to a full hour.
  ASSERT_FALSE(f.checks->Run(base::Context::Background(), offline));
  EXPECT_EQ(f.checks->NextRun(offline),
            (CertNextRun{f.Now() + 1h, std::string(kNextRunRetryOffline)}));

  f.checks->Stop();
  EXPECT_TRUE(base::IsZero(f.checks->NextRun(daily).at));
  f.checks->Resume();
}

// Whoever hears a scheduled run's last record reads the set's next run at once: by then it is the
// retry of a run without network, or the next regular time of one that checked.
TEST(CertSchedule, AScheduledRunsLastRecordGoesOutOnceItsNextRunMoved) {
  Fixture f;
  f.prober->Release();
  const base::Time opened = f.Now();
  const auto daily = f.ws->Add("", false, DailyAt(opened, 12h));
  const auto offline = f.ws->Add("", true, DailyAt(opened, 12h));
  std::mutex mu;
  std::map<std::string, CertNextRun> told;
  f.on_record = [&](const CertCheckProgress& p) {
    if (p.trigger != kTriggerSchedule || p.Running()) return;
    // Asks the service from inside the delivery of the record, on the run's thread. This relies on
    // the service not holding a lock that NextRun needs while it publishes.
    const CertNextRun next = f.checks->NextRun(certcheck::SetID(p.set_id));
    std::lock_guard lock(mu);
    told[p.set_id] = next;
  };
  f.checks->Start(base::Context::Background(), f.ws);
  f.Advance(31s);
  f.checks->ReloadSchedule();
  ASSERT_TRUE(f.Finished(kTriggerSchedule, 2));
  std::lock_guard lock(mu);
  EXPECT_EQ(told[offline.String()], (CertNextRun{f.Now() + 1h, std::string(kNextRunRetryOffline)}));
  EXPECT_GT(told[daily.String()].at, f.Now() + 11h);
  EXPECT_EQ(told[daily.String()].reason, "");
  // The loop's own word after the run leaves the retry where it was told.
  EXPECT_EQ(f.checks->NextRun(offline), told[offline.String()]);
  f.checks->Stop();
}

// The alerts a notifier received, in order.
class Alerts {
 public:
  // The notifier keeps a pointer to this object, which therefore has to outlive the last delivery.
  alert::Notifier Sink() {
    return [this](const alert::Alert& alert) {
      std::lock_guard lock(mu_);
      alerts_.push_back(alert);
      cv_.notify_all();
    };
  }
  // Returns after 30 s even if fewer alerts came, and may return more than asked for, so callers
  // check the size. A count of 0 returns what is there at once.
  std::vector<alert::Alert> Wait(std::size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 30s, [&] { return alerts_.size() >= count; });
    return alerts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<alert::Alert> alerts_;
};

TEST(CertSchedule, OnlyAScheduledRunWithNewProblemsRaisesAnAlert) {
  Fixture f;
  Alerts alerts;
  f.checks->SetNotifier(alerts.Sink());
  f.prober->Release();
  const base::Time opened = f.Now();
  const auto id = f.ws->Add("", false, DailyAt(opened, 12h));
  // Its scheduled runs find no network and raise nothing.
  f.ws->Add("", true, DailyAt(opened, 12h));
  f.checks->Start(base::Context::Background(), f.ws);

  // The first scheduled run, without an earlier report, tells every problem it found.
  f.Advance(31s);
  ASSERT_TRUE(f.Finished(kTriggerSchedule, 2));
  // Waited for separately, since the run's last record does not prove that the alert has been
  // delivered.
  auto seen = alerts.Wait(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "certs.worse");
  EXPECT_EQ(seen[0].workspace.id, "ws");
  EXPECT_EQ(seen[0].workspace.name, "WS");
  EXPECT_EQ(seen[0].workspace.directory, f.ws->Workspace().directory);
  EXPECT_EQ(seen[0].certs.set_id, id);
  EXPECT_EQ(seen[0].certs.title, "Set 1");
  EXPECT_EQ(seen[0].at, f.ws->runs.saved[id].checked_at);
  EXPECT_EQ(seen[0].at, seen[0].certs.checked_at);
  ASSERT_EQ(seen[0].certs.problems.size(), 1u);
  EXPECT_EQ(seen[0].certs.problems[0].kind, certcheck::kProblemUnreachable);
  EXPECT_EQ(seen[0].certs.problems[0].host, "a.test");
  EXPECT_TRUE(seen[0].monitor.name.empty());

  // A manual run never alerts; the next scheduled one finds the same problem and stays quiet.
  ASSERT_TRUE(f.checks->Run(base::Context::Background(), id));
  // More than a day, so the daily time passes whatever the local hour. The set without network is
  // due again too, which brings the count from 2 to 4.
  f.Advance(25h);
  ASSERT_TRUE(f.Finished(kTriggerSchedule, 4));

  // A host that now fails too is the one problem of the next alert.
  auto entry = f.ws->CertSets().Get(base::Context::Background(), id);
  ASSERT_TRUE(entry);
  entry->hosts.push_back(certcheck::Host{"b.test", 443, ""});
  ASSERT_TRUE(f.ws->CertSets().Save(base::Context::Background(), entry->folder, *entry));
  f.Advance(25h);
  ASSERT_TRUE(f.Finished(kTriggerSchedule, 6));
  seen = alerts.Wait(2);
  // The list is never cleared, so exactly two also shows that the scheduled run in between sent
  // nothing.
  ASSERT_EQ(seen.size(), 2u);
  // The host a.test still fails but was in the previous report, so only b.test is told.
  ASSERT_EQ(seen[1].certs.problems.size(), 1u);
  EXPECT_EQ(seen[1].certs.problems[0].host, "b.test");

  // Alerts are delivered on the scheduler's task, which Stop has ended.
  f.checks->Stop();
  EXPECT_EQ(alerts.Wait(0).size(), 2u);
}

}  // namespace
}  // namespace dravo::app
