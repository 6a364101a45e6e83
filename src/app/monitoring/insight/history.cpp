/*
 * Answers questions about the open workspace's history, its retention and its size. Each method
 * opens the workspace for its own call and returns the error if that fails, apart from the two
 * that can give an empty answer instead. The reads of beats and rollups share one helper, while
 * retention and size go to the workspace itself or to its upkeep.
 */
#include "app/monitoring/insight/history.h"

#include "app/monitoring/insight/monitoring_insight.h"
#include "app/shared/errors.h"
#include "domain/uptime/history_reads.h"

namespace dravo::app {

// Keeps `open` until `read` has returned, so the workspace handle outlives the use of the history
// borrowed from it. The return type is that of `read`, which must be a Result so that the two
// failures before it can be returned as well.
template <class Read>
auto MonitoringInsight::ReadHistory(Read read) const
    -> decltype(read(std::declval<uptime::HistoryReads&>())) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  uptime::HistoryReads* history = (*open)->History();
  if (history == nullptr) return std::unexpected(kNoWorkspace);
  return read(*history);
}

l10n::Result<std::vector<uptime::Beat>> MonitoringInsight::ChangedBeats(
    const base::Context& ctx, const uptime::TargetID& target, std::int64_t before, int limit) {
  return ReadHistory(
      [&](uptime::HistoryReads& history) { return history.Changed(ctx, target, before, limit); });
}

l10n::Result<std::optional<uptime::Beat>> MonitoringInsight::LastShaped(
    const base::Context& ctx, const uptime::TargetID& target) {
  return ReadHistory(
      [&](uptime::HistoryReads& history) { return history.LastShaped(ctx, target); });
}

l10n::Result<std::vector<uptime::Rollup>> MonitoringInsight::Rollups(
    const base::Context& ctx, const uptime::RollupQuery& query) {
  return ReadHistory([&](uptime::HistoryReads& history) { return history.Rollups(ctx, query); });
}

// A workspace that does not open gives no value, and the reason is dropped.
std::optional<std::string> MonitoringInsight::Retention() const {
  auto open = OpenWorkspace();
  if (!open) return std::nullopt;
  return (*open)->MonitoringRetention();
}

l10n::Result<void> MonitoringInsight::SetRetention(const std::string& retention) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  return (*open)->SetMonitoringRetention(retention);
}

// The chosen retention is only tried out, not stored; `current` holds the one in force, for
// comparison.
l10n::Result<RetentionPlan> MonitoringInsight::PlanRetention(const base::Context& ctx,
                                                             const uptime::Retention& chosen) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  uptime::HistoryUpkeep* upkeep = (*open)->Upkeep();
  if (upkeep == nullptr) return std::unexpected(kNoWorkspace);
  RetentionPlan plan{.current = uptime::Retention((*open)->MonitoringRetention())};
  std::tie(plan.cutoff, plan.bounded) = chosen.Cutoff(base::Now());
  // A retention without a cut-off prunes nothing, so the counts stay at their defaults and the
  // upkeep is not asked.
  if (!plan.bounded) return plan;
  auto pruned = upkeep->PlanPrune(ctx, plan.cutoff);
  if (!pruned) return std::unexpected(pruned.error());
  plan.pruned = *pruned;
  return plan;
}

l10n::Result<std::optional<uptime::HistorySize>> MonitoringInsight::HistorySize(
    const base::Context& ctx) {
  auto open = OpenWorkspace();
  if (!open) {
    // With no workspace open there is no size to show, which is an empty answer and not an error;
    // other failures are passed on.
    if (open.error().Is(kNoWorkspace)) return std::optional<uptime::HistorySize>();
    return std::unexpected(open.error());
  }
  uptime::HistoryUpkeep* upkeep = (*open)->Upkeep();
  if (upkeep == nullptr) return std::optional<uptime::HistorySize>();
  auto size = upkeep->HistorySize(ctx);
  if (!size) return std::unexpected(size.error());
  return std::optional<uptime::HistorySize>(*size);
}

}  // namespace dravo::app
