#pragma once

// The proxy listens where phones and other devices on the network may reach it. They may use it
// to reach the internet, but not the computer that runs it: a client that is not on the loopback
// interface may not address this computer's own addresses, the loopback, link-local or
// unspecified addresses, or names under "localhost".

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/network/address.h"
#include "platform/network/dialer.h"

namespace dravo::guard {

// "devices on the network can't reach this computer's addresses through the proxy"
extern const l10n::Error kDevicesCannotReachComputer;

// Whether a client ("host:port" or a bare host) is on the loopback; anything that is no IP
// address counts as remote.
bool IsLocalClient(std::string_view client_address);

class ClientGuard {
 public:
  using InterfaceSource = std::function<l10n::Result<std::vector<network::Address>>()>;

  // `interfaces` lists this computer's addresses; the system's list when empty.
  explicit ClientGuard(InterfaceSource interfaces = {});

  // Whether a client may not address the target ("host" or "host:port") at all; host names that
  // are not under "localhost" are judged at dial time.
  bool Forbidden(std::string_view client_address, std::string_view target) const;
  // Loopback, unspecified, link-local, or one of this computer's interface addresses. When the
  // interface list cannot be read the last list read is used, and before any was read every
  // address counts as this computer's.
  bool ForbiddenAddress(const network::Address& address) const;

  // Where a client's upstream connection goes: unchanged for a local client; for a remote one
  // the host is resolved, every address tested, and the first address returned as "ip:port".
  l10n::Result<std::string> Target(bool remote_client, std::string_view address,
                                   const network::Dialer& dialer) const;
  // Dials exactly the address that Target returned, without falling back to others.
  l10n::Result<network::Socket> Dial(std::stop_token stop, bool remote_client,
                                     std::string_view network, std::string_view address,
                                     const network::Dialer& dialer) const;

 private:
  std::optional<std::vector<network::Address>> Interfaces() const;

  InterfaceSource interfaces_;
  mutable std::mutex mu_;
  mutable std::optional<std::vector<network::Address>> last_read_;
};

}  // namespace dravo::guard
