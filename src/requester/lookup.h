#pragma once

// Name lookups of the requester. Names are looked up before libcurl connects and the addresses
// handed to it, so that "not found" is told apart from a timeout and the egress policy sees
// every address.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "platform/network/address.h"

struct sockaddr;

namespace dravo::requester {

struct Lookup {
  enum class Outcome { kFound, kNotFound, kFailed };
  Outcome outcome = Outcome::kFound;
  std::vector<network::Address> addresses;  // in the resolver's order; set when found
  std::string error;                        // what failed, when not found
};

// Looks up a host name (never an IP literal). Called from many sends at once.
using Resolver = std::function<Lookup(const base::Context& ctx, std::string_view host)>;

// The IP address of an AF_INET or AF_INET6 socket address, without zone.
std::optional<network::Address> AddressOf(const sockaddr* address);

// getaddrinfo: "no such name" and "no address" are kNotFound, anything else (a timeout of the
// name servers, a server failure) kFailed. The lookup ends on its own time, not the context's.
Lookup SystemLookup(const base::Context& ctx, std::string_view host);

}  // namespace dravo::requester
