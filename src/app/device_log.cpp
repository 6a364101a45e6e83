#include "app/device_log.h"

#include <algorithm>

#include "platform/netinfo/netinfo.h"

namespace dravo::app {

void DeviceLog::Observe(std::string_view host, base::Time at) {
  if (host.empty() || netinfo::IsLoopback(host)) return;
  std::lock_guard lock(mu_);
  seen_.insert_or_assign(std::string(host), at);
  if (seen_.size() <= kMaxDevices) return;
  auto oldest = std::min_element(seen_.begin(), seen_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
  if (oldest->second < at) seen_.erase(oldest);
}

std::vector<Device> DeviceLog::List() const {
  std::vector<Device> out;
  {
    std::lock_guard lock(mu_);
    out.reserve(seen_.size());
    for (const auto& [host, at] : seen_) out.push_back({host, at});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Device& a, const Device& b) { return a.last_seen > b.last_seen; });
  return out;
}

void DeviceLog::Reset() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

}  // namespace dravo::app
