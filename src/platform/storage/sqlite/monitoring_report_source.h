/*
 * Puts the SQLite monitoring repository behind the interface that report building reads from, so
 * code written against uptime::ReportSource needs no knowledge of the storage. A caller builds the
 * object over an existing repository and passes it wherever a source is expected. Calls then
 * arrive through the virtual methods and go on to that one repository.
 */
#pragma once

// The monitoring history as the source of reports and of the insight view.

#include "domain/uptime/report_source.h"
#include "platform/storage/sqlite/monitoring.h"

namespace dravo::sqlite {

class MonitoringReportSource : public uptime::ReportSource {
 public:
  // Only the address of the repository is kept, so the repository has to outlive this object.
  // Being explicit, the constructor stops a repository from silently converting to a source.
  explicit MonitoringReportSource(MonitoringRepository& history) : history_(&history) {}

  l10n::Result<void> Scan(
      const base::Context& ctx, const uptime::HistoryQuery& query,
      const std::function<l10n::Result<void>(const uptime::Beat&)>& each) override;
  l10n::Result<std::vector<uptime::Rollup>> Aggregate(const base::Context& ctx,
                                                      const uptime::AggregateQuery& query) override;
  l10n::Result<std::vector<uptime::ServerRollup>> ServerRollups(
      const base::Context& ctx, const uptime::RollupQuery& query) override;
  // Unlike in the other methods, the queries are pointers here, so the signature admits null for
  // days, hours or servers.
  l10n::Result<uptime::InsightCounts> ReadCounts(
      const base::Context& ctx, const uptime::AggregateQuery* days,
      const uptime::AggregateQuery* hours, const std::function<void(const uptime::Rollup&)>& hour,
      const uptime::RollupQuery* servers, bool summed) override;
  l10n::Result<std::vector<uptime::Beat>> ShapeChanges(const base::Context& ctx,
                                                       const std::vector<uptime::TargetID>& targets,
                                                       base::Time from, base::Time to) override;
  l10n::Result<std::vector<uptime::Instability>> Instabilities(
      const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
      base::Time to) override;
  l10n::Result<std::vector<uptime::Incident>> IncidentsBetween(
      const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
      base::Time to) override;

 private:
  // Not owned: set once by the constructor and not deleted here.
  MonitoringRepository* history_;
};

}  // namespace dravo::sqlite
