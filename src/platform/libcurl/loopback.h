#pragma once

// Addresses given in place of a service's for tests, which must stay on this computer.

#include <string>
#include <string_view>

namespace dravo::libcurl {

// "localhost", "[::1]" or a dotted 127.a.b.c.
bool LoopbackHost(std::string_view host);

// The address when it is an http or https address of a loopback host, with no user part and a
// numeric port if any; otherwise empty.
std::string LoopbackAddress(std::string_view address);

// The host of an http or https address, without user part, port or brackets; empty when the
// text has no scheme.
std::string HostOf(std::string_view address);

}  // namespace dravo::libcurl
