/*
 * Ties each running report to a stop source that its parent context, a Cancel call or a newer run
 * with the same id can trigger, and passes on its progress. Begin returns the context to work
 * under and the finish function that ends the run. ReportMeter adds up counts and publishes them
 * from Enter and from its own ticker thread.
 */
#include "app/monitoring/insight/report_runs.h"

#include <optional>
#include <utility>

namespace dravo::app {

struct ReportRuns::Entry {
  std::stop_source source;
};

void ReportRuns::Publish(const std::string& id, const std::string& stage, std::int64_t checks,
                         std::int64_t expected) {
  if (!events_) return;
  events_->Publish(
      ReportProgress{.report = id, .stage = stage, .checks = checks, .expected = expected});
}

ReportRuns::Run ReportRuns::Begin(const base::Context& parent, const std::string& id) {
  auto entry = std::make_shared<Entry>();
  // The parent's cancellation reaches the run through this callback; it lives as long as the
  // run's finish function, which the caller always calls.
  auto relay = std::make_shared<std::optional<std::stop_callback<std::function<void()>>>>();
  relay->emplace(parent.token(), std::function<void()>([entry] { entry->source.request_stop(); }));
  base::Context ctx(entry->source.get_token());
  // The new token carries no deadline, so the parent's remaining time is set again.
  if (parent.deadline()) ctx = ctx.WithTimeout(*parent.deadline() - base::Context::Clock::now());
  if (!id.empty()) {
    std::lock_guard lock(mu_);
    auto [it, added] = running_.try_emplace(id, entry);
    if (!added) {
      it->second->source.request_stop();
      // Finish compares entries, not just ids, so the stopped run cannot erase its successor.
      it->second = entry;
    }
  }
  auto finish = [this, entry, relay, id] {
    entry->source.request_stop();
    relay->reset();
    if (id.empty()) return;
    std::lock_guard lock(mu_);
    auto it = running_.find(id);
    if (it != running_.end() && it->second == entry) running_.erase(it);
  };
  return {std::move(ctx), std::move(finish)};
}

void ReportRuns::Cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  if (auto it = running_.find(id); it != running_.end()) it->second->source.request_stop();
}

ReportMeter::ReportMeter(std::string id, std::int64_t expected, PublishFunction publish)
    : id_(std::move(id)), expected_(expected), publish_(std::move(publish)) {
  ticker_ = std::jthread([this](std::stop_token stop) {
    while (base::SleepFor(base::Context(stop), kReportTick)) Flush(false);
  });
}

void ReportMeter::Enter(const std::string& stage) {
  {
    std::lock_guard lock(mu_);
    stage_ = stage;
  }
  Flush(true);
}

void ReportMeter::Flush(bool force) {
  std::string stage;
  std::int64_t checks = 0;
  {
    std::lock_guard lock(mu_);
    checks = checks_.load(std::memory_order_relaxed);
    // Nothing goes out before the first Enter. Ticks with an unchanged count are dropped, while
    // Enter forces its event through.
    if (stage_.empty() || (!force && checks == sent_)) return;
    sent_ = checks;
    stage = stage_;
  }
  if (publish_) publish_(id_, stage, checks, expected_);
}

void ReportMeter::Close() {
  // A second call, such as the destructor's after an explicit Close, finds the thread already
  // joined.
  if (!ticker_.joinable()) return;
  ticker_.request_stop();
  ticker_.join();
}

}  // namespace dravo::app
