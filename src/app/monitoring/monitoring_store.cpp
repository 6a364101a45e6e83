/*
 * Serves the monitoring history and the response models of a workspace from one SQLite repository.
 */
#include "app/monitoring/monitoring_store.h"

#include "platform/storage/sqlite/monitoring.h"

namespace dravo::app {
namespace {

class StoredMonitoring final : public MonitoringStore {
 public:
  explicit StoredMonitoring(sqlite::Database& database) : repository_(database) {}
  l10n::Result<void> Close() override { return repository_.Close(); }
  // Checks() and Shapes() lend out the same member, so the pointers are valid only while this
  // store exists.
  uptime::Repository* Checks() override { return &repository_; }
  uptime::MonitorShapes* Shapes() override { return &repository_; }

 private:
  sqlite::MonitoringRepository repository_;
};

}  // namespace

std::unique_ptr<MonitoringStore> NewMonitoringStore(sqlite::Database& database) {
  return std::make_unique<StoredMonitoring>(database);
}

}  // namespace dravo::app
