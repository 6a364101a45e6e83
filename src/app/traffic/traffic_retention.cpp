// The retention worker of a session's traffic and the passes it runs.

#include "app/traffic/traffic_retention.h"

#include <chrono>

#include "app/traffic/recorded_traffic.h"
#include "app/traffic/session_traffic.h"
#include "app/traffic/traffic_storage.h"
#include "base/nudge.h"

namespace dravo::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kRetentionInterval = 10min;

class RetentionWorker final : public TrafficRetention {
 public:
  RetentionWorker(SessionTraffic& traffic, std::string workspace, logging::Logger logger,
                  std::function<RetentionPolicy()> policy, PruneListener pruned)
      : session_(traffic),
        workspace_(std::move(workspace)),
        logger_(std::move(logger)),
        policy_(std::move(policy)),
        pruned_(std::move(pruned)) {}

  void Run(const base::Context& ctx, std::optional<base::Time> sweep_again) override {
    auto next_tick = std::chrono::steady_clock::now() + kRetentionInterval;
    // The sweep's time as a point of the steady clock that the waits use; the end of time when
    // there is no sweep to come.
    constexpr auto kNever = std::chrono::steady_clock::time_point::max();
    auto sweep_at = kNever;
    if (sweep_again) {
      sweep_at = std::chrono::steady_clock::now() +
                 std::max(std::chrono::nanoseconds(0), *sweep_again - base::Now());
    }
    bool retain = true;
    while (!ctx.Done()) {
      if (retain) RetainOnce(ctx);
      retain = true;
      const bool woken = wake_.WaitUntil(ctx.token(), std::min(next_tick, sweep_at));
      if (ctx.Done()) return;
      if (!woken && sweep_at != kNever && std::chrono::steady_clock::now() >= sweep_at) {
        sweep_at = kNever;
        session_.SweepBodies(ctx, logger_);
        retain = false;
        continue;
      }
      if (!woken) next_tick = std::chrono::steady_clock::now() + kRetentionInterval;
    }
  }

  void Nudge() override { wake_.Notify(); }

 private:
  void RetainOnce(const base::Context& ctx) {
    const RetentionPolicy policy = policy_ ? policy_() : RetentionPolicy{};
    auto outcome = session_.EnforceRetention(ctx, policy);
    if (outcome.error) {
      // Nothing is announced after a failure, also for what was deleted before it.
      if (!ctx.Done()) logger_.Warn("delete expired traffic", {{"error", *outcome.error}});
      return;
    }
    if (outcome.pruned.count <= 0) return;
    logger_.Info("deleted expired traffic",
                 {{"count", outcome.pruned.count}, {"through", outcome.pruned.through}});
    if (pruned_) pruned_(workspace_, outcome.pruned);
  }

  SessionTraffic& session_;
  std::string workspace_;
  logging::Logger logger_;
  std::function<RetentionPolicy()> policy_;
  PruneListener pruned_;

  base::Nudge wake_;
};

}  // namespace

std::unique_ptr<TrafficRetention> NewTrafficRetention(SessionTraffic& traffic,
                                                      std::string workspace, logging::Logger logger,
                                                      std::function<RetentionPolicy()> policy,
                                                      PruneListener pruned) {
  return std::make_unique<RetentionWorker>(traffic, std::move(workspace), std::move(logger),
                                           std::move(policy), std::move(pruned));
}

TrafficRetention& SessionTraffic::StartRetention(std::string workspace, logging::Logger logger,
                                                 std::function<RetentionPolicy()> policy,
                                                 PruneListener pruned) {
  retention_worker_ = NewTrafficRetention(*this, std::move(workspace), std::move(logger),
                                          std::move(policy), std::move(pruned));
  return *retention_worker_;
}

l10n::Result<TrafficStorage> SessionTraffic::Storage(const base::Context& ctx) const {
  const auto& store = recorded_.Exchanges();
  if (!store) return TrafficStorage{};
  return MeasureTrafficStorage(ctx, *store, recorded_.Bodies());
}

RetentionOutcome SessionTraffic::EnforceRetention(const base::Context& ctx,
                                                  const RetentionPolicy& policy) {
  std::lock_guard lock(retention_);
  const auto& store = recorded_.Exchanges();
  if (!store) return {};
  return app::EnforceRetention(ctx, *store, recorded_.Bodies(), policy, base::Now());
}

void SessionTraffic::ApplyRetention() {
  if (retention_worker_) retention_worker_->Nudge();
}

}  // namespace dravo::app
