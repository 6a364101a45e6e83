#pragma once

// The local IPv4 addresses a device on the network can use to reach this computer.

#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::netinfo {

struct Address {
  std::string interface_name;
  std::string ip;  // dotted IPv4
  friend bool operator==(const Address&, const Address&) = default;
};

// Up, non-loopback interfaces with usable IPv4 addresses, wired and wireless private ones first.
l10n::Result<std::vector<Address>> LocalAddresses();
// "localhost" in any case, 127.0.0.0/8 and ::1.
bool IsLoopback(std::string_view host);

// 0 for a private address on an interface named en*, wl* or eth*, up to 3.
int Rank(std::string_view interface_name, std::string_view ip);
void SortAddresses(std::vector<Address>& addresses);

}  // namespace dravo::netinfo
