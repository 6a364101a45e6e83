/*
 * Keeps the schedule of the open workspace and forwards the callers' requests to it. Start puts a
 * new schedule in active_ under the mutex, and the other calls take their own shared pointer
 * through Current(), so a schedule lives on while a call uses it even when Stop has detached it
 * meanwhile. File events from the hub lead to a reload unless the store wrote those files itself.
 * Updates leave through Publish, alerts through the notifier.
 */
#include "app/monitoring/monitoring_engine.h"

#include <algorithm>

#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

MonitoringDeps WithDefaults(MonitoringDeps deps) {
  // An unset clock becomes the system's, so later code can call now() without a check.
  if (!deps.now) deps.now = [] { return base::Now(); };
  return deps;
}

}  // namespace

// Part() runs before mu_ and active_ are constructed, so the parts may keep the schedule getter
// but must not call it in their constructors.
MonitoringEngine::MonitoringEngine(MonitoringDeps deps)
    : deps_(WithDefaults(std::move(deps))),
      executor_(requester::Executor(deps_.product.UserAgent())
                    .WithBodyLimit(kCheckBodyLimit)
                    .WithEgress(deps_.egress)),
      catalogue_(Part()),
      insight_(Part()),
      archives_(Part()) {
  if (deps_.events) {
    files_ = deps_.events->Subscribe<WorkspaceFilesChanged>(
        [this](const WorkspaceFilesChanged& changed) {
          if (!TouchesMonitors(changed.change)) return;
          // The engine's own saves have updated the schedule already.
          auto schedule = Current();
          if (schedule && !OnlyWritten(changed.change, schedule->Session()->Monitors())) {
            schedule->Reload();
          }
        });
  }
}

MonitoringEngine::~MonitoringEngine() {
  // The handler captures this, so the subscription goes before anything it uses.
  files_.Reset();
  Stop();
}

void MonitoringEngine::Start(const base::Context&, std::shared_ptr<MonitoringWorkspace> core) {
  Stop();
  auto schedule = std::make_shared<MonitorSchedule>(MonitorScheduleDeps{
      .session = std::move(core),
      .now = deps_.now,
      .logger = deps_.logger,
      .executor = &executor_,
      .publish = [this](const MonitoringUpdate& update) { Publish(update); },
      .alert = [this](const alert::Alert& alert) { Alert(alert); },
  });
  {
    std::lock_guard lock(mu_);
    active_ = schedule;
  }
  // Runs without the lock, since Alert takes mu_ and the mutex is not recursive.
  schedule->Restore();
  schedule->Start();
}

void MonitoringEngine::Stop() {
  std::shared_ptr<MonitorSchedule> stopping;
  {
    std::lock_guard lock(mu_);
    stopping = std::move(active_);
    active_.reset();
  }
  // Stopping waits for running work, and a check that raises an alert needs mu_; waiting under the
  // lock would deadlock.
  if (stopping) stopping->Stop();
}

PartDeps MonitoringEngine::Part() {
  return {.deps = deps_, .schedule = [this] { return Current(); }};
}

std::shared_ptr<MonitorSchedule> MonitoringEngine::Current() const {
  std::lock_guard lock(mu_);
  return active_;
}

void MonitoringEngine::Reload() {
  if (auto schedule = Current()) schedule->Reload();
}

void MonitoringEngine::Wake() {
  if (auto schedule = Current()) schedule->Wake();
}

std::vector<MonitorState> MonitoringEngine::States() {
  if (auto schedule = Current()) return schedule->States();
  return {};
}

l10n::Result<std::vector<uptime::Beat>> MonitoringEngine::CheckNow(
    const base::Context& ctx, const std::vector<std::string>& monitors) {
  auto schedule = Current();
  if (!schedule) return std::unexpected(kNoWorkspace);
  std::vector<uptime::Beat> beats;
  for (TargetCheck& check : schedule->CheckNow(ctx, monitors, {})) {
    beats.push_back(std::move(check.beat));
  }
  return beats;
}

l10n::Result<void> MonitoringEngine::AcceptShape(const base::Context& ctx,
                                                 const uptime::TargetID& id) {
  auto schedule = Current();
  if (!schedule) return std::unexpected(kNoWorkspace);
  return schedule->AcceptShape(ctx, id);
}

void MonitoringEngine::SetNotifier(Notifier notifier) {
  std::lock_guard lock(mu_);
  notify_ = std::move(notifier);
}

void MonitoringEngine::Publish(const MonitoringUpdate& update) {
  if (deps_.events) deps_.events->Publish(update);
}

void MonitoringEngine::Alert(const alert::Alert& alert) {
  Notifier notify;
  {
    std::lock_guard lock(mu_);
    // Copied so that the notifier runs unlocked and may itself call back into the engine.
    notify = notify_;
  }
  if (notify) notify(alert);
}

MonitoringRoom NewMonitoring(const MonitoringDeps& deps) {
  auto engine = std::make_unique<MonitoringEngine>(deps);
  // Read before the move below, after which engine.get() would be null.
  MonitoringEngine* handed = engine.get();
  return {.room = std::move(engine), .engine = handed};
}

}  // namespace dravo::app
