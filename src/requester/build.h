#pragma once

// Turns a request of the API client into the exact request that goes out, without sending it.

#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"
#include "domain/apiclient/resolver.h"
#include "domain/traffic/header.h"
#include "l10n/error.h"
#include "requester/address.h"

namespace dravo::requester {

struct Outgoing {
  std::string method;
  Address url;
  // Canonical names; a repeated name keeps every value. A "Host" value names the host on the
  // wire in place of the address's.
  traffic::Header headers;
  std::string body;  // empty: no body, length 0
};

struct Built {
  Outgoing request;
  std::vector<std::string> missing;  // unresolved placeholder names, unique and ascending
};

// Normalises and checks the request, resolves every text it sends through `resolver`, and
// builds address, query, headers, authentication and body in that order. A User-Agent header
// of `user_agent` is added when the request has none (an empty one adds nothing).
l10n::Result<Built> Build(const apiclient::Resolver& resolver, std::string_view user_agent,
                          const apiclient::Request& request);

}  // namespace dravo::requester
