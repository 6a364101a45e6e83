#pragma once

// The listening address as text, and what a failed listen tells the user (internal).

#include <string>
#include <string_view>

#include "l10n/error.h"
#include "proxy/net.h"

namespace dravo::proxy {

// "host:port"; a host with a colon (an IPv6 literal) in square brackets.
std::string FormatAddress(std::string_view host, int port);
std::string EndpointText(const tcp::endpoint& endpoint);

// A failure of the listen operation itself (the address is taken or may not be used) asks the
// user to choose another port; any other failure says the address could not be used.
l10n::Error DescribeListenError(const error_code& ec, bool listening_failed,
                                std::string_view address);

}  // namespace dravo::proxy
