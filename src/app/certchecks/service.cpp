/*
 * Runs certificate checks, one at a time per set, and keeps track of what is running in the open
 * workspace. Manual and scheduled runs share RunWith: it plans the set, registers the run through
 * Begin, checks the hosts, saves the snapshot, takes the run off the map with End, moves the
 * schedule and publishes the last record. mu_ guards the run map and the scheduler pointer, and
 * changed_ tells waiting callers that a run or refresh ended. Work on sets and folders goes to
 * sets_, which is given callbacks to cancel runs and reload the schedule.
 */
#include "app/certchecks/service.h"

#include <date/tz.h>

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

#include "app/certchecks/alerts.h"
#include "app/certchecks/catalog.h"
#include "app/certchecks/refresh.h"
#include "app/certchecks/schedule.h"
#include "app/certchecks/set_cases.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/certcheck/errors.h"
#include "platform/certcheck/decline.h"
#include "platform/locale/locale.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/watch/change.h"

namespace dravo::app {

const l10n::Error kCertCheckBusy = l10n::Error::Sentinel("core.certchecks.error.busy");
// The two offline errors are the ones the scheduler retries after an hour; other failures wait for
// the regular time.
const l10n::Error kOfflineKept = l10n::Error::Sentinel("core.certchecks.error.offline-kept");
const l10n::Error kOfflineNotRun = l10n::Error::Sentinel("core.certchecks.error.offline-not-run");

// Workspace w1 and set a give "w1/a"; an empty set gives the prefix "w1/" that Running searches
// by.
std::string RunKey(std::string_view workspace, std::string_view set) {
  std::string key(workspace);
  key += '/';
  key += set;
  return key;
}

namespace {

constexpr std::chrono::seconds kCancelWait{5};

// Shared by the run map and the run itself, so a run left behind by a wait that gave up keeps
// its state alive.
struct CertRun {
  std::stop_source stop;
  bool finished = false;  // guarded by the service's mutex
  CertCheckProgress progress;
};

class CertCheckService final : public CertChecks {
 public:
  CertCheckService(const CertChecksDeps& deps, CertCheckSeams seams)
      : deps_(deps),
        prober_(std::move(seams.prober)),
        roots_(std::move(seams.roots)),
        sets_(CertSetCasesDeps{
            .monitoring = &deps_.monitoring,
            .workspace = [this] { return deps_.workspace(); },
            .running = [this](std::string_view workspace) { return Running(workspace); },
            .cancel_and_wait =
                [this](std::string_view workspace, const std::vector<certcheck::SetID>& ids) {
                  CancelAndWait(workspace, ids);
                },
            .reload_schedule = [this] { ReloadSchedule(); },
            .next_run = [this](const certcheck::SetID& id) { return NextRun(id); },
        }) {
    // The defaults go into the member that sets_ was given a pointer to, and they are needed
    // because the scheduler calls now without testing it.
    if (!deps_.monitoring.now) deps_.monitoring.now = [] { return base::Now(); };
    if (!deps_.monitoring.editor)
      deps_.monitoring.editor = [](const base::Context&) { return std::string(); };
    // Every probe dials through the outbound address policy; it has a TLS context of its own,
    // never one of the root-store downloads.
    if (!prober_) {
      prober_ = std::make_shared<TLSHostProber>(tlsprobe::Prober{
          .timeout = {}, .resolver = deps_.monitoring.resolver, .egress = deps_.monitoring.egress});
    }
    if (deps_.monitoring.events) {
      files_ = deps_.monitoring.events->Subscribe<WorkspaceFilesChanged>(
          [this](const WorkspaceFilesChanged& changed) {
            if (watch::Within(changed.change, "monitors/cert-checks")) ReloadSchedule();
          });
    }
  }

  ~CertCheckService() override {
    // The subscription ends first, so that later file changes do not reach a service that is being
    // taken apart.
    files_.Reset();
    Stop();
    // A refresh reports to this object's listeners until it ends.
    std::unique_lock lock(mu_);
    if (refreshing_) refreshing_->request_stop();
    changed_.wait(lock, [&] { return refreshing_ == nullptr; });
  }

  // Replaces the schedule of the previous workspace; a null core only stops it.
  void Start(const base::Context&, std::shared_ptr<CertCheckWorkspace> core) override {
    StopSchedule();
    if (!core) return;
    const std::string workspace = core->Workspace().id;
    CertCheckWorkspace* served = core.get();
    auto scheduler = std::make_shared<CertScheduler>(CertScheduleDeps{
        .session = core,
        .now = deps_.monitoring.now,
        .zone =
            [] {
              const date::time_zone* zone = locale::LocalZone();
              return zone != nullptr ? zone : date::locate_zone("UTC");
            },
        .active = [served] { return served->Trusted(); },
        .busy =
            [this, workspace](const certcheck::SetID& id) {
              return Running(workspace).contains(id.String());
            },
        .check = [this](const base::Context& ctx,
                        const certcheck::SetID& id) -> l10n::Result<void> {
          auto ran = RunWith(ctx, id, std::string(kTriggerSchedule));
          if (!ran) return std::unexpected(ran.error());
          return {};
        },
        .logger = deps_.monitoring.logger,
    });
    {
      std::lock_guard lock(mu_);
      // Published before the scheduler's thread starts, because its first run looks the scheduler
      // up through SchedulerFor to report how it ended.
      planned_ = scheduler;
      planned_for_ = served;
    }
    scheduler->Start();
  }

  void ReloadSchedule() override {
    // The copied pointer keeps the scheduler alive if StopSchedule lets go of it meanwhile.
    if (auto scheduler = Scheduler()) scheduler->Reload();
  }

  CertNextRun NextRun(const certcheck::SetID& id) override {
    auto scheduler = Scheduler();
    return scheduler ? scheduler->NextRun(id) : CertNextRun{};
  }

  void Stop() override {
    StopSchedule();
    std::unique_lock lock(mu_);
    // Begin refuses runs from here until Resume, so active_ can only fall while this waits.
    stopping_ = true;
    for (auto& [key, run] : runs_) run->stop.request_stop();
    // Bounded: a canceled run ends its probes and downloads at once, and one past its checks
    // only saves, which gives up after the database's busy time-out.
    changed_.wait(lock, [&] { return active_ == 0; });
  }

  void Resume() override {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }

  l10n::Result<certcheck::Snapshot> Run(const base::Context& ctx,
                                        const certcheck::SetID& id) override {
    return RunWith(ctx, id, std::string(kTriggerManual));
  }

  // Asks and returns: the run ends on its own thread, and a set that is not running is ignored.
  void Cancel(const certcheck::SetID& id) override {
    auto ws = deps_.workspace();
    if (!ws) return;
    std::lock_guard lock(mu_);
    if (auto at = runs_.find(RunKey((*ws)->Workspace().id, id.String())); at != runs_.end())
      at->second->stop.request_stop();
  }

  // Empty as soon as End took the run off the map, which is before its last record is published.
  std::optional<CertCheckProgress> Progress(const certcheck::SetID& id) override {
    auto ws = deps_.workspace();
    if (!ws) return std::nullopt;
    std::lock_guard lock(mu_);
    auto at = runs_.find(RunKey((*ws)->Workspace().id, id.String()));
    if (at == runs_.end()) return std::nullopt;
    return at->second->progress;
  }

  void SetNotifier(alert::Notifier notifier) override {
    std::lock_guard lock(mu_);
    notify_ = std::move(notifier);
  }

  l10n::Result<StoresRefresh> RefreshStores(const base::Context& ctx) override {
    auto stop = std::make_shared<std::stop_source>();
    {
      std::lock_guard lock(mu_);
      if (refreshing_) return std::unexpected(kStoresBusy);
      refreshing_ = stop;
    }
    // The caller's end cancels the refresh too; Stop of the workspace's checks never does.
    const std::stop_callback follow(ctx.token(), [stop] { stop->request_stop(); });
    base::Context own(stop->get_token());
    // A context made from the token has no deadline, so the caller's is carried over as the time
    // left: 20 s remaining becomes a 20 s time-out.
    if (ctx.deadline()) own = own.WithTimeout(*ctx.deadline() - base::Context::Clock::now());
    CertTracker tracker(RefreshStart(), [this](const CertCheckProgress& p) { Report(p); });
    tracker.Emit();
    std::unique_ptr<RootSource> roots = roots_(true);
    StoresRefresh result = RefreshAll(own, *roots, tracker, deps_.monitoring.logger);
    stop->request_stop();
    // Notified under the lock: the destructor may go on as soon as it sees the refresh ended.
    std::lock_guard lock(mu_);
    refreshing_ = nullptr;
    changed_.notify_all();
    return result;
  }

  void CancelRefresh() override {
    std::lock_guard lock(mu_);
    if (refreshing_) refreshing_->request_stop();
  }

  l10n::Result<std::vector<CertSetNode>> Tree(const base::Context& ctx) override {
    return sets_.Tree(ctx);
  }
  l10n::Result<vault::CertSetEntry> Get(const base::Context& ctx,
                                        const certcheck::SetID& id) override {
    return sets_.Get(ctx, id);
  }
  vault::CertSetEntry Draft(std::string name) override {
    return CertSetCases::Draft(std::move(name));
  }
  l10n::Result<vault::CertSetEntry> Save(const base::Context& ctx, std::string_view folder,
                                         vault::CertSetEntry entry) override {
    return sets_.Save(ctx, folder, std::move(entry));
  }
  l10n::Result<vault::CertSetEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                              vault::CertSetEntry entry) override {
    return sets_.Overwrite(ctx, folder, std::move(entry));
  }
  l10n::Result<void> Delete(const base::Context& ctx, const certcheck::SetID& id) override {
    return sets_.Delete(ctx, id);
  }
  l10n::Result<void> Move(const base::Context& ctx, const certcheck::SetID& id,
                          std::string_view folder) override {
    return sets_.Move(ctx, id, folder);
  }
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name) override {
    return sets_.CreateFolder(ctx, parent, name);
  }
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name) override {
    return sets_.RenameFolder(ctx, folder, name);
  }
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                       std::string_view parent) override {
    return sets_.MoveFolder(ctx, folder, parent);
  }
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder) override {
    return sets_.DeleteFolder(ctx, folder);
  }
  l10n::Result<certcheck::Snapshot> LastReport(const base::Context& ctx,
                                               const certcheck::SetID& id) override {
    return sets_.LastReport(ctx, id);
  }
  l10n::Result<CertReportFile> ReportHTML(const base::Context& ctx,
                                          const certcheck::SetID& id) override {
    return sets_.ReportHTML(ctx, id);
  }
  // Qualified because the member hides the free function of the same name, and a bare call would
  // recurse.
  CertCatalog Catalog() override { return app::Catalog(); }

  // The set identifiers running in the workspace.
  std::set<std::string> Running(std::string_view workspace) {
    // The slash keeps w1 from matching the keys of w10: "w10/a" does not start with "w1/", while
    // "w1/a" gives "a".
    const std::string prefix = RunKey(workspace, "");
    std::set<std::string> ids;
    std::lock_guard lock(mu_);
    for (const auto& [key, run] : runs_)
      if (key.size() > prefix.size() && key.starts_with(prefix))
        ids.insert(key.substr(prefix.size()));
    return ids;
  }

  // Cancels the sets' runs and waits for them at most 5 s in all.
  void CancelAndWait(std::string_view workspace, const std::vector<certcheck::SetID>& ids) {
    std::unique_lock lock(mu_);
    // Held here because End erases the run from the map, and finished must still be readable. End
    // comes after the save, so a wait that ends in time leaves no snapshot write of these runs
    // pending. A time-out is not reported.
    std::vector<std::shared_ptr<CertRun>> kept;
    for (const auto& id : ids) {
      if (auto at = runs_.find(RunKey(workspace, id.String())); at != runs_.end()) {
        at->second->stop.request_stop();
        kept.push_back(at->second);
      }
    }
    changed_.wait_for(lock, kCancelWait, [&] {
      return std::all_of(kept.begin(), kept.end(), [](const auto& run) { return run->finished; });
    });
  }

 private:
  using Finish = std::function<void()>;

  struct Begun {
    base::Context ctx;
    std::shared_ptr<CertRun> run;
    std::shared_ptr<std::stop_callback<std::function<void()>>> follow;
  };

  // Checks and registers under one lock, so two callers cannot both start the same set: the second
  // gets kCertCheckBusy. Each success must be paired with End and Release.
  l10n::Result<Begun> Begin(const base::Context& ctx, const CertCheckWorkspace* prepared,
                            const CertCheckProgress& initial) {
    const std::string key = RunKey(initial.workspace_id, initial.set_id);
    std::lock_guard lock(mu_);
    // Asked again because RunWith read the set before taking the lock, and the open workspace may
    // have changed since. It is called with mu_ held, so the callback must not come back into a
    // method here that locks.
    auto ws = deps_.workspace();
    if (stopping_ || !ws || ws->get() != prepared) return std::unexpected(kNoWorkspace);
    if (runs_.contains(key)) return std::unexpected(kCertCheckBusy);
    auto run = std::make_shared<CertRun>();
    run->progress = initial;
    Begun begun;
    begun.run = run;
    // If the caller was canceled already, the callback fires during construction and the run
    // starts out canceled.
    begun.follow = std::make_shared<std::stop_callback<std::function<void()>>>(
        ctx.token(), std::function<void()>([run] { run->stop.request_stop(); }));
    begun.ctx = base::Context(run->stop.get_token());
    if (ctx.deadline())
      begun.ctx = begun.ctx.WithTimeout(*ctx.deadline() - base::Context::Clock::now());
    runs_[key] = run;
    ++active_;
    return begun;
  }

  std::shared_ptr<CertScheduler> Scheduler() {
    std::lock_guard lock(mu_);
    return planned_;
  }

  // Stopped outside the lock: its scheduled run registers and ends under it.
  void StopSchedule() {
    std::shared_ptr<CertScheduler> scheduler;
    {
      std::lock_guard lock(mu_);
      // Emptied before the stop, so a run that ends meanwhile finds no scheduler to report to and
      // new calls see none.
      scheduler = std::move(planned_);
      planned_ = nullptr;
      planned_for_ = nullptr;
    }
    if (scheduler) scheduler->Stop();
  }

  alert::Notifier Notifier() {
    std::lock_guard lock(mu_);
    return notify_;
  }

  // Called on the scheduler's task, which waits for the notifier.
  void AlertIfWorse(const workspace::Workspace& workspace,
                    const std::optional<certcheck::Report>& previous,
                    const certcheck::Report& current, const certcheck::SetID& id) {
    // Copied out so that the notifier runs without mu_, which it would block on if it called back
    // into the service.
    alert::Notifier notify = Notifier();
    if (!notify) return;
    if (auto worse = WorseAlert(workspace, previous ? &*previous : nullptr, current, id))
      notify(*worse);
  }

  std::shared_ptr<CertScheduler> SchedulerFor(const CertCheckWorkspace* session) {
    std::lock_guard lock(mu_);
    // A run that outlasts its workspace must not move the slots of the next one, so the session
    // has to match.
    return planned_for_ == session ? planned_ : nullptr;
  }

  // Every successful run moves the set's next scheduled run, whatever started it.
  void CheckedOnSchedule(const CertCheckWorkspace* session, const certcheck::SetID& id,
                         base::Time at) {
    if (auto scheduler = SchedulerFor(session)) scheduler->Checked(id, at);
  }

  void FailedOnSchedule(const CertCheckWorkspace* session, const certcheck::SetID& id,
                        const l10n::Error& error) {
    if (auto scheduler = SchedulerFor(session)) scheduler->Failed(id, error);
  }

  void RanOnSchedule(const CertCheckWorkspace* session, const certcheck::SetID& id,
                     const l10n::Result<void>& ran) {
    if (auto scheduler = SchedulerFor(session)) scheduler->Ran(id, ran);
  }

  // Once this returns, Running and Progress no longer show the run and Begin accepts the set
  // again, though active_ still counts the run until Release. A second call changes nothing.
  void End(const std::string& key, const std::shared_ptr<CertRun>& run) {
    {
      std::lock_guard lock(mu_);
      if (run->finished) return;
      if (auto at = runs_.find(key); at != runs_.end() && at->second == run) runs_.erase(at);
      run->finished = true;
    }
    run->stop.request_stop();
    changed_.notify_all();
  }

  // A run counts for Stop until its final record is published: that record still reaches this
  // object's listeners, so the object must outlive it.
  void Release() {
    {
      std::lock_guard lock(mu_);
      --active_;
    }
    changed_.notify_all();
  }

  void Report(const CertCheckProgress& progress) {
    // Records without a set, and the last record of a run that End already removed, have no entry
    // to update and are only published.
    if (!progress.set_id.empty()) {
      std::lock_guard lock(mu_);
      if (auto at = runs_.find(RunKey(progress.workspace_id, progress.set_id)); at != runs_.end())
        at->second->progress = progress;
    }
    Publish(progress);
  }

  void Publish(const CertCheckProgress& progress) const {
    if (deps_.monitoring.events) deps_.monitoring.events->Publish(progress);
  }

  // Called after the save, so a set deleted while its check ran leaves no snapshot behind. Only
  // kSetNotFound counts as deleted; other read errors keep the snapshot. The not-found error is
  // passed back and makes the run fail.
  l10n::Result<void> DropIfDeleted(const base::Context& ctx, CertCheckWorkspace& ws,
                                   const certcheck::SetID& id) {
    auto still = ws.CertSets().Get(ctx, id);
    if (still || !still.error().Is(certcheck::kSetNotFound)) return {};
    if (auto forgot = ws.CertRuns()->ForgetSnapshots(ctx, {id}); !forgot)
      return std::unexpected(forgot.error());
    return std::unexpected(still.error());
  }

  // Errors up to and including Begin return without a record or a change to the schedule here;
  // later ones go through tracker.Fail. For a scheduled run, the scheduler's own Advance then
  // moves the slot.
  l10n::Result<certcheck::Snapshot> RunWith(const base::Context& ctx, const certcheck::SetID& id,
                                            const CertTrigger& trigger) {
    auto ws = deps_.workspace();
    if (!ws) return std::unexpected(ws.error());
    auto entry = (*ws)->CertSets().Get(ctx, id);
    if (!entry) return std::unexpected(entry.error());
    auto plan = PlanFor(static_cast<const certcheck::Set&>(*entry));
    if (!plan) return std::unexpected(plan.error());

    CertCheckProgress initial;
    initial.workspace_id = (*ws)->Workspace().id;
    initial.set_id = id.String();
    initial.trigger = trigger;
    initial.stage = std::string(kStageChecking);
    initial.hosts_total = static_cast<std::int64_t>(plan->set.hosts.size());
    initial.stores_total = plan->Stores();
    auto begun = Begin(ctx, ws->get(), initial);
    if (!begun) return std::unexpected(begun.error());
    const std::string key = RunKey(initial.workspace_id, initial.set_id);
    // Made only after Begin raised active_, so an early return does not lower it. Declared before
    // the tracker and the roots, it is destroyed after them, so they are gone before Stop can
    // finish waiting.
    struct Released {
      CertCheckService* self;
      ~Released() { self->Release(); }
    } released{this};

    CertTracker tracker(initial, [this](const CertCheckProgress& p) { Report(p); });
    tracker.Emit();
    std::unique_ptr<RootSource> roots = roots_(false);
    auto report = Check(begun->ctx, *prober_, deps_.monitoring.now, *roots, tracker, *plan);

    // The saving is not interrupted once the report is built.
    const base::Context keep = ctx.WithoutCancel();
    certcheck::Snapshots* runs = (*ws)->CertRuns();
    const bool scheduled = trigger == kTriggerSchedule;
    // Read before the new snapshot replaces it: a scheduled run tells what got worse.
    std::optional<certcheck::Report> previous;
    // Stays in place when the check succeeded but the workspace has no store for snapshots.
    l10n::Result<certcheck::Snapshot> snapshot = std::unexpected(kNoWorkspace);
    if (!report) {
      l10n::Error err = report.error();
      // An offline run is told apart by whether an earlier snapshot can be read: kOfflineKept if
      // so, otherwise kOfflineNotRun. Both are what RetryLocked looks for.
      if (err.Is(kOffline)) err = runs && runs->Snapshot(keep, id) ? kOfflineKept : kOfflineNotRun;
      snapshot = std::unexpected(err);
    } else if (runs != nullptr) {
      if (scheduled) previous = PreviousReport(keep, runs, id);
      snapshot = certcheck::NewSnapshot(id, *report);
      if (snapshot) {
        if (auto saved = runs->SaveSnapshot(keep, *snapshot); !saved) {
          snapshot = std::unexpected(saved.error());
        } else if (auto dropped = DropIfDeleted(keep, **ws, id); !dropped) {
          snapshot = std::unexpected(dropped.error());
        }
      }
    }
    // Ended before the last record, so a listener that starts the set again on hearing it is not
    // refused as busy.
    End(key, begun->run);
    // The set's next run moves before the last record goes out: whoever hears it reads that.
    if (!snapshot) {
      if (scheduled) {
        // Ran moves the slot as well as setting a retry, while Failed below leaves the regular
        // time alone.
        RanOnSchedule(ws->get(), id, std::unexpected(snapshot.error()));
      } else {
        // A run by hand that found no network is tried again as a scheduled one would be.
        FailedOnSchedule(ws->get(), id, snapshot.error());
      }
      tracker.Fail(snapshot.error());
      return snapshot;
    }
    // Success goes through Checked for both triggers. When a scheduled run returns, the loop's
    // Advance finds next already moved past the planned time and leaves it.
    CheckedOnSchedule(ws->get(), id, snapshot->checked_at);
    tracker.Finish();
    // Released is still pending here, so Stop also waits for the notifier to return.
    if (scheduled) AlertIfWorse((*ws)->Workspace(), previous, *report, id);
    return snapshot;
  }

  // Has to come before sets_, which is built with a pointer into it.
  CertChecksDeps deps_;
  std::shared_ptr<const HostProber> prober_;
  RootFactory roots_;
  CertSetCases sets_;
  base::Subscription files_;

  // Held for bookkeeping: the scheduler's methods are called without it, because its Stop waits
  // for a loop that takes this lock through Running and Begin.
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<CertRun>> runs_;
  bool stopping_ = false;
  // Counts runs between Begin and Release; it can exceed the size of runs_, which a run leaves at
  // End.
  int active_ = 0;
  std::shared_ptr<std::stop_source> refreshing_;  // of the running refresh
  std::shared_ptr<CertScheduler> planned_;
  const CertCheckWorkspace* planned_for_ = nullptr;
  alert::Notifier notify_;
};

}  // namespace

// A missing prober gets a default, but seams.roots must be set, as runs and refreshes call it
// untested.
std::unique_ptr<CertChecks> NewCertChecks(const CertChecksDeps& deps, CertCheckSeams seams) {
  return std::make_unique<CertCheckService>(deps, std::move(seams));
}

}  // namespace dravo::app
