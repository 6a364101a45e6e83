#pragma once

// What the operating system tells about this computer on the network.

#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/network/address.h"

namespace dravo::network {

// The computer's host name.
l10n::Result<std::string> HostName();

// The addresses assigned to the network interfaces (entries with an address and a mask only).
l10n::Result<std::vector<Address>> InterfaceAddresses();

// Every IP address of a host, first as the system's resolver orders them; an IP literal gives
// itself. A name without addresses is an error naming the host.
// Failures carry Fault::kNoSuchHost when the name does not exist, else Fault::kLookup.
l10n::Result<std::vector<Address>> Resolve(std::string_view host);
// The failure of a lookup that found no such name: "lookup <host>: no such host".
l10n::Error NoSuchHost(std::string_view host);

}  // namespace dravo::network
