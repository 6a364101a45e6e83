#include "platform/network/system.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/network/fault.h"

namespace dravo::network {

namespace {

std::optional<Address> FromSockaddr(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &in->sin_addr, 4);
    return Address::V4(bytes);
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &in6->sin6_addr, 16);
    std::string zone;
    if (in6->sin6_scope_id != 0) {
      char name[IF_NAMESIZE] = {};
      zone = if_indextoname(in6->sin6_scope_id, name) != nullptr
                 ? std::string(name)
                 : std::to_string(in6->sin6_scope_id);
    }
    return Address::V6(bytes, std::move(zone));
  }
  return std::nullopt;
}

}  // namespace

l10n::Error NoSuchHost(std::string_view host) {
  return FaultError(Fault::kNoSuchHost, "lookup " + std::string(host) + ": no such host");
}

l10n::Result<std::string> HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    return std::unexpected(l10n::Error::Os("gethostname", "", errno));
  }
  return std::string(name);
}

l10n::Result<std::vector<Address>> InterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::unexpected(l10n::Error::Os("getifaddrs", "", errno));
  std::vector<Address> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_netmask == nullptr) continue;
    if (auto address = FromSockaddr(entry->ifa_addr)) out.push_back(std::move(*address));
  }
  ::freeifaddrs(list);
  return out;
}

l10n::Result<std::vector<Address>> Resolve(std::string_view host) {
  if (auto literal = Address::Parse(host)) return std::vector<Address>{*literal};
  if (host.empty() || host.find('\0') != std::string_view::npos) {
    return std::unexpected(NoSuchHost(host));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  std::string name(host);
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (rc != 0) {
    if (rc == EAI_NONAME || rc == EAI_NODATA) return std::unexpected(NoSuchHost(host));
    std::string reason = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    return std::unexpected(FaultError(Fault::kLookup, "lookup " + name + ": " + reason));
  }
  std::vector<Address> out;
  for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    auto address = FromSockaddr(ai->ai_addr);
    if (address && std::find(out.begin(), out.end(), *address) == out.end()) {
      out.push_back(std::move(*address));
    }
  }
  ::freeaddrinfo(result);
  if (out.empty()) return std::unexpected(NoSuchHost(host));
  return out;
}

}  // namespace dravo::network
