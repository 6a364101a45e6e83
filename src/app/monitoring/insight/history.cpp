#include "app/monitoring/insight/history.h"

#include "app/monitoring/insight/monitoring_insight.h"
#include "app/shared/errors.h"
#include "domain/uptime/history_reads.h"

namespace dravo::app {

l10n::Result<uptime::HistoryReads*> MonitoringInsight::HistoryReads(
    const std::shared_ptr<MonitoringWorkspace>& open) {
  uptime::HistoryReads* history = open->History();
  if (history == nullptr) return std::unexpected(kNoWorkspace);
  return history;
}

l10n::Result<std::vector<uptime::Beat>> MonitoringInsight::ChangedBeats(
    const base::Context& ctx, const uptime::TargetID& target, std::int64_t before, int limit) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto history = HistoryReads(*open);
  if (!history) return std::unexpected(history.error());
  return (*history)->Changed(ctx, target, before, limit);
}

l10n::Result<std::optional<uptime::Beat>> MonitoringInsight::LastShaped(
    const base::Context& ctx, const uptime::TargetID& target) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto history = HistoryReads(*open);
  if (!history) return std::unexpected(history.error());
  return (*history)->LastShaped(ctx, target);
}

l10n::Result<std::vector<uptime::Rollup>> MonitoringInsight::Rollups(
    const base::Context& ctx, const uptime::RollupQuery& query) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto history = HistoryReads(*open);
  if (!history) return std::unexpected(history.error());
  return (*history)->Rollups(ctx, query);
}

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

l10n::Result<RetentionPlan> MonitoringInsight::PlanRetention(const base::Context& ctx,
                                                             const uptime::Retention& chosen) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  uptime::HistoryUpkeep* upkeep = (*open)->Upkeep();
  if (upkeep == nullptr) return std::unexpected(kNoWorkspace);
  RetentionPlan plan{.current = uptime::Retention((*open)->MonitoringRetention())};
  std::tie(plan.cutoff, plan.bounded) = chosen.Cutoff(base::Now());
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
