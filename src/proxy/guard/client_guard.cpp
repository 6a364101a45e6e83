#include "proxy/guard/client_guard.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/network/system.h"

namespace dravo::guard {

const l10n::Error kDevicesCannotReachComputer =
    l10n::Error::Sentinel("proxy.error.devices-network-cannot-reach-computer");

namespace {

std::string TrimBrackets(std::string_view host) {
  auto first = host.find_first_not_of("[]");
  if (first == std::string_view::npos) return {};
  return std::string(host.substr(first, host.find_last_not_of("[]") - first + 1));
}

}  // namespace

bool IsLocalClient(std::string_view client_address) {
  auto address = network::Address::Parse(network::HostOf(client_address));
  return address && address->Unmap().IsLoopback();
}

ClientGuard::ClientGuard(InterfaceSource interfaces) : interfaces_(std::move(interfaces)) {
  if (!interfaces_) interfaces_ = network::InterfaceAddresses;
}

std::optional<std::vector<network::Address>> ClientGuard::Interfaces() const {
  auto read = interfaces_();
  std::lock_guard lock(mu_);
  if (read) {
    std::vector<network::Address> own;
    for (const auto& address : *read) own.push_back(address.WithoutZone().Unmap());
    last_read_ = std::move(own);
  }
  return last_read_;
}

bool ClientGuard::ForbiddenAddress(const network::Address& address) const {
  network::Address plain = address.WithoutZone().Unmap();
  if (plain.IsLoopback() || plain.IsUnspecified() || plain.IsLinkLocalUnicast() ||
      plain.IsLinkLocalMulticast()) {
    return true;
  }
  auto own = Interfaces();
  // Without any list the guard cannot tell this computer's addresses apart, so it refuses.
  if (!own) return true;
  return std::find(own->begin(), own->end(), plain) != own->end();
}

bool ClientGuard::Forbidden(std::string_view client_address, std::string_view target) const {
  if (IsLocalClient(client_address)) return false;
  std::string host = TrimBrackets(base::utf8::ToLower(network::HostOf(target)));
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  auto address = network::Address::Parse(host);
  return address && ForbiddenAddress(*address);
}

l10n::Result<std::string> ClientGuard::Target(bool remote_client, std::string_view address,
                                              const network::Dialer& dialer) const {
  if (!remote_client) return std::string(address);
  auto split = network::SplitHostPort(address);
  if (!split) return std::unexpected(split.error());
  auto resolved = dialer.Lookup(split->host);
  if (!resolved) return std::unexpected(resolved.error());
  for (const auto& candidate : *resolved) {
    if (ForbiddenAddress(candidate)) return std::unexpected(kDevicesCannotReachComputer);
  }
  if (resolved->empty()) {
    return std::unexpected(l10n::Error::Plain("lookup " + split->host + ": no such host"));
  }
  return network::JoinHostPort(resolved->front().String(), split->port);
}

l10n::Result<network::Socket> ClientGuard::Dial(std::stop_token stop, bool remote_client,
                                                std::string_view network, std::string_view address,
                                                const network::Dialer& dialer) const {
  auto target = Target(remote_client, address, dialer);
  if (!target) return std::unexpected(target.error());
  return dialer.Dial(stop, network, *target);
}

}  // namespace dravo::guard
