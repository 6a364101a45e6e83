/*
 * Backs the monitoring store with SQLite: one repository serves checks, shapes, history and
 * upkeep, while reports go through a source built over that same repository. The pointers handed
 * out point into the store and must not outlive it.
 */
#include "app/monitoring/checks/monitoring_store.h"

#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_report_source.h"

namespace dravo::app {
namespace {

class StoredMonitoring final : public MonitoringStore {
 public:
  explicit StoredMonitoring(sqlite::Database& database) : repository_(database) {}
  l10n::Result<void> Close() override { return repository_.Close(); }
  uptime::Repository* Checks() override { return &repository_; }
  uptime::MonitorShapes* Shapes() override { return &repository_; }
  uptime::ReportSource* Reports() override { return &reports_; }
  uptime::HistoryReads* History() override { return &repository_; }
  uptime::HistoryUpkeep* Upkeep() override { return &repository_; }

 private:
  sqlite::MonitoringRepository repository_;
  // Declared after the repository it takes, because members are initialised in declaration order.
  sqlite::MonitoringReportSource reports_{repository_};
};

}  // namespace

std::unique_ptr<MonitoringStore> NewMonitoringStore(sqlite::Database& database) {
  return std::make_unique<StoredMonitoring>(database);
}

}  // namespace dravo::app
