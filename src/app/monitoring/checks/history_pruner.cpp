#include "app/monitoring/checks/history_pruner.h"

#include <algorithm>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "app/shared/events.h"
#include "base/context.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history_reads.h"
#include "domain/uptime/retention.h"

namespace dravo::app {
namespace {

class HistoryPruner {
 public:
  HistoryPruner(const HistoryPrunerDeps& deps, PrunerClock clock)
      : deps_(deps), clock_(std::move(clock)) {}

  void Run(const base::Context& ctx) {
    using Steady = std::chrono::steady_clock;
    auto tick = Steady::now() + clock_.period;
    for (;;) {
      PruneMonitoring(ctx, clock_.now());
      const bool changed = deps_.retention_changed.WaitUntil(ctx.token(), tick);
      if (ctx.Done()) return;
      // A pass longer than the period is followed by one more at once, not by one per tick
      // missed.
      if (!changed) tick = std::max(tick + clock_.period, Steady::now());
    }
  }

 private:
  void PruneMonitoring(const base::Context& ctx, base::Time now) {
    // A core without a database has nothing to prune.
    uptime::HistoryUpkeep* history = deps_.workspace.Upkeep();
    if (history == nullptr) return;
    // Without a limit the cut-off stays unset: the batches then remove only what the store
    // removes whatever the retention.
    const auto [cutoff, bounded] = uptime::Retention(deps_.retention()).Cutoff(now);
    const uptime::Pruned pruned = PruneMonitoringBatches(ctx, *history, cutoff, now);
    if (pruned.Empty()) return;
    deps_.logger.Info("deleted old monitoring history",
                      {{"checks", pruned.checks},
                       {"bytes", pruned.bytes},
                       {"before", bounded ? base::FormatTime(cutoff) : std::string()}});
    if (deps_.events) {
      const std::string workspace = deps_.workspace.Workspace().id;
      deps_.events->Publish(
          MonitoringPruned{.workspace = workspace, .checks = pruned.checks, .bytes = pruned.bytes});
    }
  }

  // Each batch is its own transaction, so that monitoring goes on writing between them.
  uptime::Pruned PruneMonitoringBatches(const base::Context& ctx, uptime::HistoryUpkeep& history,
                                        base::Time cutoff, base::Time now) {
    uptime::Pruned total;
    for (;;) {
      auto batch = history.PruneBatch(ctx, cutoff, uptime::kPruneBatch, now);
      if (!batch) {
        if (!ctx.Done()) {
          deps_.logger.Warn("delete old monitoring history", {{"error", batch.error()}});
        }
        return total;
      }
      total.Add(*batch);
      if (batch->checks < uptime::kPruneBatch) return total;
      if (!base::SleepFor(ctx, uptime::kPrunePause)) return total;
    }
  }

  HistoryPrunerDeps deps_;
  PrunerClock clock_;
};

}  // namespace

std::function<void()> StartHistoryPruner(const HistoryPrunerDeps& deps, PrunerClock clock) {
  auto pruner = std::make_shared<HistoryPruner>(deps, std::move(clock));
  auto task = std::make_shared<std::jthread>(
      [pruner](std::stop_token stop) { pruner->Run(base::Context(std::move(stop))); });
  return [task] {
    task->request_stop();
    if (task->joinable()) task->join();
  };
}

}  // namespace dravo::app
