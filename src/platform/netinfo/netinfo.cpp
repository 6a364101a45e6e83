#include "platform/netinfo/netinfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "platform/network/address.h"

namespace dravo::netinfo {
namespace {

bool IsPrivate(const network::Address& ip) {
  static const auto kPrivate = {*network::Prefix::Parse("10.0.0.0/8"),
                                *network::Prefix::Parse("172.16.0.0/12"),
                                *network::Prefix::Parse("192.168.0.0/16")};
  for (const auto& p : kPrivate) {
    if (p.Contains(ip)) return true;
  }
  return false;
}

// IPv4 (also when mapped into IPv6), neither loopback nor link-local.
std::optional<std::string> UsableIPv4(const sockaddr* addr) {
  std::optional<network::Address> ip;
  if (addr->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
    std::array<std::uint8_t, 4> b;
    std::memcpy(b.data(), &v4->sin_addr, 4);
    ip = network::Address::V4(b);
  } else if (addr->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    std::array<std::uint8_t, 16> b;
    std::memcpy(b.data(), &v6->sin6_addr, 16);
    network::Address mapped = network::Address::V6(b);
    if (!mapped.Is4In6()) return std::nullopt;
    ip = mapped.Unmap();
  } else {
    return std::nullopt;
  }
  if (ip->IsLoopback() || ip->IsLinkLocalUnicast()) return std::nullopt;
  return ip->String();
}

}  // namespace

int Rank(std::string_view interface_name, std::string_view ip) {
  int rank = 2;
  for (std::string_view prefix : {"en", "wl", "eth"}) {
    if (interface_name.starts_with(prefix)) rank = 0;
  }
  if (auto parsed = network::Address::Parse(ip); parsed && !IsPrivate(parsed->Unmap())) ++rank;
  return rank;
}

void SortAddresses(std::vector<Address>& addresses) {
  std::stable_sort(addresses.begin(), addresses.end(), [](const Address& a, const Address& b) {
    int ra = Rank(a.interface_name, a.ip), rb = Rank(b.interface_name, b.ip);
    if (ra != rb) return ra < rb;
    return a.interface_name < b.interface_name;
  });
}

l10n::Result<std::vector<Address>> LocalAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return std::unexpected(l10n::Error::Os("getifaddrs", "", errno));
  }
  std::vector<Address> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_netmask) continue;
    if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
    if (auto ip = UsableIPv4(it->ifa_addr)) out.push_back({it->ifa_name, *ip});
  }
  ::freeifaddrs(list);
  SortAddresses(out);
  return out;
}

bool IsLoopback(std::string_view host) {
  if (base::utf8::ToLower(host) == "localhost") return true;
  auto ip = network::Address::Parse(host);
  if (!ip) return false;
  network::Address plain = ip->WithoutZone();
  if (plain.Is6() && !plain.Is4In6()) return plain.IsLoopback();
  return plain.Is4() && plain.IsLoopback();
}

}  // namespace dravo::netinfo
