#pragma once

// The live instability watches of the monitoring store, one per monitor key. An entry's lock
// serialises everything done to its watch; it may be held while the dictionary lock or a write
// transaction is taken, never the other way round.

#include <map>
#include <memory>
#include <mutex>

#include "domain/uptime/instability.h"
#include "platform/storage/sqlite/monitoring.h"

namespace dravo::sqlite {

struct MonitoringRepository::WatchEntry {
  std::mutex mu;
  bool ready = false;  // the watch has seen every stored check of the target
  uptime::InstabilityWatch watch;
};

class MonitoringRepository::WatchRegistry {
 public:
  // Created empty and not ready when missing.
  std::shared_ptr<WatchEntry> Entry(std::int64_t key) {
    std::lock_guard lock(mu_);
    auto& entry = entries_[key];
    if (!entry) entry = std::make_shared<WatchEntry>();
    return entry;
  }
  void Forget(std::int64_t key) {
    std::lock_guard lock(mu_);
    entries_.erase(key);
  }

 private:
  std::mutex mu_;
  std::map<std::int64_t, std::shared_ptr<WatchEntry>> entries_;
};

// An entry held under its lock.
struct MonitoringRepository::LockedWatch {
  std::shared_ptr<WatchEntry> entry;
  std::unique_lock<std::mutex> lock;
};

}  // namespace dravo::sqlite
