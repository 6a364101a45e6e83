#include "platform/storage/sqlite/monitoring.h"

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring_watch.h"

namespace dravo::sqlite {

std::int64_t CheckID(std::int64_t at_ms, std::int64_t key) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(at_ms) << 10) | (key & 0x3FF);
}

MonitoringRepository::MonitoringRepository(Database& database)
    : database_(&database), dictionary_(database), watches_(std::make_unique<WatchRegistry>()) {}

MonitoringRepository::~MonitoringRepository() = default;

std::string MonitoringRepository::StatementText(const std::string& key,
                                                const std::function<std::string()>& build) {
  std::lock_guard lock(mu_);
  auto it = statements_.find(key);
  if (it == statements_.end()) it = statements_.emplace(key, build()).first;
  return it->second;
}

l10n::Result<void> MonitoringRepository::Close() {
  std::lock_guard lock(mu_);
  statements_.clear();
  return {};
}

}  // namespace dravo::sqlite
