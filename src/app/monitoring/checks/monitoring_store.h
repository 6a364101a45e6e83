#pragma once

// The monitoring history of a workspace database, as the storage core holds it.

#include <memory>

#include "l10n/error.h"

namespace dravo::sqlite {
class Database;
}  // namespace dravo::sqlite

namespace dravo::uptime {
class HistoryReads;
class HistoryUpkeep;
class MonitorShapes;
class ReportSource;
class Repository;
}  // namespace dravo::uptime

namespace dravo::app {

class MonitoringStore {
 public:
  virtual ~MonitoringStore() = default;
  // Closes the cached statements; the first close error.
  virtual l10n::Result<void> Close() = 0;
  // Null for a stand-in.
  virtual uptime::Repository* Checks() { return nullptr; }
  virtual uptime::MonitorShapes* Shapes() { return nullptr; }
  // The history as reports and chain insight read it.
  virtual uptime::ReportSource* Reports() { return nullptr; }
  // The page's reads beyond the schedule's, and the history's pruning and size.
  virtual uptime::HistoryReads* History() { return nullptr; }
  virtual uptime::HistoryUpkeep* Upkeep() { return nullptr; }
};

std::unique_ptr<MonitoringStore> NewMonitoringStore(sqlite::Database& database);

}  // namespace dravo::app
