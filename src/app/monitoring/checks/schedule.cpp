/*
 * Keeps one entry per target, a monitor paired with an environment, and checks it when due.
 * Restore fills entries from the stored history, then Reload joins them with the monitors. Start
 * launches the loop, which queues due targets as jobs and sleeps until the next due time; worker
 * threads run and record them. CheckNow puts manual jobs in the same queue and waits. An entry's
 * running flag keeps it to one check at a time. mu_ guards the entries; planning takes plan_mu_
 * before mu_ and publishes after releasing both.
 */
#include "app/monitoring/checks/schedule.h"

#include <algorithm>

#include "app/monitoring/checks/first_checks.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

// Dates the status from the latest check and assumes no failures; Restore corrects this where the
// history knows a run start or an open incident.
uptime::Tracker TrackerOf(const uptime::Beat& beat) {
  return {.status = beat.status, .since = beat.at, .failures = 0, .message = beat.message};
}

}  // namespace

// Targets that need a first due time, gathered so that they are planned in one batch. The two
// lists run in step: checks[i] describes entries[i]. The pointers rely on entries_ not moving its
// elements while others are inserted.
struct MonitorSchedule::FreshTargets {
  std::vector<ScheduledTarget*> entries;
  std::vector<FirstCheckTarget> checks;

  void Plan(base::Time now) const {
    const std::vector<base::Time> due = PlanFirstChecks(now, checks);
    // Relies on the planner returning its times in the order of the checks it was given.
    for (std::size_t i = 0; i < due.size(); ++i) entries[i]->next = due[i];
  }
};

// workspace_ reads deps_ and ctx_ takes a token from stop_, so deps_ and stop_ have to be declared
// before them. A stop request on stop_ ends ctx_, and with it the checks under way.
MonitorSchedule::MonitorSchedule(MonitorScheduleDeps deps)
    : deps_(std::move(deps)), workspace_(deps_.session->Workspace().id), ctx_(stop_.get_token()) {}

MonitorSchedule::~MonitorSchedule() { Stop(); }

// Reads the history without holding mu_, then fills the entries under it. A failed read is logged
// and only that part is missing. The background context means that a stop does not interrupt these
// reads.
void MonitorSchedule::Restore() {
  const base::Context ctx = base::Context::Background();
  std::map<uptime::TargetID, uptime::Beat> latest;
  std::map<uptime::TargetID, uptime::Incident> open;
  std::map<uptime::TargetID, uptime::Instability> unstable;
  std::map<uptime::TargetID, contract::Reference> references;
  std::map<uptime::TargetID, base::Time> since;
  if (uptime::Repository* checks = deps_.session->Checks()) {
    if (auto read = checks->Latest(ctx)) {
      latest = std::move(*read);
    } else {
      deps_.logger.Warn("read latest monitor checks", {{"error", read.error()}});
    }
    if (auto read = checks->OpenIncidents(ctx)) {
      open = std::move(*read);
    } else {
      deps_.logger.Warn("read open incidents", {{"error", read.error()}});
    }
    for (const auto& [id, beat] : latest) {
      // A status dates from the first check of its run, not from the last check before closing.
      if (auto read = checks->RunStart(ctx, id, beat.status)) {
        // A zero time is no known start; the entry then keeps the time of its latest check.
        if (!base::IsZero(*read)) since.emplace(id, *read);
      } else {
        deps_.logger.Warn("read monitor status start", {{"error", read.error()}});
      }
      // The window open before the restart stays the entry's, so that its next check announces
      // only a window that is new.
      if (auto read = checks->Instability(ctx, id)) {
        if (*read) unstable.emplace(id, std::move(**read));
      } else {
        deps_.logger.Warn("read monitor instability", {{"error", read.error()}});
      }
    }
  }
  if (uptime::MonitorShapes* shapes = deps_.session->Shapes()) {
    if (auto read = shapes->References(ctx)) {
      references = std::move(*read);
      SettleShapes(references);
    } else {
      deps_.logger.Warn("read monitor response shapes", {{"error", read.error()}});
    }
  }
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, beat] : latest) {
      ScheduledTarget& entry = entries_[id];
      auto [monitor, environment] = uptime::ParseTargetID(id.String());
      // The entry has a target but no monitor yet. PlanLocked takes the unset `entry.entry` as the
      // sign of a target known only from the history.
      entry.target = {.monitor = monitor, .environment = environment};
      entry.tracker = TrackerOf(beat);
      if (auto start = since.find(id); start != since.end()) entry.tracker.since = start->second;
      entry.break_at = beat.ChainBreak();
      // Comes after the run start because an open incident outranks it: with an incident since
      // 10:00 and a latest check at 10:30, the target is down since 10:00, with one failure
      // counted.
      if (auto incident = open.find(id); incident != open.end()) {
        entry.tracker = {.status = std::string(uptime::kStatusDown),
                         .since = incident->second.started_at,
                         .failures = 1,
                         .message = incident->second.message};
        entry.break_at = incident->second.step;
      }
      entry.checked_at = beat.at;
      if (beat.manual) entry.manual_at = beat.at;
      // The mark outlives a restart until the changed shape is accepted.
      entry.reshaped = beat.shape.Changed() && !beat.shape.Accepted();
      if (auto window = unstable.find(id); window != unstable.end())
        entry.unstable = window->second;
    }
    for (auto& [id, reference] : references) {
      // A reference may belong to a target without any stored check, so the entry may have to be
      // made here.
      auto [it, made] = entries_.try_emplace(id);
      if (made) {
        auto [monitor, environment] = uptime::ParseTargetID(id.String());
        it->second.target = {.monitor = monitor, .environment = environment};
      }
      it->second.reference = std::move(reference);
    }
  }
  // Attaches the monitors, plans the first checks and drops the restored entries that no monitor
  // produces any more.
  Reload();
}

// No value means the environments are unknown, and PlanLocked then marks no target as missing. An
// empty set is different: every target that names an environment is missing.
std::optional<std::set<std::string>> MonitorSchedule::EnvironmentSet() {
  auto listed = deps_.session->Environments().List(ctx_);
  if (!listed) {
    deps_.logger.Warn("read environments", {{"error", listed.error()}});
    return std::nullopt;
  }
  std::set<std::string> ids;
  for (const apiclient::Environment& environment : *listed) ids.insert(environment.id.String());
  return ids;
}

uptime::StandsBook MonitorSchedule::StandsBookOf(vault::Monitors& store) {
  return uptime::StandsBook(
      store.Stands(ctx_), [this](const std::string& folder, const l10n::Error& error) {
        deps_.logger.Warn("read folder stands", {{"folder", folder}, {"error", error}});
      });
}

// Merges one monitor into the entries; the caller holds plan_mu_ and mu_. Targets that need a new
// due time go into `fresh`, which the caller plans once all monitors are merged, and each id goes
// into `produced`, by which the caller finds the entries to drop.
void MonitorSchedule::PlanLocked(const vault::MonitorEntry& monitor, uptime::StandsBook& book,
                                 const std::optional<std::set<std::string>>& environments,
                                 base::Time now, FreshTargets& fresh,
                                 std::set<uptime::TargetID>& produced) {
  const std::vector<uptime::PlannedTarget> targets = book.Targets(monitor, monitor.folder);
  const std::string lead = targets.empty() ? std::string() : targets.front().environment;
  const auto interval = std::chrono::seconds(monitor.interval_seconds);
  for (const uptime::PlannedTarget& target : targets) {
    const uptime::TargetID id = target.ID();
    produced.insert(id);
    auto [it, made] = entries_.try_emplace(id);
    ScheduledTarget& entry = it->second;
    // A paused target has no due time, so one that resumes is planned anew.
    if (made || !entry.entry || (!entry.planned && target.scheduled) ||
        (entry.entry->paused && !monitor.paused)) {
      // Planned anew are a new entry, one known only from the history, one that has just become
      // scheduled and one that resumes from a pause.
      entry.next = {};
      if (target.scheduled) {
        // The restored status takes part, so a target that was down before the restart gets the
        // delay for that status.
        const int delay = uptime::NextDelaySeconds(monitor, entry.tracker.status);
        // Known only from the history: the check before the start sets the cadence.
        fresh.entries.push_back(&entry);
        // A target that resumes or becomes scheduled again passes a zero time, so its earlier
        // check does not count.
        fresh.checks.push_back({.interval = std::chrono::seconds(delay),
                                .last = entry.entry ? base::Time{} : entry.checked_at,
                                .paused = monitor.paused});
      }
    } else if (!target.scheduled || monitor.paused) {
      entry.next = {};
    } else if (now + interval < entry.next) {
      // A shorter interval takes effect at once: cut from 3600 to 60 seconds with the next check
      // 40 minutes away, that check moves to 60 seconds from now. A longer interval leaves the
      // planned time alone.
      entry.next = now + interval;
    }
    // Stored only now, because the branches above compare the new monitor with the previous one.
    entry.entry = monitor;
    entry.target = target;
    entry.planned = target.scheduled;
    entry.lead = lead;
    const std::string environment = target.EnvironmentOf(monitor);
    entry.missing = environments && !environment.empty() && !environments->contains(environment);
  }
}

// Holds plan_mu_ from the first read to the merge, so a slower planning cannot overwrite a newer
// one with older data. mu_ is taken only for the merge, which lets checks and state reads go on
// during the reads. If the monitors cannot be read, the previous plan stays and nothing is
// published.
void MonitorSchedule::Reload() {
  {
    std::lock_guard planning(plan_mu_);
    vault::Monitors& store = deps_.session->Monitors();
    // Everything is read again, changes the watcher has not reported yet included.
    if (auto scanned = store.Rescan(); !scanned) {
      deps_.logger.Warn("read monitors", {{"error", scanned.error()}});
      return;
    }
    auto listed = store.List(ctx_);
    if (!listed) {
      deps_.logger.Warn("read monitors", {{"error", listed.error()}});
      return;
    }
    std::vector<vault::MonitorEntry> monitors = std::move(*listed);
    // Gives the first checks the same planning order whatever order the store lists the monitors
    // in.
    std::sort(monitors.begin(), monitors.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    uptime::StandsBook book = StandsBookOf(store);
    const std::optional<std::set<std::string>> environments = EnvironmentSet();
    const base::Time now = deps_.now();
    std::lock_guard lock(mu_);
    FreshTargets fresh;
    std::set<uptime::TargetID> produced;
    for (const vault::MonitorEntry& monitor : monitors) {
      PlanLocked(monitor, book, environments, now, fresh, produced);
    }
    fresh.Plan(now);
    // A job may still be queued or running for a dropped id; Run and Release look the entry up
    // again and cope with its absence.
    std::erase_if(entries_, [&](const auto& item) { return !produced.contains(item.first); });
    CompareStandsLocked(nullptr);
  }
  PublishPlanned(nullptr);
}

// Plans a single monitor again. One that is not found is no failure: nothing is produced for it,
// so the erase below removes all its entries. Another read error keeps them as they are.
void MonitorSchedule::Update(const uptime::MonitorID& id) {
  {
    std::lock_guard planning(plan_mu_);
    vault::Monitors& store = deps_.session->Monitors();
    auto read = store.Get(ctx_, id);
    if (!read && !read.error().Is(uptime::kNotFound)) {
      deps_.logger.Warn("read monitor", {{"id", id.String()}, {"error", read.error()}});
      return;
    }
    uptime::StandsBook book = StandsBookOf(store);
    const std::optional<std::set<std::string>> environments =
        read ? EnvironmentSet() : std::nullopt;
    const base::Time now = deps_.now();
    std::lock_guard lock(mu_);
    FreshTargets fresh;
    std::set<uptime::TargetID> produced;
    if (read) PlanLocked(*read, book, environments, now, fresh, produced);
    fresh.Plan(now);
    // Limited to this monitor: if its targets were a and b and the folder now gives only a, b goes
    // and other monitors keep theirs.
    std::erase_if(entries_, [&](const auto& item) {
      return item.second.target.monitor == id && !produced.contains(item.first);
    });
    CompareStandsLocked(&id);
  }
  PublishPlanned(&id);
}

void MonitorSchedule::Remove(const uptime::MonitorID& id) {
  {
    // Waits for a planning under way, which may have read the monitor already and would otherwise
    // put its entries back after this erase.
    std::lock_guard planning(plan_mu_);
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const auto& item) { return item.second.target.monitor == id; });
  }
  PublishPlanned(&id);
}

// Call it without mu_, which it takes itself. With `only` set, just that monitor's states are
// sent; after a removal the list is empty and monitors_changed alone carries the news. The loop is
// woken because due times may have moved.
void MonitorSchedule::PublishPlanned(const uptime::MonitorID* only) {
  std::vector<MonitorState> states;
  if (only) {
    const base::Time now = deps_.now();
    std::lock_guard lock(mu_);
    for (const auto& [id, entry] : entries_) {
      if (entry.entry && entry.target.monitor == *only) states.push_back(StateOf(entry, now));
    }
  } else {
    states = States();
  }
  deps_.publish(MonitoringUpdate{
      .workspace_id = workspace_, .states = std::move(states), .monitors_changed = true});
  Wake();
}

void MonitorSchedule::Start() {
  loop_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

// The order matters: closing_ keeps new targets from being taken, the stop request cuts running
// checks short, the loop is joined, and only then are the workers told to drain and joined. Later
// calls, the destructor's included, do nothing. It must not be called on the loop or a worker
// thread, since it joins them.
void MonitorSchedule::Stop() {
  std::call_once(stopped_, [this] {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    stop_.request_stop();
    if (loop_.joinable()) {
      loop_.request_stop();
      loop_.join();
    }
    {
      std::lock_guard lock(jobs_mu_);
      draining_ = true;
    }
    jobs_cv_.notify_all();
    // Enqueue starts no worker once draining_ is set, so the list can be walked without jobs_mu_.
    for (std::thread& worker : workers_) worker.join();
    // Jobs queued when no worker ever ran.
    std::deque<Job> left;
    {
      std::lock_guard lock(jobs_mu_);
      left.swap(jobs_);
    }
    for (Job& job : left) {
      // Each job is still answered, with an empty check, so that a CheckNow waiting for it can
      // finish.
      Release(job.id);
      if (job.done) job.done(TargetCheck{});
    }
  });
}

void MonitorSchedule::Wake() {
  {
    // The flag keeps a wake that arrives while the loop is busy: its next wait then returns at
    // once.
    std::lock_guard lock(wake_mu_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

void MonitorSchedule::Loop(std::stop_token stop) {
  base::Time expected = deps_.now();
  std::chrono::nanoseconds wait{0};
  while (true) {
    {
      std::unique_lock lock(wake_mu_);
      wake_cv_.wait_for(lock, stop, wait, [this] { return woken_; });
      if (stop.stop_requested() || ctx_.Done()) break;
      woken_ = false;
    }
    const base::Time now = deps_.now();
    // Waking much later than planned means that the process stood still. Expected at 10:00 and
    // awake at 12:00, the overdue checks move to kAfterStall past 12:00 instead of all starting
    // together. Waking early gives a negative difference and changes nothing.
    if (now - expected > kStallThreshold) Postpone(now + kAfterStall);
    for (uptime::TargetID& id : Due(now)) Enqueue(Job{.id = std::move(id)});
    const base::Time later = deps_.now();
    // A suspend that falls between the two readings would otherwise pass unseen: the next
    // round expects the time it finds.
    if (later - now > kStallThreshold) Postpone(later + kAfterStall);
    wait = WaitFor(later);
    expected = later + wait;
  }
}

// Takes a target already marked as running. free_ counts the workers able to take a job, a new one
// from the moment it is started: with 2 free, a third queued job starts another worker, unless all
// slots are in use, and then it waits in the queue.
void MonitorSchedule::Enqueue(Job job) {
  std::unique_lock lock(jobs_mu_);
  if (!draining_) {
    jobs_.push_back(std::move(job));
    // Workers start as checks come, one for each check no free worker can take, up to the slots.
    if (jobs_.size() > free_ && workers_.size() < static_cast<std::size_t>(kCheckSlots)) {
      ++free_;
      workers_.emplace_back([this] { Work(); });
    }
    lock.unlock();
    jobs_cv_.notify_one();
    return;
  }
  // Released first, because Release and the callback take locks of their own.
  lock.unlock();
  // Refused while stopping: abandoned at once.
  Release(job.id);
  if (job.done) job.done(TargetCheck{});
}

void MonitorSchedule::Work() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(jobs_mu_);
      jobs_cv_.wait(lock, [this] { return !jobs_.empty() || draining_; });
      // Lowered on the way out too, so a worker that ends no longer counts as free.
      --free_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    TargetCheck result;
    // After a stop the queue is still emptied, but its jobs are only released and answered, not
    // run.
    if (ctx_.Done()) {
      Release(job.id);
    } else {
      {
        std::lock_guard lock(mu_);
        // Copied before the check, since a reload during it may drop the entry.
        if (auto it = entries_.find(job.id); it != entries_.end()) {
          result.target = it->second.target;
          result.scheduled = it->second.planned;
        }
      }
      result.beat = Run(job.id, job.manual);
    }
    // Called without any lock held, so the callback may take its own.
    if (job.done) job.done(std::move(result));
    std::lock_guard lock(jobs_mu_);
    ++free_;
  }
}

// Only moves times later: with t at 12:01, a check due at 10:05 goes to 12:01 and one due at 12:10
// stays.
void MonitorSchedule::Postpone(base::Time t) {
  std::lock_guard lock(mu_);
  for (auto& [id, entry] : entries_) {
    if (entry.next < t) entry.next = t;
  }
}

// Finds and marks the due targets under one lock, so a manual check cannot take the same target in
// between. The caller must enqueue each id returned, or its running flag stays set.
std::vector<uptime::TargetID> MonitorSchedule::Due(base::Time now) {
  if (!deps_.session->Trusted()) return {};
  std::vector<uptime::TargetID> due;
  std::lock_guard lock(mu_);
  if (closing_) return due;
  for (auto& [id, entry] : entries_) {
    if (!entry.planned || entry.running || !entry.entry || entry.entry->paused) continue;
    if (entry.next > now) continue;
    entry.running = true;
    due.push_back(id);
  }
  return due;
}

// Time until the earliest check, 0 if one is overdue. The cap of kLongestWait also applies when no
// target can be planned, so the loop looks again at least that often.
std::chrono::nanoseconds MonitorSchedule::WaitFor(base::Time now) {
  std::chrono::nanoseconds wait = kLongestWait;
  if (!deps_.session->Trusted()) return wait;
  std::lock_guard lock(mu_);
  for (const auto& [id, entry] : entries_) {
    if (!entry.planned || entry.running || !entry.entry || entry.entry->paused) continue;
    wait = std::min(wait, std::max(std::chrono::nanoseconds(0), entry.next - now));
  }
  return wait;
}

// The caller holds mu_. An empty list sets no limit. A monitor's id selects all its targets, a
// full target id just that one. The environments narrow only targets that are stands; others pass.
std::vector<uptime::TargetID> MonitorSchedule::Chosen(
    const std::vector<std::string>& monitors, const std::vector<std::string>& environments) const {
  std::vector<uptime::TargetID> chosen;
  for (const auto& [id, entry] : entries_) {
    if (!entry.entry) continue;
    if (!monitors.empty() &&
        std::find(monitors.begin(), monitors.end(), entry.target.monitor.String()) ==
            monitors.end() &&
        std::find(monitors.begin(), monitors.end(), id.String()) == monitors.end()) {
      continue;
    }
    if (!environments.empty() && entry.target.IsStand() &&
        std::find(environments.begin(), environments.end(), entry.target.environment) ==
            environments.end()) {
      continue;
    }
    chosen.push_back(id);
  }
  return chosen;  // the map keeps them sorted
}

// Checks the chosen targets now, paused ones included, and returns the results sorted by target.
// Targets already being checked are skipped and do not appear in the result. If ctx is cancelled,
// it returns what has finished so far while the remaining jobs go on.
std::vector<TargetCheck> MonitorSchedule::CheckNow(const base::Context& ctx,
                                                   const std::vector<std::string>& monitors,
                                                   const std::vector<std::string>& environments) {
  std::vector<uptime::TargetID> taken;
  {
    std::lock_guard lock(mu_);
    if (closing_) return {};
    for (uptime::TargetID& id : Chosen(monitors, environments)) {
      ScheduledTarget& entry = entries_.at(id);
      if (entry.running) continue;
      entry.running = true;
      taken.push_back(std::move(id));
    }
  }
  struct Collector {
    std::mutex mu;
    std::condition_variable_any cv;
    std::vector<TargetCheck> results;
    std::size_t left = 0;
  };
  // Shared with the callbacks, because jobs may finish after a cancelled caller has left.
  auto collector = std::make_shared<Collector>();
  // Set before the first Enqueue, which answers a refused job on this very thread.
  collector->left = taken.size();
  for (const uptime::TargetID& id : taken) {
    Enqueue(Job{.id = id, .manual = true, .done = [collector](TargetCheck check) {
                  {
                    std::lock_guard lock(collector->mu);
                    collector->results.push_back(std::move(check));
                    --collector->left;
                  }
                  collector->cv.notify_all();
                }});
  }
  std::vector<TargetCheck> results;
  {
    std::unique_lock lock(collector->mu);
    std::stop_token token = ctx.token();
    collector->cv.wait(lock, token, [&] { return collector->left == 0; });
    results = std::move(collector->results);
  }
  // An empty monitor id marks a check that was abandoned or whose target was gone.
  std::erase_if(results, [](const TargetCheck& check) { return check.beat.monitor_id.empty(); });
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& a, const auto& b) { return a.target.ID() < b.target.ID(); });
  return results;
}

std::vector<uptime::TargetID> MonitorSchedule::TargetsOf(
    const std::vector<std::string>& monitors) const {
  // No monitors means no targets here, whereas Chosen would take an empty list as all of them.
  if (monitors.empty()) return {};
  std::lock_guard lock(mu_);
  return Chosen(monitors, {});
}

std::map<uptime::TargetID, int> MonitorSchedule::DiffFields(
    const std::vector<uptime::TargetID>& ids) const {
  std::map<uptime::TargetID, int> counts;
  std::lock_guard lock(mu_);
  for (const uptime::TargetID& id : ids) {
    // Ids without an entry are left out, not counted as 0.
    if (auto it = entries_.find(id); it != entries_.end()) counts[id] = it->second.diff_fields;
  }
  return counts;
}

void MonitorSchedule::Release(const uptime::TargetID& id) {
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(id); it != entries_.end()) it->second.running = false;
}

// Works on a copy taken under mu_, so the check itself runs without the lock and keeps the
// settings it started with even if the monitor is edited meanwhile. Returns an empty beat if the
// target is gone or the schedule stops.
uptime::Beat MonitorSchedule::Run(const uptime::TargetID& id, bool manual) {
  CheckJob job;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.entry) return {};
    job = {.id = id,
           .target = it->second.target,
           .monitor = *it->second.entry,
           .planned = it->second.planned};
  }
  // Sent while the running flag is set, so listeners get the state as the check begins.
  deps_.publish(MonitoringUpdate{.workspace_id = workspace_, .states = {State(id)}});
  if (job.target.IsStand()) job.monitor.environment_id = job.target.environment;
  // Held here for the length of the run, because ObserveChain gets only a raw pointer.
  const std::shared_ptr<chain::TokenStore> tokens = deps_.session->ChainTokens();
  Observed observed = job.monitor.IsChain()
                          ? ObserveChain(ctx_, *deps_.executor, deps_.session->Environments(),
                                         deps_.session->Collections(), deps_.now(), job.monitor,
                                         deps_.chain_limit, tokens.get())
                          : ObserveRequest(ctx_, *deps_.executor, deps_.session->Environments(),
                                           deps_.now(), job.monitor);
  // A check cut short by the stop says nothing about its target, so it is dropped and not recorded
  // as a failure.
  if (ctx_.Done()) {
    Release(id);
    return {};
  }
  return Record(manual, job, observed);
}

// The caller holds mu_. An id without an entry gives a state of unknown status, with monitor and
// environment parsed from the id.
MonitorState MonitorSchedule::StateLocked(const uptime::TargetID& id, base::Time now) const {
  if (auto it = entries_.find(id); it != entries_.end()) return StateOf(it->second, now);
  auto [monitor, environment] = uptime::ParseTargetID(id.String());
  return MonitorState{
      .id = monitor, .environment = environment, .status = std::string(uptime::kStatusUnknown)};
}

MonitorState MonitorSchedule::State(const uptime::TargetID& id) {
  const base::Time now = deps_.now();
  std::lock_guard lock(mu_);
  return StateLocked(id, now);
}

std::vector<MonitorState> MonitorSchedule::States() {
  const base::Time now = deps_.now();
  std::lock_guard lock(mu_);
  std::vector<MonitorState> states;
  for (const auto& [id, entry] : entries_) {
    // Entries known only from the history have no monitor to show and are left out.
    if (entry.entry) states.push_back(StateOf(entry, now));
  }
  return states;
}

}  // namespace dravo::app
