#pragma once

// The other machines that sent requests through the proxy, the 16 seen most recently.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace dravo::app {

// A client on the network that sent requests through the proxy.
struct Device {
  std::string address;
  base::Time last_seen;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("address", &Device::address),
                      base::json::Member("lastSeen", &Device::last_seen)};
  }
};

class DeviceLog {
 public:
  static constexpr std::size_t kMaxDevices = 16;

  // Loopback and empty hosts are not devices.
  void Observe(std::string_view host, base::Time at);
  // Most recently seen first.
  std::vector<Device> List() const;
  void Reset();

 private:
  mutable std::mutex mu_;
  std::map<std::string, base::Time, std::less<>> seen_;
};

}  // namespace dravo::app
