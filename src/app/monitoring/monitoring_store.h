#pragma once

// The monitoring history of a workspace database, as the storage core holds it.

#include <memory>

#include "app/hooks/monitoring_store.h"

namespace dravo::sqlite {
class Database;
}  // namespace dravo::sqlite

namespace dravo::app {

std::unique_ptr<MonitoringStore> NewMonitoringStore(sqlite::Database& database);

}  // namespace dravo::app
