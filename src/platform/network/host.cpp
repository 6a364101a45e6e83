#include "platform/network/host.h"

#include <algorithm>

#include "platform/network/address.h"

namespace dravo::network {
namespace {

bool LocalNetwork(const Address& ip) {
  static const Prefix kLocal[] = {*Prefix::Parse("10.0.0.0/8"), *Prefix::Parse("172.16.0.0/12"),
                                  *Prefix::Parse("192.168.0.0/16"), *Prefix::Parse("fc00::/7")};
  if (ip.IsLinkLocalUnicast()) return true;
  for (const auto& prefix : kLocal) {
    if (prefix.Contains(ip)) return true;
  }
  return false;
}

}  // namespace

HostKind KindOfHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    // Only IPv6 goes in brackets.
    if (host.find(':') == std::string_view::npos) return HostKind::kName;
  }
  auto parsed = Address::Parse(host);
  if (!parsed) return HostKind::kName;
  Address ip = parsed->WithoutZone().Unmap();
  if (ip.IsLoopback()) return HostKind::kLoopback;
  if (LocalNetwork(ip)) return HostKind::kLocalNetwork;
  return HostKind::kOtherAddress;
}

std::optional<std::string> UrlHost(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::size_t host_end = 0;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host_end = close + 1;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  // Nothing but a port may follow the host.
  std::string_view rest = authority.substr(host_end);
  if (!rest.empty() &&
      (rest.front() != ':' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
    return std::nullopt;
  }
  return std::string(authority.substr(0, host_end));
}

}  // namespace dravo::network
