/*
 * Each method hands its arguments unchanged to the repository method of the same name and returns
 * that Result as it is. Errors, ordering and empty results are therefore whatever the repository
 * gives, since nothing is cached, checked or translated on the way.
 */
#include "platform/storage/sqlite/monitoring_report_source.h"

namespace dravo::sqlite {

l10n::Result<void> MonitoringReportSource::Scan(
    const base::Context& ctx, const uptime::HistoryQuery& query,
    const std::function<l10n::Result<void>(const uptime::Beat&)>& each) {
  // The callback is passed on as it is, not wrapped, so the Result it returns for a beat goes
  // straight back to the repository's scan.
  return history_->Scan(ctx, query, each);
}

l10n::Result<std::vector<uptime::Rollup>> MonitoringReportSource::Aggregate(
    const base::Context& ctx, const uptime::AggregateQuery& query) {
  return history_->Aggregate(ctx, query);
}

l10n::Result<std::vector<uptime::ServerRollup>> MonitoringReportSource::ServerRollups(
    const base::Context& ctx, const uptime::RollupQuery& query) {
  return history_->ServerRollups(ctx, query);
}

l10n::Result<uptime::InsightCounts> MonitoringReportSource::ReadCounts(
    const base::Context& ctx, const uptime::AggregateQuery* days,
    const uptime::AggregateQuery* hours, const std::function<void(const uptime::Rollup&)>& hour,
    const uptime::RollupQuery* servers, bool summed) {
  // The day, hour and server queries travel in one call, so the repository receives them together,
  // which separate Aggregate and ServerRollups calls would not do. The pointers are not
  // dereferenced here, so a null goes through as null.
  return history_->ReadCounts(ctx, days, hours, hour, servers, summed);
}

l10n::Result<std::vector<uptime::Beat>> MonitoringReportSource::ShapeChanges(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
    base::Time to) {
  return history_->ShapeChanges(ctx, targets, from, to);
}

l10n::Result<std::vector<uptime::Instability>> MonitoringReportSource::Instabilities(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
    base::Time to) {
  return history_->Instabilities(ctx, targets, from, to);
}

l10n::Result<std::vector<uptime::Incident>> MonitoringReportSource::IncidentsBetween(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
    base::Time to) {
  return history_->IncidentsBetween(ctx, targets, from, to);
}

}  // namespace dravo::sqlite
