#include "platform/storage/vault/monitor_ids.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "domain/traffic/id.h"

namespace dravo::vault {
namespace {

// Drafts nobody saves would pile up; a save of one forgotten here scans once, as for any other.
constexpr std::size_t kKeptMints = 4096;

struct Mints {
  std::mutex mu;
  std::set<std::string> unwritten;
  std::deque<std::string> order;  // oldest first; may name ones written since
};

Mints& Minted() {
  static Mints mints;
  return mints;
}

}  // namespace

uptime::MonitorID MintMonitorID() {
  std::string id = traffic::NewID().String();
  Mints& mints = Minted();
  std::lock_guard lock(mints.mu);
  mints.unwritten.insert(id);
  mints.order.push_back(id);
  while (mints.order.size() > kKeptMints) {
    mints.unwritten.erase(mints.order.front());
    mints.order.pop_front();
  }
  return uptime::MonitorID(std::move(id));
}

bool MintedUnwritten(const uptime::MonitorID& id) {
  Mints& mints = Minted();
  std::lock_guard lock(mints.mu);
  return mints.unwritten.contains(id.String());
}

void MintWritten(const uptime::MonitorID& id) {
  Mints& mints = Minted();
  std::lock_guard lock(mints.mu);
  mints.unwritten.erase(id.String());
}

}  // namespace dravo::vault
